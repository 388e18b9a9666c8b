// Window and pointer operations from code. None of them writes the record's
// rectangles: the system reports every change back through the window
// procedure before the call returns.
#include "platform/win32_internal.h"

#include <stdio.h>

// Passes window and pointer requests on to Win32. Operations that act on a window check usable
// first, so a null or unopened window is silently ignored before its handle is looked up. Moves
// and sizes are worked out from the window's recorded outer and client rectangles and funnel
// through place. Focus, border and topmost changes also update the window's flags, before the
// system is called, so messages handled during the call see the new state.
static bool usable(Window *window)
{
    return window && (window->flags & WINDOW_OPEN);
}

// Positions and sizes travel as signed 16-bit values.
static int clip16(int32_t value)
{
    // Wraps rather than clamps: 40000 becomes -25536, and -1 stays -1.
    return (int)(int16_t)(value & 0xFFFF);
}

static void place(Window *window, int32_t x, int32_t y, int32_t width, int32_t height, UINT extra)
{
    // SWP_NOZORDER makes the null insert-after handle ignored.
    SetWindowPos(win32_window(window)->hwnd, nullptr, clip16(x), clip16(y), clip16(width), clip16(height),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | extra);
}

uintptr_t os_set_cursor(uint8_t number)
{
    HCURSOR shape = win32_cursor(number);
    // A number beyond the table changes nothing.
    if (number >= WIN32_CURSOR_SLOTS)
        return (uintptr_t)GetCursor();
    // SetCursor returns the shape it replaced, so both paths return the cursor in effect before
    // the call.
    return (uintptr_t)SetCursor(shape);
}

int32_t os_show_cursor(void)
{
    int32_t count;
    // ShowCursor steps a counter, and the cursor shows while it is at least 0. From -3 this takes
    // three steps and returns 0; the loop always steps at least once, so from 0 it returns 1.
    while ((count = ShowCursor(TRUE)) < 0) {
    }
    return count;
}

int32_t os_hide_cursor(void)
{
    int32_t count;
    // The mirror case: from 2 it steps through 1 and 0 and returns -1.
    while ((count = ShowCursor(FALSE)) >= 0) {
    }
    return count;
}

void os_get_pointer_position(float *x, float *y)
{
    POINT p;
    if (GetCursorPos(&p)) {
        *x = (float)p.x;
        *y = (float)p.y;
    } else {
        *x = -1;
        *y = -1;
    }
}

uint8_t os_mouse_button_down(uint16_t code)
{
    int key;
    switch (code) {
    case INPUT_MOUSE_LEFT: key = VK_LBUTTON; break;
    case INPUT_MOUSE_MIDDLE: key = VK_MBUTTON; break;
    case INPUT_MOUSE_RIGHT: key = VK_RBUTTON; break;
    default: return 1;
    }
    // The top bit means held now; the mask drops the low bit, which concerns earlier presses.
    return (GetAsyncKeyState(key) & 0x8000) ? 1 : 0;
}

void os_focus_window(Window *window)
{
    if (!usable(window))
        return;
    window->flags |= WINDOW_FOCUSED;
    HWND hwnd = win32_window(window)->hwnd;
    SetForegroundWindow(hwnd);
    // SetFocus only accepts a window attached to the calling thread's message queue.
    SetFocus(hwnd);
}

void os_minimize_window(Window *window)
{
    if (usable(window))
        CloseWindow(win32_window(window)->hwnd); // minimises; it does not destroy
}

void os_destroy_window(Window *window)
{
    // Must run on the thread that created the window; its window procedure runs inside this call.
    if (usable(window))
        DestroyWindow(win32_window(window)->hwnd);
}

void os_set_window_rect(Window *window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (usable(window))
        place(window, x, y, width, height, 0);
}

void os_set_client_rect(Window *window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!usable(window))
        return;
    const Rect &outer = window->window_rect, &client = window->client_rect;
    // Adds the frame's offsets and thickness. With outer (100, 100, 816, 639) and client (108,
    // 131, 800, 600), a client request of (50, 60, 640, 480) places the window at (42, 29, 656,
    // 519).
    place(window, x + (outer.x - client.x), y + (outer.y - client.y), width + (outer.width - client.width),
          height + (outer.height - client.height), 0);
}

void os_move_window(Window *window, int32_t x, int32_t y)
{
    if (usable(window))
        place(window, x, y, window->window_rect.width, window->window_rect.height, 0);
}

void os_move_client(Window *window, int32_t x, int32_t y)
{
    if (!usable(window))
        return;
    const Rect &outer = window->window_rect, &client = window->client_rect;
    place(window, x + outer.x - client.x, y + outer.y - client.y, outer.width, outer.height, 0);
}

// Shrinking moves the window left and up by half the change, growing moves
// it right and down; the viewer does not use these two.
void os_resize_window(Window *window, int32_t width, int32_t height)
{
    if (!usable(window))
        return;
    const Rect &outer = window->window_rect;
    // Halves truncate towards zero, so a one-pixel change does not move the window.
    place(window, outer.x - (outer.width - width) / 2, outer.y - (outer.height - height) / 2, width, height, 0);
}

void os_resize_client(Window *window, int32_t width, int32_t height)
{
    if (!usable(window))
        return;
    const Rect &outer = window->window_rect, &client = window->client_rect;
    // The frame's thickness is constant, so the client's change is also the window's: client width
    // 800 to 600 in an 816-wide window at x 300 gives x 200, width 616.
    place(window, outer.x - (client.width - width) / 2, outer.y - (client.height - height) / 2,
          width + (outer.width - client.width), height + (outer.height - client.height), 0);
}

// Holds for 64-bit builds, where the handle takes 8 bytes and padding surrounds it.
static_assert(sizeof(FLASHWINFO) == 32, "the flash information the system expects");

// A timeout of 0 is the system's cursor blink rate.
BOOL win32_flash(HWND hwnd)
{
    FLASHWINFO flash = {sizeof(FLASHWINFO), hwnd, FLASHW_TIMERNOFG, 1, 0};
    // The result is the window's state before the call, not success or failure.
    return FlashWindowEx(&flash);
}

void os_flash_window(Window *window)
{
    if (usable(window))
        win32_flash(win32_window(window)->hwnd);
}

void os_set_window_border(Window *window, uint8_t framed)
{
    if (!usable(window))
        return;
    bool borderless = (window->flags & WINDOW_BORDERLESS) != 0;
    if (framed ? !borderless : borderless)
        return;
    // Copies, not references: the frame change below can rewrite the record while the old values
    // are still needed.
    Rect client = window->client_rect, outer = window->window_rect;
    if (framed)
        window->flags &= (uint16_t)~WINDOW_BORDERLESS;
    else
        window->flags |= WINDOW_BORDERLESS;

    HWND hwnd = win32_window(window)->hwnd;
    SetWindowLongPtrW(hwnd, GWL_STYLE, (LONG_PTR)win32_window_style(window->flags));
    // A changed style reaches the frame only with SWP_FRAMECHANGED.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (framed) {
        // The frame grows around the former client area, which stays in place.
        RECT frame = {0, 0, client.width, client.height};
        AdjustWindowRectEx(&frame, win32_window_style(window->flags), FALSE, win32_window_ex_style(window->flags));
        Rect grown = win32_rect(frame);
        // The record now holds the framed client origin. If both rectangles began at (100, 100)
        // and the client moved to (108, 131), the window goes to (92, 69), putting the client back
        // at (100, 100).
        place(window, client.x + outer.x - window->client_rect.x, client.y + outer.y - window->client_rect.y,
              grown.width, grown.height, 0);
    } else {
        // The window shrinks onto its former client area, so the content keeps its screen
        // position.
        place(window, client.x, client.y, client.width, client.height, 0);
    }
}

void os_set_window_topmost(Window *window, uint8_t topmost)
{
    if (!usable(window))
        return;
    bool is_topmost = (window->flags & WINDOW_TOPMOST) != 0;
    if ((topmost != 0) == is_topmost)
        return;
    if (topmost)
        window->flags |= WINDOW_TOPMOST;
    else
        window->flags &= (uint16_t)~WINDOW_TOPMOST;
    // SWP_NOZORDER is left out because the insert-after handle carries the change.
    SetWindowPos(win32_window(window)->hwnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void os_show_window(Window *window)
{
    if (usable(window))
        ShowWindow(win32_window(window)->hwnd, SW_SHOW);
}

void os_hide_window(Window *window)
{
    if (usable(window))
        ShowWindow(win32_window(window)->hwnd, SW_HIDE);
}

void os_toggle_window_fullscreen(Window *window)
{
    (void)window;
    printf("* TODO * os_toggle_window_fullscreen\n");
}
