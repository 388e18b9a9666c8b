// Global hotkeys: the system posts their presses to the window that
// registered them, whichever window has the keyboard focus.
#include "platform/win32_internal.h"

static const uint16_t HOTKEY_LAST_KEY = 254; // the highest virtual-key code

static bool usable(Window *window)
{
    return window && (window->flags & WINDOW_OPEN);
}

// A held key's repeats are not presses of the hotkey.
static UINT system_modifiers(uint8_t modifiers)
{
    UINT system = MOD_NOREPEAT;
    if (modifiers & HOTKEY_CONTROL)
        system |= MOD_CONTROL;
    if (modifiers & HOTKEY_ALT)
        system |= MOD_ALT;
    if (modifiers & HOTKEY_SHIFT)
        system |= MOD_SHIFT;
    return system;
}

bool win32_holds_hotkey(const Win32Window *window, uint8_t id)
{
    return (window->hotkeys[id / 32] >> (id % 32)) & 1;
}

static void mark_hotkey(Win32Window *window, uint8_t id, bool held)
{
    uint32_t bit = (uint32_t)1 << (id % 32);
    window->hotkeys[id / 32] = held ? window->hotkeys[id / 32] | bit : window->hotkeys[id / 32] & ~bit;
}

bool os_register_hotkey(Window *window, uint8_t id, uint16_t key, uint8_t modifiers)
{
    if (!usable(window) || key == 0 || key > HOTKEY_LAST_KEY)
        return false;
    Win32Window *record = win32_window(window);
    // The system would keep the old keys beside the new ones under one id.
    os_unregister_hotkey(window, id);
    if (!RegisterHotKey(record->hwnd, id, system_modifiers(modifiers), key))
        return false;
    mark_hotkey(record, id, true);
    return true;
}

void os_unregister_hotkey(Window *window, uint8_t id)
{
    if (!usable(window) || !win32_holds_hotkey(win32_window(window), id))
        return;
    Win32Window *record = win32_window(window);
    UnregisterHotKey(record->hwnd, id);
    mark_hotkey(record, id, false);
}

void win32_release_hotkeys(Win32Window *window)
{
    for (int id = 0; id <= 255; id++) {
        if (!win32_holds_hotkey(window, (uint8_t)id))
            continue;
        UnregisterHotKey(window->hwnd, id);
        mark_hotkey(window, (uint8_t)id, false);
    }
}
