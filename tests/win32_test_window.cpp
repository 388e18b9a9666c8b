/*
 * Runs event tests against a real window: callbacks append each input, key, character and window
 * event to global vectors that tests read back. Input is injected through SendInput and recorded
 * once messages are pumped, so a test sends, calls settle, then reads. Opening the fixture empties
 * the vectors, which outlive a single test.
 */
#include "win32_test_window.h"

std::vector<Recorded> recorded_inputs, recorded_keys;
std::vector<uint32_t> recorded_chars;
std::vector<RecordedWindowEvent> recorded_window_events;

static int32_t record_input(uint16_t code, uint8_t kind, const InputEvent *e)
{
    recorded_inputs.push_back({code, kind, e->value, e->x, e->y, 0});
    return 0;
}

static int32_t record_key(uint16_t key, uint8_t kind, const InputEvent *e, uint64_t key_data)
{
    recorded_keys.push_back({key, kind, e->value, e->x, e->y, key_data});
    return 0;
}

static int32_t record_char(uint32_t c)
{
    recorded_chars.push_back(c);
    return 0;
}

static int32_t record_window_event(Window *, uint8_t code, const WindowEvent *e)
{
    RecordedWindowEvent r;
    r.code = code;
    r.event = *e;
    // The copy takes the byte just past the stated length too. Read r.files after the callback:
    // r.event still holds the original pointer.
    if (code == EVENT_FILES_DROPPED && e->dropped.files.data)
        r.files.assign(e->dropped.files.data, e->dropped.files.data + e->dropped.files.length + 1);
    recorded_window_events.push_back(r);
    return 0;
}

void EventWindow::open(uint16_t flags, int32_t width, int32_t height)
{
    recorded_inputs.clear();
    recorded_keys.clear();
    recorded_chars.clear();
    recorded_window_events.clear();
    String title = {6, (char *)"Events"};
    window = os_create_window(width, height, title, flags);
    ASSERT_NE(window, nullptr);
    window->on_event = record_window_event;
    os_set_input_callback(record_input);
    os_set_key_callback(record_key);
    os_set_char_callback(record_char);
    settle();
    recorded_inputs.clear();
    recorded_keys.clear();
    recorded_window_events.clear();
}

void EventWindow::TearDown()
{
    // A test may have destroyed the window itself, so only an open one is destroyed.
    if (window && (window->flags & WINDOW_OPEN)) {
        os_destroy_window(window);
        settle();
    }
    os_set_input_callback(nullptr);
    os_set_key_callback(nullptr);
    os_set_char_callback(nullptr);
}

// Each pump that handles something restarts the quiet period: with 60 ms, messages at 0 and 40 ms
// end the wait near 100 ms. The 3000 ms cap ends it when messages never stop.
int32_t EventWindow::settle(int32_t quiet_ms)
{
    int32_t total = 0;
    DWORD quiet_since = GetTickCount();
    DWORD start = quiet_since;
    while (GetTickCount() - quiet_since < (DWORD)quiet_ms && GetTickCount() - start < 3000) {
        int32_t n = os_pump_messages();
        total += n;
        if (n > 0)
            quiet_since = GetTickCount();
        Sleep(5);
    }
    return total;
}

// Takes client coordinates. Inputs and keys recorded so far are dropped, but window events, such
// as those of the focus change, stay.
void EventWindow::focus_and_point_inside(int32_t x, int32_t y)
{
    os_focus_window(window);
    move_pointer_to(window->client_rect.x + x, window->client_rect.y + y);
    settle();
    recorded_inputs.clear();
    recorded_keys.clear();
}

std::vector<Recorded> EventWindow::inputs_of(uint16_t code) const
{
    std::vector<Recorded> found;
    for (const Recorded &r : recorded_inputs)
        if (r.code == code)
            found.push_back(r);
    return found;
}

void send_key(WORD key, bool up)
{
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.wScan = (WORD)MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof(in));
}

void send_mouse(DWORD flags, LONG dx, LONG dy, DWORD data)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.mouseData = data;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof(in));
}

// Rounds up so that scaling back lands on the same pixel: at 1920 wide, x = 100 becomes 3414, and
// 3414 * 1920 / 65536 is 100.02, where 3413 would give 99.99.
void move_pointer_to(int32_t x, int32_t y)
{
    // Absolute coordinates run from 0 to 65535 across the primary screen.
    LONG ax = (LONG)((x * 65536 + GetSystemMetrics(SM_CXSCREEN) - 1) / GetSystemMetrics(SM_CXSCREEN));
    LONG ay = (LONG)((y * 65536 + GetSystemMetrics(SM_CYSCREEN) - 1) / GetSystemMetrics(SM_CYSCREEN));
    send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, ax, ay);
}
