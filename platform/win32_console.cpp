// The console the standard handles lead to (none is created or attached),
// and the fatal message box.
#include "platform/win32_internal.h"
#include "platform/os_services_internal.h"

#include <stdio.h>
#include <stdlib.h>

// Console output, window placement and input go through the process's standard handles and console
// window, which are looked up again on each call, so no state is kept here. Failures come back as
// 0, an empty rectangle or an empty line instead of being reported. Colours are set by one call
// that replaces the whole attribute, and they stay in force for later output until another is set.
static int32_t set_attribute(WORD attribute)
{
    return SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), attribute) ? 1 : 0;
}

// The low four bits are blue 1, green 2, red 4 and bright 8, so yellow 0x0E is 8 + 4 + 2. The
// background bits are zero, which makes the background black.
int32_t os_set_console_red(void) { return set_attribute(0x0C); }
int32_t os_set_console_green(void) { return set_attribute(0x0A); }
int32_t os_set_console_blue(void) { return set_attribute(0x09); }
int32_t os_set_console_yellow(void) { return set_attribute(0x0E); }
int32_t os_set_console_cyan(void) { return set_attribute(0x0B); }
int32_t os_set_console_magenta(void) { return set_attribute(0x0D); }
int32_t os_set_console_grey(void) { return set_attribute(0x07); }
int32_t os_set_console_white(void) { return set_attribute(0x0F); }

int32_t os_move_console_window(int32_t x, int32_t y)
{
    HWND console = GetConsoleWindow();
    RECT r = {0, 0, 0, 0};
    // MoveWindow sets position and size together, so the current size is read first and passed
    // back unchanged.
    GetWindowRect(console, &r);
    Rect now = win32_rect(r);
    return MoveWindow(console, x, y, now.width, now.height, FALSE) ? 1 : 0;
}

int32_t os_set_console_window_height(int32_t height)
{
    HWND console = GetConsoleWindow();
    RECT r = {0, 0, 0, 0};
    GetWindowRect(console, &r);
    Rect now = win32_rect(r);
    return MoveWindow(console, now.x, now.y, now.width, height, FALSE) ? 1 : 0;
}

Rect os_get_console_window_rect(void)
{
    RECT r = {0, 0, 0, 0};
    HWND console = GetConsoleWindow();
    if (!console || !GetWindowRect(console, &r))
        return Rect{0, 0, 0, 0};
    return win32_rect(r);
}

void os_flash_console_window(void)
{
    win32_flash(GetConsoleWindow());
}

int32_t os_get_console_width(void)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Without a console the record is undefined; report no columns.
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    // Both edges are inclusive, hence the 1: columns 0 to 119 give 120. This measures the visible
    // window, not the wider buffer behind it.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void os_move_console_cursor(int32_t dx, int32_t dy)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info))
        return;
    COORD to;
    to.X = (SHORT)os_console_column_after(info.dwCursorPosition.X, dx);
    to.Y = (SHORT)(info.dwCursorPosition.Y + dy);
    SetConsoleCursorPosition(out, to);
}

void os_read_console_line(int32_t capacity, char *buffer)
{
    if (capacity <= 0 || !buffer)
        return;
    buffer[0] = 0;
    // At most capacity - 1 characters are taken; the rest of a longer line waits for the next
    // read. At end of input the buffer stays empty.
    if (!fgets(buffer, capacity, stdin))
        return;
    os_strip_console_newline(buffer);
}

int16_t os_read_console_key(void)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (WaitForSingleObject(in, INFINITE) != WAIT_OBJECT_0)
        return 0;
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(in, &record, 1, &read) || read != 1)
        return 0;
    // Each call consumes one event, so key releases, mouse and resize events also return 0; a
    // caller wanting a key must call again.
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
        return 0;
    // Only the low byte is kept, then sign-extended: 0xE5 comes back as -27.
    return (int16_t)(int8_t)(record.Event.KeyEvent.uChar.UnicodeChar & 0xFF);
}

void os_abort_all_threads(void)
{
    printf("* TODO * os_abort_all_threads\n");
}

void os_fatal_message_box(const char *text)
{
    wchar_t *message = win32_wide_from_utf8(text ? text : "", -1);
    wchar_t *caption = win32_wide_from_utf8("YA FUCKED UP", -1);
    // The box blocks until dismissed, and a failed conversion still shows it, with empty text.
    MessageBoxW(nullptr, message ? message : L"", caption ? caption : L"", 0);
    abort();
}
