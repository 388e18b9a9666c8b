// The window procedure of the shared class: keeps each Window record in step
// with the system and reports events through the program's callbacks.
#include "platform/win32_internal.h"

#include "platform/os_services_internal.h"

#include <shellapi.h>
#include <stdio.h>
#include <windowsx.h>

static InputCallback input_callback;
static KeyCallback key_callback;
static CharCallback char_callback;

// Raw motion is relative; this is its running sum for the life of the process.
static double raw_position_x, raw_position_y;
// One raw input record: the header and the mouse data, as large as the
// system's record.
static_assert(sizeof(RAWINPUTHEADER) == 24 && sizeof(RAWINPUT) == 48, "the raw input record the system expects");
static RAWINPUT raw_record;

void os_set_input_callback(InputCallback callback) { input_callback = callback; }
void os_set_key_callback(KeyCallback callback) { key_callback = callback; }
void os_set_char_callback(CharCallback callback) { char_callback = callback; }

static void register_raw_mouse(Win32Window *window)
{
    RAWINPUTDEVICE device = {1, 2, RIDEV_INPUTSINK, window->hwnd};
    RegisterRawInputDevices(&device, 1, sizeof(device));
    window->raw_input |= RAW_MOUSE_REGISTERED;
}

// The registration is process-wide, so removing it unregisters every window.
static void remove_raw_mouse(Win32Window *window)
{
    window->raw_input &= (uint8_t)~RAW_MOUSE_ACTIVE;
    RAWINPUTDEVICE device = {1, 2, RIDEV_REMOVE, nullptr};
    RegisterRawInputDevices(&device, 1, sizeof(device));
    for (int32_t i = 0; i < win32_window_count; i++)
        win32_windows[i]->raw_input &= (uint8_t)~RAW_MOUSE_REGISTERED;
}

void os_enable_raw_mouse(Window *window)
{
    if (!window || !(window->flags & WINDOW_OPEN))
        return;
    Win32Window *record = win32_window(window);
    record->raw_input |= RAW_MOUSE_WANTED;
    if (!(record->raw_input & RAW_MOUSE_REGISTERED))
        register_raw_mouse(record);
    record->raw_input |= RAW_MOUSE_ACTIVE;
}

void os_disable_raw_mouse(Window *window)
{
    if (!window || !(window->flags & WINDOW_OPEN))
        return;
    Win32Window *record = win32_window(window);
    record->raw_input &= (uint8_t)~RAW_MOUSE_WANTED;
    if (record->raw_input & RAW_MOUSE_ACTIVE)
        remove_raw_mouse(record);
}

static void report_input(uint16_t code, uint8_t kind, double value, float x, float y)
{
    InputEvent event = {value, x, y};
    input_callback(code, kind, &event);
}

// Positions come from the system cursor when the message is handled, not
// from the message, so client and non-client motion agree.
static void report_pointer(uint16_t code, uint8_t kind, double value)
{
    POINT p = {0, 0};
    GetCursorPos(&p);
    report_input(code, kind, value, (float)p.x, (float)p.y);
}

static void report_key(uint16_t key, uint8_t kind, LPARAM lparam)
{
    InputEvent event = {kind == EVENT_RELEASE ? 0.0 : 1.0, 0, 0};
    key_callback(key, kind, &event, (uint64_t)lparam);
}

static uint8_t key_down_kind(LPARAM lparam)
{
    // Bit 30: the key was already down, so this is the keyboard's auto-repeat.
    return (lparam & (1 << 30)) ? EVENT_REPEAT : EVENT_PRESS;
}

static void send_window_event(Window *window, uint8_t code, const WindowEvent &event)
{
    if (window->on_event)
        window->on_event(window, code, &event);
}

static void close_window(Win32Window *record)
{
    Window *window = &record->window;
    // Cleared first, so the destroy messages nested in DestroyWindow do nothing.
    window->flags &= (uint16_t)~WINDOW_OPEN;
    WindowEvent event;
    ZeroMemory(&event, sizeof(event));
    send_window_event(window, EVENT_WINDOW_CLOSED, event);
    // Before the handle goes: the system names a hotkey by window and id.
    win32_release_hotkeys(record);
    if (record->hdc && !ReleaseDC(record->hwnd, record->hdc))
        printf("* ERROR * Could not release Device Context: (%i)\n", (int)GetLastError());
    if (record->hwnd && !DestroyWindow(record->hwnd))
        printf("* ERROR * Could not release windowhandle (%i)\n", (int)GetLastError());
    if (record->raw_input & RAW_MOUSE_ACTIVE)
        remove_raw_mouse(record);
    win32_unlist_window(record);
}

static void on_activate_app(Win32Window *record, bool active)
{
    Window *window = &record->window;
    if (active) {
        window->flags |= WINDOW_FOCUSED;
        if ((window->flags & WINDOW_OPEN) && (record->raw_input & RAW_MOUSE_WANTED)) {
            if (!(record->raw_input & RAW_MOUSE_REGISTERED))
                register_raw_mouse(record);
            record->raw_input |= RAW_MOUSE_ACTIVE;
        }
    } else {
        window->flags &= (uint16_t)~WINDOW_FOCUSED;
        if ((window->flags & WINDOW_OPEN) && (record->raw_input & RAW_MOUSE_ACTIVE))
            remove_raw_mouse(record);
    }
    WindowEvent event;
    ZeroMemory(&event, sizeof(event));
    event.focus.active = active ? 1 : 0;
    send_window_event(window, EVENT_WINDOW_FOCUS, event);
}

static void on_raw_input(LPARAM lparam)
{
    UINT size = sizeof(raw_record);
    if (GetRawInputData((HRAWINPUT)lparam, RID_INPUT, &raw_record, &size, sizeof(RAWINPUTHEADER)) == (UINT)-1)
        return;
    const RAWINPUT *raw = &raw_record;
    if (raw->header.dwType != RIM_TYPEMOUSE)
        return;
    const RAWMOUSE &mouse = raw->data.mouse;
    if (mouse.lLastX != 0 || mouse.lLastY != 0) {
        raw_position_x += mouse.lLastX;
        raw_position_y += mouse.lLastY;
        report_input(INPUT_RAW_MOVE, EVENT_MOVE, 0, (float)raw_position_x, (float)raw_position_y);
    }
    USHORT buttons = mouse.usButtonFlags;
    if (buttons & RI_MOUSE_WHEEL)
        report_input(INPUT_RAW_WHEEL, EVENT_MOVE, 0, 0, (float)(SHORT)mouse.usButtonData);

    static const struct { USHORT flag; uint16_t code; uint8_t kind; } BUTTON_FLAGS[] = {
        {RI_MOUSE_LEFT_BUTTON_DOWN, INPUT_RAW_LEFT, EVENT_PRESS},
        {RI_MOUSE_LEFT_BUTTON_UP, INPUT_RAW_LEFT, EVENT_RELEASE},
        {RI_MOUSE_RIGHT_BUTTON_DOWN, INPUT_RAW_RIGHT, EVENT_PRESS},
        {RI_MOUSE_RIGHT_BUTTON_UP, INPUT_RAW_RIGHT, EVENT_RELEASE},
        {RI_MOUSE_MIDDLE_BUTTON_DOWN, INPUT_RAW_MIDDLE, EVENT_PRESS},
        {RI_MOUSE_MIDDLE_BUTTON_UP, INPUT_RAW_MIDDLE, EVENT_RELEASE},
    };
    for (const auto &b : BUTTON_FLAGS)
        if (buttons & b.flag)
            report_input(b.code, b.kind, b.kind == EVENT_PRESS ? 1.0 : 0.0, (float)raw_position_x,
                         (float)raw_position_y);
}

String win32_drop_file_list(HDROP drop, int32_t count)
{
    String list = {0, nullptr};
    if (count <= 0) {
        list.data = (char *)os_alloc_zeroed(1);
        return list;
    }
    uint32_t total = 0, largest = 0;
    for (int32_t i = 0; i < count; i++) {
        UINT units = DragQueryFileW(drop, (UINT)i, nullptr, 0);
        total += 4 * units + 2; // room for the worst-case UTF-8 and the zero byte
        if (units > largest)
            largest = units;
    }
    char *block = (char *)os_alloc(total + 1);
    wchar_t *path = (wchar_t *)os_alloc((largest + 1) * sizeof(wchar_t));
    if (!block || !path) {
        if (block)
            os_free(block);
        if (path)
            os_free(path);
        return list;
    }
    uint32_t written = 0;
    for (int32_t i = 0; i < count; i++) {
        UINT units = DragQueryFileW(drop, (UINT)i, path, largest + 1);
        int bytes = WideCharToMultiByte(CP_UTF8, 0, path, (int)units, block + written,
                                        (int)(total - written), nullptr, nullptr);
        written += (uint32_t)(bytes > 0 ? bytes : 0);
        block[written++] = 0;
    }
    block[written] = 0;
    os_free(path);
    os_forward_slashes(block, written);
    list.length = written;
    list.data = block;
    return list;
}

static void on_drop_files(Window *window, HDROP drop)
{
    POINT point = {0, 0};
    DragQueryPoint(drop, &point);
    int32_t count = (int32_t)DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    String list = win32_drop_file_list(drop, count);
    if (list.data) {
        WindowEvent event;
        ZeroMemory(&event, sizeof(event));
        event.dropped.x = point.x;
        event.dropped.y = point.y;
        event.dropped.files = list;
        event.dropped.count = count;
        send_window_event(window, EVENT_FILES_DROPPED, event);
        os_free(list.data);
    }
    // The system keeps the drop's memory until it is told the drop is done.
    DragFinish(drop);
}

// A move refreshes the position and a resize the size, each leaving the
// other to its own message: one placement change brings both, and either
// may come first, so each change is measured against what it changes.
static void on_move(Window *window, LPARAM lparam)
{
    Rect before = window->client_rect;
    if (window->flags & WINDOW_OPEN) {
        win32_refresh_rects(window);
        window->client_rect.width = before.width;
        window->client_rect.height = before.height;
    }
    WindowEvent event;
    ZeroMemory(&event, sizeof(event));
    // Signed: a window on a monitor left of or above the primary one has negative coordinates.
    event.moved.dx = GET_X_LPARAM(lparam) - before.x;
    event.moved.dy = GET_Y_LPARAM(lparam) - before.y;
    send_window_event(window, EVENT_WINDOW_MOVED, event);
}

static void on_size(Window *window, LPARAM lparam)
{
    Rect before = window->client_rect;
    if (window->flags & WINDOW_OPEN) {
        win32_refresh_rects(window);
        window->client_rect.x = before.x;
        window->client_rect.y = before.y;
    }
    WindowEvent event;
    ZeroMemory(&event, sizeof(event));
    event.resized.dw = (int32_t)LOWORD(lparam) - before.width;
    event.resized.dh = (int32_t)HIWORD(lparam) - before.height;
    send_window_event(window, EVENT_WINDOW_RESIZED, event);
}

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// The window moved to a monitor of another dpi (or the monitor's dpi
// changed): it takes the rectangle the system suggests for it, which
// brings the moved and resized events, and then tells its owner.
static void on_dpi_changed(Win32Window *record, WPARAM wparam, const RECT *suggested)
{
    Window *window = &record->window;
    Rect before = window->client_rect;
    window->dpi = (int32_t)LOWORD(wparam);
    if (suggested) {
        Rect r = win32_rect(*suggested);
        SetWindowPos(record->hwnd, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    WindowEvent event;
    ZeroMemory(&event, sizeof(event));
    event.dpi_changed.dpi = window->dpi;
    event.dpi_changed.previous_width = before.width;
    event.dpi_changed.previous_height = before.height;
    send_window_event(window, EVENT_WINDOW_DPI_CHANGED, event);
}

// The window holds the capture from a button's press until the last button
// held is released, so a drag that leaves the window (a pan, a zoom) keeps
// reporting motion and its release; a release's key state lists the
// buttons still down.
static void on_button(HWND handle, UINT message, WPARAM wparam)
{
    static const struct { UINT message; uint16_t code; bool press; } BUTTONS[] = {
        {WM_LBUTTONDOWN, INPUT_MOUSE_LEFT, true},
        {WM_LBUTTONUP, INPUT_MOUSE_LEFT, false},
        {WM_MBUTTONDOWN, INPUT_MOUSE_MIDDLE, true},
        {WM_MBUTTONUP, INPUT_MOUSE_MIDDLE, false},
        {WM_RBUTTONDOWN, INPUT_MOUSE_RIGHT, true},
        {WM_RBUTTONUP, INPUT_MOUSE_RIGHT, false},
    };
    for (const auto &b : BUTTONS) {
        if (b.message != message)
            continue;
        report_pointer(b.code, b.press ? EVENT_PRESS : EVENT_RELEASE, b.press ? 1 : 0);
        if (b.press)
            SetCapture(handle);
        else if (!(wparam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)))
            ReleaseCapture();
    }
}

static bool is_arrow(uint16_t key)
{
    return key >= VK_LEFT && key <= VK_DOWN;
}

// Returns true when the message is consumed (result 0, no default handling).
static bool on_system_key(UINT message, WPARAM wparam, LPARAM lparam)
{
    uint16_t key = (uint16_t)(wparam & 0xFFFF);
    if (message == WM_SYSKEYDOWN) {
        if (key == VK_MENU) {
            // Consumed, so Alt alone does not open the system menu.
            report_key(key, key_down_kind(lparam), lparam);
            return true;
        }
        if (is_arrow(key))
            report_key(key, key_down_kind(lparam), lparam);
        else
            printf("* NOTE * SYS KEY DN %i\n", (int)key);
        return false;
    }
    if (key == VK_CONTROL || key == VK_MENU) {
        report_key(key, EVENT_RELEASE, lparam);
        return true;
    }
    if (is_arrow(key))
        report_key(key, EVENT_RELEASE, lparam);
    else
        printf("* NOTE * SYS KEY UP %i\n", (int)key);
    return false;
}

LRESULT CALLBACK os_window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    Win32Window *record = win32_find_window(handle);
    if (!record)
        return DefWindowProcW(handle, message, wparam, lparam);
    Window *window = &record->window;

    switch (message) {
    case WM_DESTROY:
    case WM_CLOSE:
    case WM_QUIT:
    case WM_NCDESTROY: {
        if (window->flags & WINDOW_OPEN)
            close_window(record);
    } break;
    case WM_MOVE: {
        on_move(window, lparam);
    } break;
    case WM_SIZE: {
        on_size(window, lparam);
    } break;
    case WM_ACTIVATEAPP: {
        on_activate_app(record, wparam != 0);
    } break;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE: {
        if (input_callback)
            report_pointer(INPUT_MOUSE_MOVE, EVENT_MOVE, 0);
    } break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
        if (input_callback)
            on_button(handle, message, wparam);
    } break;
    case WM_MOUSEWHEEL: {
        if (input_callback) {
            double notches = (double)GET_WHEEL_DELTA_WPARAM(wparam) / 120.0;
            report_input(INPUT_MOUSE_WHEEL, EVENT_MOVE, 0, 0, (float)notches);
        }
    } break;
    case WM_INPUT: {
        if (input_callback)
            on_raw_input(lparam);
    } break;
    case WM_KEYDOWN: {
        if (key_callback)
            report_key((uint16_t)(wparam & 0xFFFF), key_down_kind(lparam), lparam);
    } break;
    case WM_KEYUP: {
        if (key_callback)
            report_key((uint16_t)(wparam & 0xFFFF), EVENT_RELEASE, lparam);
    } break;
    case WM_CHAR: {
        // Backspace is not text; Enter arrives as a line feed.
        if (char_callback && wparam != 8)
            char_callback(wparam == 13 ? 10u : (uint32_t)wparam);
    } break;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
        if (key_callback && on_system_key(message, wparam, lparam))
            return 0;
    } break;
    case WM_HOTKEY: {
        // The system's own hotkeys have negative ids, and a press queued
        // before its hotkey was unregistered is no longer wanted.
        if (wparam <= 255 && win32_holds_hotkey(record, (uint8_t)wparam)) {
            WindowEvent event;
            ZeroMemory(&event, sizeof(event));
            event.hotkey.id = (uint8_t)wparam;
            send_window_event(window, EVENT_HOTKEY, event);
        }
    } break;
    case WM_DPICHANGED: {
        if (window->flags & WINDOW_OPEN) {
            on_dpi_changed(record, wparam, (const RECT *)lparam);
            return 0;
        }
    } break;
    case WM_DISPLAYCHANGE: {
        // A monitor came, went or took another mode.
        win32_refresh_monitors();
    } break;
    case WM_SETTINGCHANGE: {
        // A taskbar or docked bar moved, and with it a work area.
        if (wparam == SPI_SETWORKAREA)
            win32_refresh_monitors();
    } break;
    case WM_DROPFILES: {
        if (window->on_event)
            on_drop_files(window, (HDROP)wparam);
    } break;
    }
    return DefWindowProcW(handle, message, wparam, lparam);
}
