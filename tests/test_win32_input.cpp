// The input table fed by the real window procedure, as the main loop uses it.
#include "input/input_table.h"
#include "viewer/intake.h"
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
