// Shared by the Win32 implementation files only: the one place besides them
// that includes the system's headers.
#pragma once

// Wide-character API throughout: paths and titles travel as UTF-16.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// HDROP, for the drop lists of the window procedure and the clipboard.
#include <shellapi.h>

#include "platform/os_window_internal.h"

// The raw mouse bits of a window (Win32Window's raw_input).
enum : uint8_t {
    RAW_MOUSE_WANTED = 1,     // the owner asked for raw input
    RAW_MOUSE_ACTIVE = 2,     // wanted, and the application is active
    RAW_MOUSE_REGISTERED = 4, // the process's registration targets this window
};

// The system's side of a window. The portable record comes first, so the
// layer reaches this part from any Window it made; allocated with it and,
// like it, never freed.
struct Win32Window {
    Window window;
    HWND hwnd;
    HDC hdc;           // the window's own device context, obtained once at creation
    uint8_t raw_input; // RAW_MOUSE_*
    uint8_t opacity;       // percent, 1 to 100; 100 from creation
    uint8_t click_through; // 1 while mouse events pass through to the window below
    uint32_t hotkeys[8];   // one bit for each id the window holds as a hotkey
};

// The Win32 part of a window that os_create_window made.
Win32Window *win32_window(Window *window);

// Whether the window holds the hotkey id; the window procedure reports only these.
bool win32_holds_hotkey(const Win32Window *window, uint8_t id);
// Unregisters every hotkey the window holds; for closing it, when the
// public operations already ignore it.
void win32_release_hotkeys(Win32Window *window);

// Declares the process per-monitor DPI aware, where the manifest has not;
// before any window exists.
void win32_declare_dpi_awareness(void);
// The window's dots per inch; 0 when the system cannot say.
int32_t win32_window_dpi(HWND hwnd, HDC hdc);

// Reads the monitor table again, for when the displays or their work areas
// have changed; a system that reports no monitor leaves the table as it was.
void win32_refresh_monitors(void);

// The window procedure of the shared class.
LRESULT CALLBACK os_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The window list: every open window, in creation order. The window
// procedure finds a record by comparing handles in this order.
extern Win32Window **win32_windows;
extern int32_t win32_window_count;

Win32Window *win32_find_window(HWND hwnd);
void win32_unlist_window(Win32Window *window);

// Window style and extended style for a set of window flags; shared by
// creation and the border switch so both compute the same frame.
DWORD win32_window_style(uint16_t flags);
DWORD win32_window_ex_style(uint16_t flags);

// Re-reads window_rect and client_rect from the system.
void win32_refresh_rects(Window *window);

// The system's rectangle by its edges as the program's: corner and size.
Rect win32_rect(const RECT &r);

// Cursor numbers the cursor table has room for; only CURSOR_ARROW to
// CURSOR_SIZE_NESW hold a shape.
static const uint8_t WIN32_CURSOR_SLOTS = 32;

// The shape for a cursor number, from the table loaded once; null for a
// number without one.
HCURSOR win32_cursor(uint8_t number);

// The one flash request of the window and the console alike: flash until
// the window comes to the foreground, count 1, at the cursor blink rate.
BOOL win32_flash(HWND hwnd);

// The UTF-8 list of a drop's paths: each path followed by a zero byte that
// the length counts, one more zero byte after the last, "/" separators.
// Empty (null data) when no block could be had.
String win32_drop_file_list(HDROP drop, int32_t count);

// UTF-16 -> UTF-8 into a new heap block with a zero byte after the text.
// `units` -1 means zero-terminated. Returns an empty String on failure.
String win32_utf8_from_wide(const wchar_t *text, int32_t units);
// UTF-8 -> UTF-16 in a new heap block, zero-terminated; `length` -1 means
// zero-terminated. Null on failure.
wchar_t *win32_wide_from_utf8(const char *text, int64_t length);
