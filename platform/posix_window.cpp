// Windows without a window system: a record whose rectangles follow the
// operations at once, and which reports moves, resizes and closing through
// its callback before the operation returns, as the system does on Windows.
// There is no pointer and no screen to show the back buffer on, so opacity
// and click-through change nothing.
#include "platform/os_window.h"

#include <string.h>

static uint8_t current_cursor = CURSOR_ARROW;

void os_get_pointer_position(float *x, float *y)
{
    *x = -1;
    *y = -1;
}

Window *os_create_window(int32_t width, int32_t height, String title, uint16_t flags)
{
    (void)title;
    // Owned by the platform layer and never freed, as on Windows.
    Window *window = (Window *)os_alloc_zeroed(sizeof(Window));
    if (!window)
        return nullptr;
    window->flags = (uint16_t)(flags | WINDOW_OPEN | WINDOW_FOCUSED);
    window->client_rect = Rect{0, 0, width, height};
    window->window_rect = window->client_rect;
    return window;
}

uintptr_t os_set_cursor(uint8_t number)
{
    uint8_t previous = current_cursor;
    current_cursor = number;
    return previous;
}

static bool usable(Window *window)
{
    return window && (window->flags & WINDOW_OPEN);
}

static void send(Window *window, uint8_t code, const WindowEvent &event)
{
    if (window->on_event)
        window->on_event(window, code, &event);
}

// Positions and sizes travel as signed 16-bit values, as on Windows.
static int32_t clip16(int32_t value)
{
    return (int32_t)(int16_t)(value & 0xFFFF);
}

void os_set_client_rect(Window *window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!usable(window))
        return;
    Rect before = window->client_rect;
    Rect after = {clip16(x), clip16(y), clip16(width), clip16(height)};
    after.width = after.width > 0 ? after.width : 0;
    after.height = after.height > 0 ? after.height : 0;
    window->client_rect = after;
    window->window_rect = after;
    WindowEvent event;
    memset(&event, 0, sizeof(event));
    if (after.x != before.x || after.y != before.y) {
        event.moved.dx = after.x - before.x;
        event.moved.dy = after.y - before.y;
        send(window, EVENT_WINDOW_MOVED, event);
    }
    memset(&event, 0, sizeof(event));
    if (after.width != before.width || after.height != before.height) {
        event.resized.dw = after.width - before.width;
        event.resized.dh = after.height - before.height;
        send(window, EVENT_WINDOW_RESIZED, event);
    }
}

void os_move_client(Window *window, int32_t x, int32_t y)
{
    if (usable(window))
        os_set_client_rect(window, x, y, window->client_rect.width, window->client_rect.height);
}

void os_move_window(Window *window, int32_t x, int32_t y)
{
    os_move_client(window, x, y);
}

void os_minimize_window(Window *window)
{
    (void)window;
}

void os_set_window_opacity(Window *window, uint8_t percent)
{
    (void)window;
    (void)percent;
}

void os_set_window_click_through(Window *window, uint8_t on)
{
    (void)window;
    (void)on;
}

// Hotkeys follow the system's rule, though nothing here ever presses one:
// one window at a time holds a set of keys, and closing it gives them back.
struct PosixHotkey {
    Window *window;
    uint8_t id;
    uint16_t key;
    uint8_t modifiers;
};

static const int32_t HOTKEY_CAPACITY = 64;
static const uint8_t HOTKEY_MODIFIERS = HOTKEY_CONTROL | HOTKEY_ALT | HOTKEY_SHIFT;
static PosixHotkey hotkeys[HOTKEY_CAPACITY];
static int32_t hotkey_count;

static void remove_hotkey(int32_t at)
{
    hotkeys[at] = hotkeys[--hotkey_count];
}

void os_unregister_hotkey(Window *window, uint8_t id)
{
    for (int32_t i = 0; usable(window) && i < hotkey_count; i++)
        if (hotkeys[i].window == window && hotkeys[i].id == id)
            remove_hotkey(i);
}

bool os_register_hotkey(Window *window, uint8_t id, uint16_t key, uint8_t modifiers)
{
    if (!usable(window) || key == 0 || key > 254)
        return false;
    os_unregister_hotkey(window, id);
    modifiers &= HOTKEY_MODIFIERS;
    for (int32_t i = 0; i < hotkey_count; i++)
        if (hotkeys[i].key == key && hotkeys[i].modifiers == modifiers)
            return false;
    if (hotkey_count == HOTKEY_CAPACITY)
        return false;
    hotkeys[hotkey_count++] = PosixHotkey{window, id, key, modifiers};
    return true;
}

void os_destroy_window(Window *window)
{
    if (!usable(window))
        return;
    for (int32_t i = hotkey_count - 1; i >= 0; i--)
        if (hotkeys[i].window == window)
            remove_hotkey(i);
    window->flags &= (uint16_t)~WINDOW_OPEN;
    WindowEvent event;
    memset(&event, 0, sizeof(event));
    send(window, EVENT_WINDOW_CLOSED, event);
}

// Nothing queues messages here: every event was reported when it happened.
int32_t os_pump_messages(void)
{
    return 0;
}

void os_wait_for_messages(uint32_t milliseconds)
{
    os_sleep_milliseconds((int32_t)milliseconds);
}
