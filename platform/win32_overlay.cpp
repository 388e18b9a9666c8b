// Opacity and click-through, both made with the layered window style.
#include "platform/win32_internal.h"

static const uint8_t OPACITY_FULL = 100; // percent

static bool usable(Window *window)
{
    return window && (window->flags & WINDOW_OPEN);
}

static BYTE alpha_of(uint8_t percent)
{
    return (BYTE)((percent * 255 + OPACITY_FULL / 2) / OPACITY_FULL);
}

// A layered window is blended by the system on every change, so an opaque
// window is layered only while clicks pass through it, which needs the
// style too (at alpha 255 then). The topmost bit is kept as it was.
static void apply_layering(Win32Window *record)
{
    HWND hwnd = record->hwnd;
    bool layered = record->opacity < OPACITY_FULL || record->click_through;
    LONG_PTR before = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    LONG_PTR after = before & ~(LONG_PTR)(WS_EX_LAYERED | WS_EX_TRANSPARENT);
    if (layered)
        after |= WS_EX_LAYERED;
    if (record->click_through)
        after |= WS_EX_TRANSPARENT;
    if (after != before)
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, after);
    // A window just made layered shows nothing until it has its attributes.
    if (layered)
        SetLayeredWindowAttributes(hwnd, 0, alpha_of(record->opacity), LWA_ALPHA);
    // Entering or leaving the layered style drops what the window showed.
    if ((after ^ before) & WS_EX_LAYERED)
        os_present_window(&record->window);
}

void os_set_window_opacity(Window *window, uint8_t percent)
{
    if (!usable(window))
        return;
    Win32Window *record = win32_window(window);
    record->opacity = percent < 1 ? 1 : percent > OPACITY_FULL ? OPACITY_FULL : percent;
    apply_layering(record);
}

void os_set_window_click_through(Window *window, uint8_t on)
{
    if (!usable(window))
        return;
    Win32Window *record = win32_window(window);
    record->click_through = on ? 1 : 0;
    apply_layering(record);
}
