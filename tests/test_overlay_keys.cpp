// The overlay's keys on the viewer's window: the turn, the lock, the view
// keys, the opacity keys and Ctrl+wheel, and the labels they show.
#include "viewer/compose_frame.h"
#include "viewer/notice.h"
#include "viewer/overlay.h"
#include "viewer_fixture.h"

#include <string>

class OverlayKeys : public ViewerWindow {
protected:
    void TearDown() override
    {
        overlay_reset();
        ViewerWindow::TearDown();
    }
    // A key pressed and released, with Control or Shift held meanwhile.
    static void key(uint16_t code, bool control = false, bool shift = false)
    {
        InputEvent event = {1.0, 0, 0};
        if (control)
            viewer_on_key(INPUT_KEY_CONTROL, EVENT_PRESS, &event, 0);
        if (shift)
            viewer_on_key(INPUT_KEY_SHIFT, EVENT_PRESS, &event, 0);
        viewer_on_key(code, EVENT_PRESS, &event, 0);
        viewer_on_key(code, EVENT_RELEASE, &event, 0);
        if (shift)
            viewer_on_key(INPUT_KEY_SHIFT, EVENT_RELEASE, &event, 0);
        if (control)
            viewer_on_key(INPUT_KEY_CONTROL, EVENT_RELEASE, &event, 0);
        settle_overlay();
    }
    // Waits for the worker's turns and copies, taking each in as the loop does.
    static void settle_overlay()
    {
        while (overlay_working()) {
            overlay_turn(intake_clock_us());
            os_sleep_microseconds(1000);
        }
    }
    static std::vector<uint32_t> pixels_of(const Image &image)
    {
        return std::vector<uint32_t>(image.data, image.data + (int64_t)image.width * image.height);
    }
    // The picture point at the view's centre.
    static Float2 centre()
    {
        double z = zoom;
        return {(float)(pan.x + view_width / z / 2), (float)(pan.y + view_height / z / 2)};
    }
    static std::string label() { return overlay_label() ? overlay_label() : ""; }
};

TEST_F(OverlayKeys, FourTurnsOrATurnAndItsReverseGiveThePictureBack)
{
    show(test_pattern_picture(300, 100));
    std::vector<uint32_t> original = pixels_of(picture);
    for (int i = 0; i < 4; i++)
        key('R');
    EXPECT_EQ(picture.width, 300);
    EXPECT_EQ(pixels_of(picture), original);
    key('R');
    EXPECT_EQ(picture.width, 100) << "a quarter turn swaps the sides";
    EXPECT_EQ(picture.height, 300);
    key('R', false, true);
    EXPECT_EQ(pixels_of(picture), original) << "Shift+R turns back";
}

TEST_F(OverlayKeys, ATurnKeepsTheZoomAndThePointAtTheViewsCentre)
{
    struct Case { bool shift, flip; float after_x, after_y; };
    // A 400 x 300 picture at zoom 2 with (150, 100) at the view's centre.
    static const Case cases[] = {
        {false, false, 300 - 100, 150}, // clockwise: (h - y, x)
        {true, false, 100, 400 - 150},  // counter-clockwise: (y, w - x)
        {false, true, 300 - 100, 150},  // mirrored, the centre still turns as seen
    };
    for (const Case &c : cases) {
        show(test_pattern_picture(400, 300));
        view_set_zoom(2.0);
        flip_horizontal = c.flip;
        view_pan_to({(float)(150 - view_width / 4.0), (float)(100 - view_height / 4.0)});
        ASSERT_FLOAT_EQ(centre().x, 150);
        key('R', false, c.shift);
        EXPECT_EQ((double)zoom, 2.0);
        EXPECT_NEAR(centre().x, c.after_x, 0.01) << c.shift << c.flip;
        EXPECT_NEAR(centre().y, c.after_y, 0.01) << c.shift << c.flip;
        flip_horizontal = 0;
    }
}

// The mirrors apply to the turned pixels: under one of them a turn as seen
// is the other turn of the pixels, under both (a half turn) the same one.
// Where the picture's top-left pixel lands tells the turns apart: (1, 0)
// after a clockwise turn of the pixels, (0, 3) after a counter-clockwise one.
TEST_F(OverlayKeys, ATurnUnderTheMirrorsTurnsAsSeen)
{
    struct Case { bool left_right, top_bottom, shift; int32_t lands_at; };
    static const Case cases[] = {
        {false, false, false, 1}, {false, false, true, 3 * 2},
        {true, false, false, 3 * 2}, {true, false, true, 1},
        {false, true, false, 3 * 2}, {false, true, true, 1},
        {true, true, false, 1}, {true, true, true, 3 * 2},
    };
    for (const Case &c : cases) {
        show(test_pattern_picture(4, 2));
        uint32_t top_left = picture.data[0];
        flip_horizontal = c.left_right;
        flip_vertical = c.top_bottom;
        key('R', false, c.shift);
        ASSERT_EQ(picture.width, 2);
        EXPECT_EQ(picture.data[c.lands_at], top_left)
            << "mirrored left-right " << c.left_right << ", top-bottom " << c.top_bottom << ", Shift " << c.shift;
        flip_horizontal = flip_vertical = 0;
    }
}

TEST_F(OverlayKeys, LockedTheWindowKeepsItsPlaceAndSizeAndPanStillPans)
{
    show(test_pattern_picture(1000, 800));
    key('L');
    ASSERT_TRUE(view_toggles.locked);
    Rect before = client();
    Float2 start = pan;
    struct Drag { float x, y, dx, dy; };
    // The drag bar, the left edge, the bottom-right corner.
    for (const Drag &d : {Drag{100, 20, -60, 40}, Drag{2, 100, 50, 0}, Drag{297, 197, 40, 30}}) {
        next_frame();
        point(d.x, d.y);
        press(INPUT_MOUSE_LEFT, d.x, d.y);
        chrome_update();
        EXPECT_EQ(active_button, CHROME_NO_BUTTON);
        next_frame();
        input_move(INPUT_MOUSE_MOVE, screen_x(d.x + d.dx), screen_y(d.y + d.dy));
        chrome_update();
        next_frame();
        release(INPUT_MOUSE_LEFT, d.x + d.dx, d.y + d.dy);
        chrome_update();
        EXPECT_EQ(client().x, before.x);
        EXPECT_EQ(client().width, before.width);
        EXPECT_EQ(client().height, before.height);
    }
    // Fit window and collapse do nothing either.
    for (Float2 at : {Float2{278, 178}, Float2{22, 22}}) {
        next_frame();
        point(at.x, at.y);
        press(INPUT_MOUSE_LEFT, at.x, at.y);
        chrome_update();
        next_frame();
        release(INPUT_MOUSE_LEFT, at.x, at.y);
        chrome_update();
        EXPECT_EQ(client().width, before.width);
        EXPECT_EQ(client().height, before.height);
        EXPECT_FALSE(collapsed);
    }
    EXPECT_NE(pan.x, start.x) << "the drags panned the picture instead";
    key('L');
    EXPECT_FALSE(view_toggles.locked);
}

TEST_F(OverlayKeys, LockedTheCollapsedStripStillExpands)
{
    show(test_pattern_picture(1000, 800));
    click(22, 22);
    ASSERT_TRUE(collapsed);
    key('L');
    click(22, 22);
    EXPECT_FALSE(collapsed) << "the lock kept the strip collapsed";
    EXPECT_EQ(client().height, 200);
    click(22, 22);
    EXPECT_FALSE(collapsed) << "locked, the window collapsed";
    key('L');
}

TEST_F(OverlayKeys, TheViewKeysZoomAboutTheCentreAndPanByATenth)
{
    show(test_pattern_picture(4000, 3000));
    view_set_zoom(1.0);
    view_center();
    Float2 c = centre();
    key(0xBB); // +
    EXPECT_EQ((double)zoom, 1.5);
    EXPECT_NEAR(centre().x, c.x, 0.01);
    key(0x6D); // keypad -
    key(0xBD); // -
    EXPECT_EQ((double)zoom, 0.75);
    EXPECT_NEAR(centre().y, c.y, 0.01);
    key('0', true);
    EXPECT_EQ((double)zoom, 1.0) << "Ctrl+0 shows 100 %";
    EXPECT_EQ(view_toggles.opacity, 100) << "and leaves the opacity";
    Float2 p = pan;
    key(0x27); // right
    EXPECT_FLOAT_EQ(pan.x, p.x + view_width / 10.0f);
    key(0x28, false, true); // Shift+down: the whole view
    EXPECT_FLOAT_EQ(pan.y, p.y + view_height);
}

TEST_F(OverlayKeys, TheOpacityKeysAndCtrlWheelShowTheirLabel)
{
    show(test_pattern_picture(100, 100));
    // Every digit of the main row and of the keypad, each pressed over an
    // opacity other than its own.
    struct Case { uint16_t key; int32_t opacity; };
    static const Case cases[] = {
        {'1', 10}, {'2', 20}, {'3', 30}, {'4', 40}, {'5', 50}, {'6', 60}, {'7', 70}, {'8', 80}, {'9', 90},
        {'0', 100}, {0x61, 10}, {0x62, 20}, {0x63, 30}, {0x64, 40}, {0x65, 50}, {0x66, 60}, {0x67, 70},
        {0x68, 80}, {0x69, 90}, {0x60, 100},
    };
    for (const Case &c : cases) {
        key(c.opacity == 50 ? '2' : '5');
        key(c.key);
        EXPECT_EQ((int32_t)view_toggles.opacity, c.opacity) << "key 0x" << std::hex << c.key;
        EXPECT_EQ(label(), "Opacity " + std::to_string(c.opacity) + " %") << "key 0x" << std::hex << c.key;
    }
    hold_key(INPUT_KEY_CONTROL);
    next_frame();
    point(150, 100);
    wheel(-1);
    chrome_update();
    EXPECT_EQ(view_toggles.opacity, 90);
    EXPECT_EQ((double)zoom, 1.0) << "Ctrl+wheel does not zoom";
    EXPECT_EQ(label(), "Opacity 90 %");
    // On a clock of the test's own: shown at 0, the label stays a second and a half.
    overlay_wheel(1, 0);
    EXPECT_EQ(label(), "Opacity 100 %");
    EXPECT_FALSE(overlay_turn(1000000)) << "still shown after a second";
    EXPECT_TRUE(overlay_turn(1600000)) << "gone after a second and a half";
    EXPECT_EQ(label(), "");
}

// However click-through ends, Ctrl+Alt+T is free again for any other window.
TEST_F(OverlayKeys, ClickThroughGivesBackCtrlAltTWhenItEnds)
{
    const uint8_t ctrl_alt = HOTKEY_CONTROL | HOTKEY_ALT;
    String title = {5, (char *)"Other"};
    // Window records are never freed; kept here, it stays reachable.
    static Window *other;
    other = os_create_window(100, 80, title, WINDOW_BORDERLESS);
    ASSERT_NE(other, nullptr);
    struct Case { bool by_hotkey; uint16_t key; const char *what; };
    const Case cases[] = {{false, 'T', "T again"}, {true, 0, "Ctrl+Alt+T"}, {false, 0x1B, "Esc"}};
    for (const Case &c : cases) {
        key('T');
        ASSERT_TRUE(view_toggles.click_through) << c.what;
        EXPECT_FALSE(os_register_hotkey(other, 9, 'T', ctrl_alt)) << c.what << ": held while click-through lasts";
        if (c.by_hotkey) {
            // As the window reports the hotkey's press.
            WindowEvent event = {};
            event.hotkey.id = OVERLAY_HOTKEY_ID;
            main_window->on_event(main_window, EVENT_HOTKEY, &event);
        } else {
            key(c.key);
        }
        EXPECT_FALSE(view_toggles.click_through) << c.what;
        EXPECT_TRUE(os_register_hotkey(other, 9, 'T', ctrl_alt)) << c.what << ": still held after it ended";
        os_unregister_hotkey(other, 9);
    }
    os_destroy_window(other);
    os_pump_messages();
}

// Click-through says how it ends when it starts, and marks the window
// while it lasts, chrome or not; Esc outside it does nothing.
TEST_F(OverlayKeys, ClickThroughSaysHowItEndsAndMarksTheWindow)
{
    // The mark's place: the middle of the bottom edge.
    auto marked = [] {
        compose_frame(0);
        int32_t w = client().width, h = client().height, light = 0, dark = 0;
        for (int32_t y = h - 28; y < h - 8; y++)
            for (int32_t x = w / 2 - 12; x < w / 2 + 12; x++) {
                light += pixel(x, y) == CHROME_OUTLINE_LIGHT;
                dark += pixel(x, y) == CHROME_OUTLINE_DARK;
            }
        return light > 20 && dark > 20;
    };
    show(test_pattern_picture(300, 200, 0xFF000000u));
    key(0x1B);
    EXPECT_FALSE(view_toggles.click_through);
    EXPECT_FALSE(marked());
    key('T');
    ASSERT_TRUE(view_toggles.click_through);
    EXPECT_STREQ(notice_shown(), "Click-through: Ctrl+Alt+T to end");
    EXPECT_TRUE(marked()) << "no mark while the mouse goes through";
    key(0x1B);
    EXPECT_FALSE(view_toggles.click_through);
    EXPECT_EQ(notice_shown(), nullptr) << "the way back is still told once it is taken";
    EXPECT_FALSE(marked());
}

TEST_F(OverlayKeys, ITellsThePicturesSize)
{
    key('I');
    EXPECT_EQ(label(), "") << "nothing to tell without a picture";
    show(test_pattern_picture(640, 480));
    key('I');
    EXPECT_EQ(label(), "640 x 480");
    overlay_set_picture_name("photo.jpg");
    key('I');
    EXPECT_EQ(label(), "640 x 480  photo.jpg");
    // The font has ASCII's glyphs: each other character shows as one mark.
    overlay_set_picture_name("caf\xC3\xA9 \xE6\x97\xA5.jpg");
    key('I');
    EXPECT_EQ(label(), "640 x 480  caf? ?.jpg");
}
