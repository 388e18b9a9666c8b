// Synthetic keyboard and mouse input, put into the system's input stream as
// if the user had typed or clicked.
#include "platform/win32_internal.h"

#include "platform/os_services.h"
#include "platform/synthetic_input.h"

// Zero time lets the system stamp the event; zero scan code and extra
// information are what every record here carries.
static UINT send_mouse(DWORD flags, LONG dx, LONG dy)
{
    INPUT record = {};
    record.type = INPUT_MOUSE;
    record.mi.dx = dx;
    record.mi.dy = dy;
    record.mi.dwFlags = flags;
    return SendInput(1, &record, sizeof(record));
}

static void send_key(WORD key, bool up)
{
    INPUT record = {};
    record.type = INPUT_KEYBOARD;
    record.ki.wVk = key;
    record.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &record, sizeof(record));
}

// 0 for a code that is not a button.
static DWORD button_flag(uint16_t code, bool up)
{
    switch (code) {
    case INPUT_MOUSE_LEFT: return up ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
    case INPUT_MOUSE_MIDDLE: return up ? MOUSEEVENTF_MIDDLEUP : MOUSEEVENTF_MIDDLEDOWN;
    case INPUT_MOUSE_RIGHT: return up ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_RIGHTDOWN;
    default: return 0;
    }
}

void os_send_mouse_button_down(uint16_t code)
{
    DWORD flag = button_flag(code, false);
    if (flag)
        send_mouse(flag, 0, 0);
}

void os_send_mouse_button_up(uint16_t code)
{
    DWORD flag = button_flag(code, true);
    if (flag)
        send_mouse(flag, 0, 0);
}

int32_t os_send_mouse_move(int32_t dx, int32_t dy)
{
    return (int32_t)send_mouse(MOUSEEVENTF_MOVE, dx, dy);
}

int32_t os_send_mouse_move_absolute(int32_t x, int32_t y)
{
    return (int32_t)send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, x, y);
}

void os_send_key_down(uint16_t key)
{
    if (os_key_can_be_sent(key))
        send_key(key, false);
}

void os_send_key_up(uint16_t key)
{
    if (os_key_can_be_sent(key))
        send_key(key, true);
}

static void send_typing_events(const TypingEvent *events, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        send_key(events[i].key, events[i].up != 0);
}

void os_send_text(const char *text)
{
    if (!text)
        return;
    TypingState state = {0, 0};
    TypingEvent events[TYPING_MAX_EVENTS_PER_BYTE];
    for (const char *c = text; *c; c++)
        send_typing_events(events, os_typing_step(&state, (uint8_t)*c, events));
    send_typing_events(events, os_typing_finish(&state, events));
}
