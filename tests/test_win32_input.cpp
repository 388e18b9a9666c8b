// The input table fed by the real window procedure, as the main loop uses it.
#include "input/input_table.h"
#include "viewer/intake.h"
#include "viewer/main_loop.h"
#include "win32_test_window.h"

class TableWindow : public EventWindow {
protected:
    void SetUp() override
    {
        open();
        os_set_input_callback(input_on_event);
        os_set_key_callback(viewer_on_key);
        input_begin_frame();
    }
    // One main-loop turn's worth of recording.
    void turn()
    {
        input_begin_frame();
        settle();
    }
};

TEST_F(TableWindow, KeysAndButtonsLandInTheirEntries)
{
    PostMessageW(hwnd(), WM_KEYDOWN, VK_CONTROL, 1);
    PostMessageW(hwnd(), WM_KEYDOWN, 'V', 1);
    turn();
    EXPECT_EQ(input_table[VK_CONTROL].value, 1);
    EXPECT_TRUE(input_table['V'].pressed);
    EXPECT_EQ(input_table['V'].event_count, 1);
    PostMessageW(hwnd(), WM_KEYUP, 'V', 0xC0000001);
    turn();
    EXPECT_TRUE(input_table['V'].released);
    EXPECT_FALSE(input_table['V'].pressed) << "cleared by the new frame";
    EXPECT_EQ(input_table[VK_CONTROL].value, 1) << "still held";
}

TEST_F(TableWindow, PointerRestsInsideUntilItMovesAway)
{
    focus_and_point_inside(20, 30);
    move_pointer_to(window->client_rect.x + 25, window->client_rect.y + 35);
    turn();
    const InputEntry &p = input_table[INPUT_MOUSE_MOVE];
    EXPECT_EQ(p.position.x, window->client_rect.x + 25.0f);
    EXPECT_TRUE(input_pointer_inside(window));

    // The pointer jumps away and no message says so: the next test notices.
    SetCursorPos(window->client_rect.x + window->client_rect.width + 300, 5);
    EXPECT_FALSE(input_pointer_inside(window));
    EXPECT_EQ(input_table[INPUT_MOUSE_MOVE].position.y, 5.0f) << "corrected from the system cursor";
    EXPECT_FALSE(input_pointer_inside(window));
}

// Releases that happen elsewhere never reach the window: the viewer lets go
// of what it holds when it loses the focus or the system says a button is up.
class HeldInput : public TableWindow {
protected:
    void SetUp() override
    {
        TableWindow::SetUp();
        main_window = window;
        window->on_event = viewer_on_window_event;
    }
    void TearDown() override
    {
        TableWindow::TearDown();
        main_window = nullptr;
    }
};

TEST_F(HeldInput, LosingTheFocusReleasesKeysAndButtons)
{
    focus_and_point_inside(20, 30);
    send_key(VK_CONTROL, false);
    send_key(VK_SHIFT, false);
    send_mouse(MOUSEEVENTF_LEFTDOWN);
    turn();
    ASSERT_NE(input_table[VK_CONTROL].value, 0);
    ASSERT_NE(input_table[VK_SHIFT].value, 0);
    ASSERT_NE(input_table[INPUT_MOUSE_LEFT].value, 0);
    input_begin_frame();
    // What the system sends when another program becomes active.
    SendMessageW(hwnd(), WM_ACTIVATEAPP, FALSE, 0);
    for (uint16_t code : {(uint16_t)VK_CONTROL, (uint16_t)VK_SHIFT, (uint16_t)INPUT_MOUSE_LEFT}) {
        EXPECT_EQ(input_table[code].value, 0) << code;
        EXPECT_TRUE(input_table[code].released) << code << ": the turn sees a release and draws";
    }
    send_mouse(MOUSEEVENTF_LEFTUP);
    send_key(VK_SHIFT, true);
    send_key(VK_CONTROL, true);
    turn();
}

TEST_F(HeldInput, AButtonReleasedOutsideTheWindowIsLetGo)
{
    focus_and_point_inside(20, 30);
    for (DWORD down : {(DWORD)MOUSEEVENTF_MIDDLEDOWN, (DWORD)MOUSEEVENTF_RIGHTDOWN}) {
        uint16_t code = down == MOUSEEVENTF_MIDDLEDOWN ? INPUT_MOUSE_MIDDLE : INPUT_MOUSE_RIGHT;
        move_pointer_to(window->client_rect.x + 20, window->client_rect.y + 30);
        send_mouse(down);
        turn();
        ASSERT_NE(input_table[code].value, 0);
        // The capture taken away (by another program, a menu): the release
        // far outside goes elsewhere.
        ReleaseCapture();
        move_pointer_to(window->client_rect.x + window->client_rect.width + 200, window->client_rect.y + 30);
        send_mouse(down == MOUSEEVENTF_MIDDLEDOWN ? MOUSEEVENTF_MIDDLEUP : MOUSEEVENTF_RIGHTUP);
        turn();
        input_release_stale_buttons(os_mouse_button_down);
        EXPECT_EQ(input_table[code].value, 0) << code;
    }
    // A button still down is kept.
    move_pointer_to(window->client_rect.x + 20, window->client_rect.y + 30);
    send_mouse(MOUSEEVENTF_RIGHTDOWN);
    turn();
    input_release_stale_buttons(os_mouse_button_down);
    EXPECT_NE(input_table[INPUT_MOUSE_RIGHT].value, 0);
    send_mouse(MOUSEEVENTF_RIGHTUP);
    turn();
}
