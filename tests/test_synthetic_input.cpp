// Synthetic input as a real window of ours receives it: the key and mouse
// messages that reach its queue, and where the pointer goes.
#include "platform/os_services.h"
#include "platform/win32_internal.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

struct Seen {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

bool is_key_message(UINT m)
{
    return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}

bool is_button_message(UINT m)
{
    return m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_MBUTTONDOWN || m == WM_MBUTTONUP ||
           m == WM_RBUTTONDOWN || m == WM_RBUTTONUP;
}

// A key no text or test sends: once its release has arrived, so has all
// input sent before it, since the system queues input in one stream.
const WORD MARKER_KEY = VK_F24;

void send_marker(bool up)
{
    INPUT record = {};
    record.type = INPUT_KEYBOARD;
    record.ki.wVk = MARKER_KEY;
    record.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &record, sizeof(record));
}

// Absolute coordinates that land on screen pixel (x, y), rounding as the
// system does when it scales them back.
LONG absolute_x(int32_t x)
{
    int32_t width = GetSystemMetrics(SM_CXSCREEN);
    return (LONG)((x * 65536 + width - 1) / width);
}

LONG absolute_y(int32_t y)
{
    int32_t height = GetSystemMetrics(SM_CYSCREEN);
    return (LONG)((y * 65536 + height - 1) / height);
}

class SyntheticInput : public ::testing::Test {
protected:
    Window *window = nullptr;
    std::vector<Seen> seen;

    HWND hwnd() const
    {
        return win32_window(window)->hwnd;
    }

    void SetUp() override
    {
        String title = {5, (char *)"Input"};
        window = os_create_window(300, 200, title, WINDOW_BORDERLESS | WINDOW_TOPMOST);
        ASSERT_NE(window, nullptr);
        os_focus_window(window);
        SetCursorPos(window->client_rect.x + 150, window->client_rect.y + 100);
        collect();
        ASSERT_EQ(GetForegroundWindow(), hwnd());
        ASSERT_EQ(GetFocus(), hwnd());
        seen.clear();
    }

    void TearDown() override
    {
        if (window && (window->flags & WINDOW_OPEN))
            os_destroy_window(window);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    // Pumps the window's messages, keeping its key and mouse messages, until
    // the marker sent after everything else has come through.
    void collect()
    {
        send_marker(false);
        send_marker(true);
        bool marker_released = false;
        DWORD start = GetTickCount();
        while (!marker_released && GetTickCount() - start < 10000) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                bool ours = msg.hwnd == hwnd();
                if (ours && is_key_message(msg.message) && msg.wParam == MARKER_KEY)
                    marker_released = marker_released || msg.message == WM_KEYUP;
                else if (ours &&
                         (is_key_message(msg.message) || is_button_message(msg.message) || msg.message == WM_MOUSEMOVE))
                    seen.push_back({msg.message, msg.wParam, msg.lParam});
                DispatchMessageW(&msg);
            }
            if (!marker_released)
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        ASSERT_TRUE(marker_released) << "input does not reach the window";
    }

    // The keys that arrived, "+10" for a press of 0x10 and "-10" for its
    // release, whether the system made them system keys or not.
    std::string keys() const
    {
        std::string text;
        for (const Seen &s : seen) {
            if (!is_key_message(s.message))
                continue;
            char one[8];
            bool up = s.message == WM_KEYUP || s.message == WM_SYSKEYUP;
            snprintf(one, sizeof(one), "%s%c%02X", text.empty() ? "" : " ", up ? '-' : '+', (unsigned)s.wparam);
            text += one;
        }
        return text;
    }

    std::vector<Seen> of(bool (*kind)(UINT)) const
    {
        std::vector<Seen> found;
        for (const Seen &s : seen)
            if (kind(s.message))
                found.push_back(s);
        return found;
    }

    POINT cursor() const
    {
        POINT p = {0, 0};
        GetCursorPos(&p);
        return p;
    }
};

bool is_move_message(UINT m)
{
    return m == WM_MOUSEMOVE;
}

} // namespace

TEST_F(SyntheticInput, TextArrivesAsItsKeySequence)
{
    struct Case {
        const char *text;
        const char *keys;
    };
    const Case cases[] = {
        {"Hi!", "+10 +48 -48 -10 +49 -49 +10 +31 -31 -10"},
        {"a~b", "+41 -41 +11 +12 +BA -BA +20 -20 -11 -12 +42 -42"},
        {"ABC", "+10 +41 -41 +42 -42 +43 -43 -10"},
        // Typing nothing, the carriage return and the bytes over 127 still
        // let go of what the character before them held.
        {"A\rB", "+10 +41 -41 -10 +10 +42 -42 -10"},
        {"@\xC3\xA5@", "+11 +12 +32 -32 -11 -12 +11 +12 +32 -32 -11 -12"},
        {"", ""},
    };
    for (const Case &c : cases) {
        seen.clear();
        os_send_text(c.text);
        collect();
        EXPECT_EQ(keys(), c.keys) << "text \"" << c.text << "\"";
    }
}

TEST_F(SyntheticInput, KeysOutsideTheSendableSetSendNothing)
{
    // F1, Backspace, the keypad's plus, the Swedish diaeresis key and F12.
    for (uint16_t key : {112, 8, 0x6B, 0xBA, 123, 300}) {
        seen.clear();
        os_send_key_down(key);
        os_send_key_up(key);
        collect();
        EXPECT_EQ(keys(), "") << "key " << key;
    }
    const uint16_t sendable[] = {'Q', VK_TAB, VK_DOWN, VK_NUMPAD5, 0xBD, 0xE2};
    for (uint16_t key : sendable) {
        seen.clear();
        os_send_key_down(key);
        os_send_key_up(key);
        collect();
        char expected[16];
        snprintf(expected, sizeof(expected), "+%02X -%02X", key, key);
        EXPECT_EQ(keys(), expected) << "key " << key;
    }
}

TEST_F(SyntheticInput, ButtonsPressAndReleaseWhereThePointerIs)
{
    struct Case {
        uint16_t code;
        UINT down, up;
    };
    const Case cases[] = {
        {INPUT_MOUSE_LEFT, WM_LBUTTONDOWN, WM_LBUTTONUP},
        {INPUT_MOUSE_MIDDLE, WM_MBUTTONDOWN, WM_MBUTTONUP},
        {INPUT_MOUSE_RIGHT, WM_RBUTTONDOWN, WM_RBUTTONUP},
    };
    POINT at = cursor();
    LPARAM client_point = MAKELPARAM(at.x - window->client_rect.x, at.y - window->client_rect.y);
    for (const Case &c : cases) {
        seen.clear();
        os_send_mouse_button_down(c.code);
        collect();
        std::vector<Seen> buttons = of(is_button_message);
        ASSERT_EQ(buttons.size(), 1u) << c.code;
        EXPECT_EQ(buttons[0].message, c.down) << c.code;
        EXPECT_EQ(buttons[0].lparam, client_point) << c.code << ": a button event carries no motion";
        seen.clear();
        os_send_mouse_button_up(c.code);
        collect();
        buttons = of(is_button_message);
        ASSERT_EQ(buttons.size(), 1u) << c.code;
        EXPECT_EQ(buttons[0].message, c.up) << c.code;
        EXPECT_EQ(buttons[0].lparam, client_point) << c.code;
        EXPECT_EQ(cursor().x, at.x);
        EXPECT_EQ(cursor().y, at.y);
    }
}

TEST_F(SyntheticInput, OtherCodesPressNoButton)
{
    const uint16_t codes[] = {0, 1, 259, INPUT_MOUSE_WHEEL, INPUT_MOUSE_MOVE, INPUT_RAW_LEFT, 0xFFFF};
    for (uint16_t code : codes) {
        seen.clear();
        os_send_mouse_button_down(code);
        os_send_mouse_button_up(code);
        collect();
        EXPECT_TRUE(of(is_button_message).empty()) << code;
    }
}

TEST_F(SyntheticInput, AbsoluteMotionPutsThePointerOnTheScreenPixel)
{
    int32_t x = window->client_rect.x + 40, y = window->client_rect.y + 50;
    EXPECT_EQ(os_send_mouse_move_absolute(absolute_x(x), absolute_y(y)), 1);
    collect();
    EXPECT_EQ(cursor().x, x);
    EXPECT_EQ(cursor().y, y);
    std::vector<Seen> moves = of(is_move_message);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().lparam, MAKELPARAM(40, 50));
}

// How far a relative motion goes is the system's business (pointer speed
// and acceleration); which way it goes, and that it starts from where the
// pointer is, is not.
TEST_F(SyntheticInput, RelativeMotionMovesThePointerFromWhereItIs)
{
    struct Case {
        int32_t dx, dy;
    };
    const Case cases[] = {{7, -5}, {-6, 4}, {0, 9}};
    for (const Case &c : cases) {
        POINT from = cursor();
        seen.clear();
        EXPECT_EQ(os_send_mouse_move(c.dx, c.dy), 1);
        collect();
        POINT to = cursor();
        auto sign = [](int32_t v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(to.x - from.x), sign(c.dx)) << c.dx << "," << c.dy << " moved " << to.x - from.x;
        EXPECT_EQ(sign(to.y - from.y), sign(c.dy)) << c.dx << "," << c.dy << " moved " << to.y - from.y;
        // Relative: a few pixels, not a jump towards the screen's corner.
        EXPECT_LE(abs(to.x - from.x), 4 * abs(c.dx));
        EXPECT_LE(abs(to.y - from.y), 4 * abs(c.dy));
        std::vector<Seen> moves = of(is_move_message);
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves.back().lparam, MAKELPARAM(to.x - window->client_rect.x, to.y - window->client_rect.y));
    }
}
