// Window creation, the window list, the cursor table, message pumps and
// presentation of the back buffer.
#include "platform/win32_internal.h"

#include <shellapi.h>
#include <stdio.h>

Win32Window **win32_windows;
int32_t win32_window_count;
static int32_t window_capacity;

static bool class_registered;
static WNDCLASSEXW window_class;
static const wchar_t WINDOW_CLASS_NAME[] = L"mox_sharedWindowClass";

// The bitmap header the system expects to be told the size of.
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the bitmap header the system expects");

static bool cursors_loaded;
static HCURSOR cursor_table[WIN32_CURSOR_SLOTS];

// Cursor numbers 1-12 in order; the rest of the table stays empty.
static const LPCWSTR CURSOR_SHAPES[CURSOR_SIZE_NESW + 1] = {
    nullptr,   IDC_ARROW,  IDC_HAND,   IDC_WAIT,   IDC_IBEAM,  IDC_CROSS,   IDC_NO,
    IDC_HELP,  IDC_SIZEALL, IDC_SIZENS, IDC_SIZEWE, IDC_SIZENWSE, IDC_SIZENESW,
};

void os_load_cursors(void)
{
    ZeroMemory(cursor_table, sizeof(cursor_table));
    for (int i = CURSOR_ARROW; i <= CURSOR_SIZE_NESW; i++)
        cursor_table[i] = LoadCursorW(nullptr, CURSOR_SHAPES[i]);
    cursors_loaded = true;
}

HCURSOR win32_cursor(uint8_t number)
{
    if (!cursors_loaded)
        os_load_cursors();
    return number < WIN32_CURSOR_SLOTS ? cursor_table[number] : nullptr;
}

Win32Window *win32_window(Window *window)
{
    return (Win32Window *)window;
}

Win32Window *win32_find_window(HWND hwnd)
{
    for (int32_t i = 0; i < win32_window_count; i++)
        if (win32_windows[i]->hwnd == hwnd)
            return win32_windows[i];
    return nullptr;
}

static bool list_window(Win32Window *window)
{
    if (win32_window_count == window_capacity) {
        int32_t capacity = window_capacity ? window_capacity * 2 : 4;
        Win32Window **grown = (Win32Window **)os_realloc(win32_windows, (uint32_t)(capacity * sizeof(Win32Window *)));
        if (!grown)
            return false;
        win32_windows = grown;
        window_capacity = capacity;
    }
    win32_windows[win32_window_count++] = window;
    return true;
}

void win32_unlist_window(Win32Window *window)
{
    for (int32_t i = 0; i < win32_window_count; i++) {
        if (win32_windows[i] != window)
            continue;
        for (int32_t j = i + 1; j < win32_window_count; j++)
            win32_windows[j - 1] = win32_windows[j];
        win32_window_count--;
        return;
    }
}

static bool register_class(void)
{
    if (class_registered)
        return true;
    // The class keeps its own heap copy of the name for the life of the process.
    wchar_t *name = (wchar_t *)os_alloc(sizeof(WINDOW_CLASS_NAME));
    if (!name)
        return false;
    memcpy(name, WINDOW_CLASS_NAME, sizeof(WINDOW_CLASS_NAME));

    ZeroMemory(&window_class, sizeof(window_class));
    window_class.cbSize = sizeof(window_class);
    // No class cursor and no brush: the pointer shape is whatever the program
    // last chose and every pixel comes from the back buffer.
    window_class.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = os_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = name;
    if (!RegisterClassExW(&window_class)) {
        printf("* ERROR * Register window class fail\n");
        os_free(name);
        return false;
    }
    class_registered = true;
    return true;
}

DWORD win32_window_style(uint16_t flags)
{
    DWORD style;
    if (flags & (WINDOW_AT_ORIGIN | WINDOW_BORDERLESS)) {
        style = WS_POPUP;
    } else {
        style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        if (!(flags & WINDOW_FIXED_SIZE))
            style |= WS_THICKFRAME;
    }
    if (!(flags & WINDOW_HIDDEN))
        style |= WS_VISIBLE;
    return style;
}

DWORD win32_window_ex_style(uint16_t flags)
{
    DWORD ex_style = 0;
    if (flags & WINDOW_TOPMOST)
        ex_style |= WS_EX_TOPMOST;
    if (flags & WINDOW_TASKBAR)
        ex_style |= WS_EX_APPWINDOW;
    return ex_style;
}

Rect win32_rect(const RECT &r)
{
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void win32_refresh_rects(Window *window)
{
    HWND hwnd = win32_window(window)->hwnd;
    RECT outer, client;
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    window->window_rect = win32_rect(outer);
    // The client rectangle's corner is always (0, 0); its place on screen is the origin's.
    Rect client_size = win32_rect(client);
    window->client_rect = Rect{origin.x, origin.y, client_size.width, client_size.height};
}

// The cursors are loaded with the first change of shape (win32_cursor), not
// here: a dozen of them cost the first frame a few milliseconds.
Window *os_create_window(int32_t width, int32_t height, String title, uint16_t flags)
{
    if (!register_class())
        return nullptr;

    DWORD style = win32_window_style(flags), ex_style = win32_window_ex_style(flags);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, outer_w = 100, outer_h = 100;
    if (flags & WINDOW_AT_ORIGIN) {
        x = 0;
        y = 0;
    } else {
        RECT frame = {0, 0, width, height};
        AdjustWindowRectEx(&frame, style, FALSE, ex_style);
        Rect outer = win32_rect(frame);
        outer_w = outer.width;
        outer_h = outer.height;
    }

    static const String DEFAULT_TITLE = {6, (char *)"Window"};
    const String &shown = title.length > 0 && title.data ? title : DEFAULT_TITLE;
    wchar_t *text = win32_wide_from_utf8(shown.data, shown.length);
    HWND hwnd = CreateWindowExW(ex_style, WINDOW_CLASS_NAME, text ? text : L"Window", style, x, y,
                                outer_w, outer_h, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (text)
        os_free(text);
    if (!hwnd) {
        printf("* ERROR * Window open fail %i\n", (int)GetLastError());
        return nullptr;
    }

    Win32Window *record = (Win32Window *)os_alloc_zeroed(sizeof(Win32Window));
    if (!record || !list_window(record)) {
        // A window nobody can see in the list would never close its loop.
        if (record)
            os_free(record);
        DestroyWindow(hwnd);
        return nullptr;
    }
    Window *window = &record->window;
    window->flags = (uint16_t)(flags | WINDOW_OPEN | WINDOW_FOCUSED);
    record->hwnd = hwnd;
    record->hdc = GetDC(hwnd);
    record->opacity = 100;
    window->dpi = win32_window_dpi(hwnd, record->hdc);
    win32_refresh_rects(window);
    // What DragAcceptFiles does, without loading the shell library for it
    // before the first frame: it is loaded with the first drop.
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_ACCEPTFILES);
    return window;
}

static int32_t pump(HWND only)
{
    int32_t count = 0;
    MSG message;
    while (PeekMessageW(&message, only, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        count++;
    }
    return count;
}

int32_t os_pump_messages(void)
{
    return pump(nullptr);
}

int32_t os_pump_window_messages(Window *window)
{
    if (!window || !(window->flags & WINDOW_OPEN))
        return 0;
    return pump(win32_window(window)->hwnd);
}

void os_wait_for_messages(uint32_t milliseconds)
{
    // Alertable, so an interrupt's completion routine ends it as it ends a sleep.
    MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
}

void os_present_window(Window *window)
{
    if (!window || !(window->flags & WINDOW_OPEN) || !window->image.data)
        return;
    const Image &image = window->image;
    BITMAPINFO info;
    ZeroMemory(&info, sizeof(info));
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    // The header describes the buffer as it lies in memory, so its rows are
    // read at their true length even while the buffer and the client area
    // differ in size (the copy then stretches it over the client area).
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height; // negative: top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(win32_window(window)->hdc, 0, 0, window->client_rect.width, window->client_rect.height, 0, 0,
                  image.width, image.height, image.data, &info, DIB_RGB_COLORS, SRCCOPY);
    // Wine keeps a window's drawing in memory until its thread next looks
    // at its messages, which the loop does only after its pause: a look that
    // waits for nothing sends the frame to the screen now, the first one
    // included. Elsewhere it returns at once.
    MsgWaitForMultipleObjectsEx(0, nullptr, 0, 0, 0);
}
