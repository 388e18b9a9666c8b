// The chrome's per-frame step on a window: what the pointer hits, what a
// press does, and how drags move, resize, pan and zoom. On Windows every
// move and resize goes through the real window and comes back through the
// window procedure before the step carries on.
#include "monitor_tables.h"
#include "viewer/chrome_interaction_internal.h"
#include "viewer_fixture.h"

#include <cmath>

class Chrome : public ViewerWindow {
protected:
    static Rect press_client; // the client area when the left button last went down

    // One frame: the left button goes down at a client point.
    static void left_down(float x, float y)
    {
        press_client = client();
        next_frame();
        point(x, y);
        press(INPUT_MOUSE_LEFT, x, y);
        chrome_update();
    }
    // The next frame: the pointer moves to a client point given relative to
    // where the client area was when the left button went down.
    static void drag_to(float x, float y)
    {
        next_frame();
        input_move(INPUT_MOUSE_MOVE, (float)press_client.x + x, (float)press_client.y + y);
        chrome_update();
    }
    static void left_up()
    {
        next_frame();
        const InputPoint &p = input_table[INPUT_MOUSE_MOVE].position;
        input_release(INPUT_MOUSE_LEFT, p.x, p.y);
        chrome_update();
    }
    static uint8_t active_kind()
    {
        return active_button == CHROME_NO_BUTTON ? 0 : chrome_button(active_button)->kind;
    }
};

Rect Chrome::press_client;

TEST_F(Chrome, HitTestingIsStrictAndTakesTheFirstButton)
{
    struct Case { float x, y; uint8_t kind; };
    static const Case cases[] = {
        {5, 5, BUTTON_CORNER_TOP_LEFT}, // the corner comes before the left edge
        {3, 100, BUTTON_EDGE_LEFT},
        {54, 178, BUTTON_FLIP_HORIZONTAL},
        {38, 20, 0},  // the seam of collapse and the drag bar
        {6, 20, 0},   // the seam of the left edge and collapse: neither
        {100, 20, BUTTON_MOVE},
        {295, 190, BUTTON_CORNER_BOTTOM_RIGHT},
        {150, 100, 0},
        {280, 178, BUTTON_FIT_WINDOW},
    };
    for (const Case &c : cases) {
        left_down(c.x, c.y);
        EXPECT_EQ(active_kind(), c.kind) << c.x << ", " << c.y;
        left_up();
        EXPECT_EQ(active_button, CHROME_NO_BUTTON);
    }
}

#ifndef _WIN32
// The headless window reports the shape set last as the previous one.
TEST_F(Chrome, ThePointerShapeFollowsTheButtonKind)
{
    struct Case { float x, y; uint8_t cursor; };
    static const Case cases[] = {
        {5, 5, CURSOR_SIZE_NWSE},    {295, 5, CURSOR_SIZE_NESW}, {5, 195, CURSOR_SIZE_NESW},
        {295, 195, CURSOR_SIZE_NWSE}, {3, 100, CURSOR_SIZE_WE},   {297, 100, CURSOR_SIZE_WE},
        {150, 3, CURSOR_SIZE_NS},     {150, 197, CURSOR_SIZE_NS}, {100, 20, CURSOR_SIZE_ALL},
        {20, 20, CURSOR_HAND},        {150, 100, CURSOR_ARROW},
    };
    for (const Case &c : cases) {
        next_frame();
        point(c.x, c.y);
        chrome_update();
        EXPECT_EQ(os_set_cursor(CURSOR_NONE), c.cursor) << c.x << ", " << c.y;
    }
}
#endif

TEST_F(Chrome, TheDragBarMovesTheWindowAndSnapsToTheWorkArea)
{
    struct Case { float dx, dy; int32_t x, y; };
    static const Case cases[] = {
        {-393, 0, 0, CLIENT_Y},      // x would be 7
        {-390, 0, 10, CLIENT_Y},     // 10 stays
        {0, -291, CLIENT_X, 0},      // y would be 9
        {1920 - 300 - 400 + 8, 0, 1920 - 300, CLIENT_Y}, // the right edge 8 past the work area's
        {1920 - 300 - 400 - 12, 0, 1920 - 300 - 12, CLIENT_Y},
        {-50, 60, CLIENT_X - 50, CLIENT_Y + 60},
    };
    for (const Case &c : cases) {
        os_move_client(main_window, CLIENT_X, CLIENT_Y);
        left_down(100, 20);
        drag_to(100 + c.dx, 20 + c.dy);
        EXPECT_EQ(client().x, c.x) << c.dx << ", " << c.dy;
        EXPECT_EQ(client().y, c.y) << c.dx << ", " << c.dy;
        EXPECT_EQ(client().width, 300);
        left_up();
    }
}

// Bars at the top and at the left: the work area starts at (100, 50).
TEST_F(Chrome, SnappingAndFitWindowKeepToAWorkAreaThatStartsElsewhere)
{
    main_monitor_area = Rect{100, 50, 1180, 974};
    struct Case { int32_t to_x, to_y, x, y; };
    static const Case cases[] = {
        {106, CLIENT_Y, 100, CLIENT_Y},              // 6 right of the left edge
        {91, CLIENT_Y, 100, CLIENT_Y},               // 9 past it
        {CLIENT_X, 57, CLIENT_X, 50},                // 7 below the top
        {1280 - 300 + 8, CLIENT_Y, 980, CLIENT_Y},   // the right edge 8 past the area's
        {CLIENT_X, 1024 - 200 - 9, CLIENT_X, 824},   // the bottom 9 short of it
        {10, CLIENT_Y, 10, CLIENT_Y},                // far from the area: no snap to the screen's edge
    };
    for (const Case &c : cases) {
        os_move_client(main_window, CLIENT_X, CLIENT_Y);
        left_down(100, 20);
        drag_to(100 + (float)(c.to_x - CLIENT_X), 20 + (float)(c.to_y - CLIENT_Y));
        EXPECT_EQ(client().x, c.x) << c.to_x << ", " << c.to_y;
        EXPECT_EQ(client().y, c.y) << c.to_x << ", " << c.to_y;
        left_up();
    }
    // A picture larger than the work area: the window stops at the area.
    os_move_client(main_window, CLIENT_X, CLIENT_Y);
    show(test_pattern_picture(1000, 800));
    view_set_zoom(4.0);
    pan = {0, 0};
    left_down(278, 178); // fit window
    EXPECT_EQ(client().x, 100);
    EXPECT_EQ(client().y, 50);
    EXPECT_EQ(client().width, 1180);
    EXPECT_EQ(client().height, 974);
    left_up();
}

// Each edge of the work area of the monitor the window is dragged onto,
// whichever monitor that is: not the first one's.
TEST_F(Chrome, TheDragBarSnapsToTheWorkAreaOfTheMonitorTheWindowIsOn)
{
    struct Case { const Monitor *table; int32_t count, from_x, from_y, to_x, to_y, x, y; };
    const Monitor *two = SIDE_BY_SIDE, *three = AROUND_PRIMARY;
    const Case cases[] = {
        {two, 2, 1700, 300, 1286, 300, 1280, 300},         // 6 right of the second one's left edge
        {two, 2, 1700, 300, 1271, 300, 1280, 300},         // 9 left of it, mostly on the second
        {two, 2, 1700, 300, 2500 - 300 + 7, 300, 2200, 300}, // the right edge 7 past its work area's
        {two, 2, 1700, 300, 1700, 48, 1700, 40},           // 8 below its work area's top
        {two, 2, 1700, 300, 1700, 994 - 200 - 9, 1700, 794}, // the bottom 9 short of its work area's
        {two, 2, 1700, 300, 1600, 500, 1600, 500},         // far from every edge
        {two, 2, 400, 300, 1280 - 300 + 5, 300, 980, 300}, // mostly on the first: its right edge
        {two, 2, 400, 300, 1286, 300, 1280, 300},          // from the first onto the second
        {three, 3, -1000, 300, -1914, 300, -1920, 300},    // the left one, at a negative origin
        {three, 3, -1000, 300, -294, 300, -300, 300},      // its right edge, at the primary's left
        {three, 3, -1000, 300, -1000, 1040 - 200 - 5, -1000, 840}, // its taskbar's top
        {three, 3, 500, -600, 500, -1073, 500, -1080},     // the upper one's top
        {three, 3, 500, -600, 500, -192, 500, -200},       // its bottom, on the primary's top
    };
    for (const Case &c : cases) {
        MonitorsInPlace in_place(c.table, c.count);
        os_move_client(main_window, c.from_x, c.from_y);
        left_down(100, 20);
        drag_to(100 + (float)(c.to_x - c.from_x), 20 + (float)(c.to_y - c.from_y));
        EXPECT_EQ(client().x, c.x) << c.to_x << ", " << c.to_y;
        EXPECT_EQ(client().y, c.y) << c.to_x << ", " << c.to_y;
        left_up();
    }
}

// Fit window keeps the window on the monitor it is on, within its work area.
TEST_F(Chrome, FitWindowKeepsToTheWorkAreaOfTheMonitorTheWindowIsOn)
{
    struct Case { const Monitor *table; int32_t count, from_x, from_y, picture_w, picture_h; double zoom; Rect r; };
    const Case cases[] = {
        {SIDE_BY_SIDE, 2, 1700, 300, 640, 480, 1.0, {1700, 300, 644, 484}},
        {SIDE_BY_SIDE, 2, 1700, 300, 1000, 800, 4.0, {1280, 40, 1220, 954}},  // larger than the monitor
        {SIDE_BY_SIDE, 2, 2300, 300, 640, 480, 1.0, {2500 - 644, 300, 644, 484}}, // held at its right
        {SIDE_BY_SIDE, 2, 1100, 100, 640, 480, 1.0, {1280 - 644, 100, 644, 484}}, // mostly on the first
        {AROUND_PRIMARY, 3, -1000, 300, 1000, 800, 4.0, {-1920, 0, 1920, 1040}},
        {AROUND_PRIMARY, 3, 500, -600, 1000, 800, 4.0, {0, -1080, 1920, 1080}},
    };
    for (const Case &c : cases) {
        MonitorsInPlace in_place(c.table, c.count);
        os_set_client_rect(main_window, c.from_x, c.from_y, 300, 200);
        show(test_pattern_picture(c.picture_w, c.picture_h));
        view_set_zoom(c.zoom);
        pan = {0, 0};
        left_down(278, 178); // fit window
        Rect r = client();
        EXPECT_TRUE(r.x == c.r.x && r.y == c.r.y && r.width == c.r.width && r.height == c.r.height)
            << "from " << c.from_x << ", " << c.from_y << ": " << r.x << ", " << r.y << " " << r.width << " x "
            << r.height;
        left_up();
    }
}

TEST_F(Chrome, EdgesAndCornersResizeDownToTheMinimum)
{
    struct Case { float x, y, dx, dy; Rect expected; };
    const int32_t X = CLIENT_X, Y = CLIENT_Y;
    const Case cases[] = {
        {3, 100, -50, 0, {X - 50, Y, 350, 200}},
        {3, 100, 200, 0, {X + 160, Y, 140, 200}}, // the right edge stays
        {297, 100, -300, 0, {X, Y, 140, 200}},
        {150, 3, 0, 150, {X, Y + 92, 300, 108}},  // the bottom edge stays
        {150, 197, 0, 40, {X, Y, 300, 240}},
        {5, 5, -20, -30, {X - 20, Y - 30, 320, 230}},
        {295, 5, 20, 500, {X, Y + 92, 320, 108}},
        {5, 195, 500, 10, {X + 160, Y, 140, 210}},
        {295, 195, -1000, -1000, {X, Y, 140, 108}},
    };
    for (const Case &c : cases) {
        os_set_client_rect(main_window, X, Y, 300, 200);
        left_down(c.x, c.y);
        drag_to(c.x + c.dx, c.y + c.dy);
        Rect r = client();
        EXPECT_TRUE(r.x == c.expected.x && r.y == c.expected.y && r.width == c.expected.width &&
                    r.height == c.expected.height)
            << "from " << c.x << ", " << c.y << " by " << c.dx << ", " << c.dy << ": " << r.x << ", " << r.y << " "
            << r.width << " x " << r.height;
        EXPECT_EQ(view_width, r.width - 4) << "the view follows";
        left_up();
    }
}

TEST_F(Chrome, ShiftKeepsTheAspectAndControlScalesThePicture)
{
    show(test_pattern_picture(1000, 1000));
    double start = zoom;
    hold_key(INPUT_KEY_SHIFT);
    left_down(295, 195);
    drag_to(295, 295);
    EXPECT_EQ(client().width, 450);
    EXPECT_EQ(client().height, 300);
    EXPECT_EQ((double)zoom, start) << "without Control the zoom stays";
    left_up();

    os_set_client_rect(main_window, CLIENT_X, CLIENT_Y, 300, 200);
    hold_key(INPUT_KEY_CONTROL);
    resample_pending = 0;
    left_down(295, 195);
    drag_to(295, 295);
    EXPECT_EQ(client().width, 450);
    EXPECT_EQ((double)zoom, start * (double)(446.0f / 296.0f));
    EXPECT_TRUE(resample_pending);
    // Shift with the top-left corner: the bottom-right corner stays.
    left_up();
    input_release(INPUT_KEY_CONTROL, 0, 0);
    os_set_client_rect(main_window, CLIENT_X, CLIENT_Y, 300, 200);
    left_down(5, 5);
    drag_to(5, 105);
    EXPECT_EQ(client().height, 108);
    EXPECT_EQ(client().width, 162); // 108 x 1.5
    EXPECT_EQ(client().x + client().width, CLIENT_X + 300);
    EXPECT_EQ(client().y + client().height, CLIENT_Y + 200);
}

TEST(ChromeZoom, TheWheelStepsThroughTheLevels)
{
    struct Case { double from; float notches; std::vector<double> steps; };
    const Case cases[] = {
        {1.0, 1, {1.5, 2, 3, 4, 6, 8, 10, 12.5, 15.625}},
        {1.0, -1, {0.75, 0.5, 0.35, 0.25}},
        {0.3, 1, {0.35}},
        {0.3, -1, {0.25}},
        {15, -1, {12, 8, 6}},
        // Held to the drag zoom's range, so no number of notches loses the
        // picture; back inside it, the wheel finds its levels again.
        {0.01, -1, {0.01, 0.01}},
        {30, 1, {37.5, 46.875, 50, 50}},
        {50, -1, {37.5, 28.125, 21.09375, 15.8203125, 12, 8}},
        {0.005, 1, {0.00625, 0.0078125, 0.009765625, 0.01, 0.025}},
        {2, 0, {2}},
    };
    for (const Case &c : cases) {
        double z = c.from;
        for (double step : c.steps) {
            z = chrome_wheel_zoom(z, c.notches);
            EXPECT_DOUBLE_EQ(z, step) << "from " << c.from << " by " << c.notches;
        }
    }
}

TEST(ChromeZoom, ADragOfOneHundredPixelsDoublesOrHalves)
{
    struct Case { double start; float dy; double zoom; };
    static const Case cases[] = {
        {1.0, -100, 2.0}, {1.0, 100, 0.5}, {1.0, 150, 0.25}, {1.0, 200, 0.01}, {1.0, 300, 0.01},
        {1.0, -5000, 50}, {4.0, 0, 4.0},   {0.002, 199, 0.01},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(chrome_drag_zoom(c.start, c.dy), c.zoom) << c.start << " by " << c.dy;
}

TEST_F(Chrome, TheWheelZoomsAboutThePointerOncePerFrame)
{
    show(test_pattern_picture(1000, 800)); // zoom 0.245 in the 296 x 196 view
    zoom = 1.0;
    pan = {300, 300};
    next_frame();
    point(102, 52); // view point (100, 50) shows picture point (400, 350)
    wheel(1);
    wheel(-1);
    wheel(1);
    chrome_update();
    EXPECT_EQ((double)zoom, 1.5) << "three events, one step, the last one's way";
    EXPECT_FLOAT_EQ(pan.x + 100 / 1.5f, 400);
    EXPECT_FLOAT_EQ(pan.y + 50 / 1.5f, 350);
    EXPECT_TRUE(resample_pending);
    // A wheel turned while the middle button is held does nothing.
    next_frame();
    press(INPUT_MOUSE_MIDDLE, 102, 52);
    wheel(1);
    chrome_update();
    EXPECT_EQ((double)zoom, 1.5);
}

TEST_F(Chrome, TheMiddleAndRightButtonsZoomAboutThePressPoint)
{
    show(test_pattern_picture(1000, 800));
    for (uint16_t button : {INPUT_MOUSE_MIDDLE, INPUT_MOUSE_RIGHT}) {
        zoom = 1.0;
        pan = {300, 300};
        next_frame();
        point(102, 52);
        press(button, 102, 52);
        chrome_update();
        next_frame();
        point(102, 52 + 150);
        chrome_update();
        EXPECT_DOUBLE_EQ(zoom, 0.25) << "150 pixels down";
        next_frame();
        point(102, 52 - 100);
        chrome_update();
        EXPECT_DOUBLE_EQ(zoom, 2.0) << "100 pixels up from the press";
        EXPECT_FLOAT_EQ(pan.x + 100 / 2.0f, 400) << "the press point stays put";
        next_frame();
        release(button, 102, 0);
        chrome_update();
    }
}

TEST_F(Chrome, TheLeftButtonPansThePictureOutsideTheButtons)
{
    show(test_pattern_picture(1000, 800));
    zoom = 1.0;
    pan = {300, 300};
    left_down(150, 100);
    EXPECT_EQ(active_button, CHROME_NO_BUTTON);
    drag_to(150 - 40, 100 + 20);
    EXPECT_FLOAT_EQ(pan.x, 340);
    EXPECT_FLOAT_EQ(pan.y, 280);
    drag_to(150 + 1000, 100);
    EXPECT_FLOAT_EQ(pan.x, 0) << "the view stays on the picture";
    left_up();
}

TEST_F(Chrome, FitPictureFitsThenFills)
{
    TearDown();
    open(504, 404); // a 500 x 400 view
    show(test_pattern_picture(100, 100));
    ASSERT_EQ((double)zoom, 1.0);
    left_down(22, 382); // fit picture, bottom left
    EXPECT_EQ((double)zoom, 4.0);
    EXPECT_FLOAT_EQ(pan.x, 100 * 0.5f - 500 / 4.0f * 0.5f);
    left_up();
    left_down(22, 382);
    EXPECT_EQ((double)zoom, 5.0);
    EXPECT_FLOAT_EQ(pan.y, 100 * 0.5f - 400 / 5.0f * 0.5f);
    left_up();
    left_down(22, 382);
    EXPECT_EQ((double)zoom, 4.0) << "and back";
}

TEST_F(Chrome, FitWindowTakesThePicturesSize)
{
    show(test_pattern_picture(1000, 800));
    zoom = 0.5;
    pan = {0, 0};
    left_down(278, 178); // fit window, bottom right
    EXPECT_EQ(client().width, 504);
    EXPECT_EQ(client().height, 404);
    EXPECT_EQ(client().x, CLIENT_X);
    EXPECT_EQ(client().y, CLIENT_Y);
    left_up();
    // A picture larger than the work area: the window stops at its size and origin.
    zoom = 4.0;
    left_down(500 - 22, 400 - 22);
    EXPECT_EQ(client().width, 1920);
    EXPECT_EQ(client().height, 1080);
    EXPECT_EQ(client().x, 0);
    EXPECT_EQ(client().y, 0);
}

// A picture smaller than the smallest window is centred in it and stays
// where it was on the screen.
TEST_F(Chrome, FitWindowCentresAPictureSmallerThanTheSmallestWindow)
{
    show(test_pattern_picture(50, 20));
    ASSERT_EQ((double)zoom, 1.0);
    // Centred in the 296 x 196 view: the picture's left edge is 123 pixels in.
    float picture_x = (float)client().x + 2 - pan.x, picture_y = (float)client().y + 2 - pan.y;
    left_down(278, 178);
    EXPECT_EQ(client().width, 140);
    EXPECT_EQ(client().height, 108);
    view_set_size(client().width, client().height);
    EXPECT_FLOAT_EQ(pan.x, -(136 - 50) / 2.0f);
    EXPECT_FLOAT_EQ(pan.y, -(104 - 20) / 2.0f);
    EXPECT_FLOAT_EQ((float)client().x + 2 - pan.x, picture_x) << "the picture keeps its place on the screen";
    EXPECT_FLOAT_EQ((float)client().y + 2 - pan.y, picture_y);
}

// Zooms a float computed leave a hair below a whole number of pixels.
TEST_F(Chrome, FitWindowIsNotOnePixelShort)
{
    struct Case { int32_t w, h; double zoom; Float2 pan; int32_t width, height, y; };
    const Case cases[] = {
        // 1614 / 6000 in single precision is a hair under 0.269.
        {6000, 4000, (double)(1614.0f / 6000.0f), {0, 0}, 1618, 1080, 0},
        // A pan a float's last bit from 0 must not move the window a pixel.
        {16000, 100, 2.96, {0, 1e-7f}, 1920, 300, CLIENT_Y},
    };
    for (const Case &c : cases) {
        os_set_client_rect(main_window, CLIENT_X, CLIENT_Y, 300, 200);
        show(test_pattern_picture(c.w, c.h));
        view_set_zoom(c.zoom);
        pan = c.pan;
        left_down(278, 178);
        EXPECT_EQ(client().width, c.width) << c.w << " x " << c.h;
        EXPECT_EQ(client().height, c.height) << c.w << " x " << c.h;
        EXPECT_EQ(client().y, c.y) << c.w << " x " << c.h;
        left_up();
    }
}

TEST_F(Chrome, CollapseKeepsTheStripAndExpandRestores)
{
    left_down(20, 20);
    EXPECT_TRUE(collapsed);
    EXPECT_EQ(client().height, 44);
    EXPECT_EQ(client().width, 300);
    left_up();
    // Collapsed, the edges do nothing: a press at (2, 20) starts a pan.
    left_down(2, 20);
    EXPECT_EQ(active_button, CHROME_NO_BUTTON);
    left_up();
    // The fit picture button is laid out under collapse, which comes first.
    left_down(22, 22);
    EXPECT_FALSE(collapsed);
    EXPECT_EQ(client().height, 200);
    EXPECT_EQ(client().width, 300);
}

TEST_F(Chrome, APressAndReleaseInOneFrameKeepTheDragBar)
{
    press_client = client();
    next_frame();
    point(100, 20);
    press(INPUT_MOUSE_LEFT, 100, 20);
    release(INPUT_MOUSE_LEFT, 100, 20);
    press(INPUT_MOUSE_LEFT, 100, 20);
    chrome_update();
    EXPECT_EQ(active_kind(), BUTTON_MOVE);
    drag_to(100 + 30, 20 + 40);
    EXPECT_EQ(client().x, CLIENT_X + 30);
    EXPECT_EQ(client().y, CLIENT_Y + 40);
}

// A click whose release arrives in the frame of its press (a tap on a
// touchpad, or a turn that slept through both) still acts, but leaves no
// button held: the window must not follow a pointer with no button down.
TEST_F(Chrome, AClickWithinOneFrameActsAndHoldsNothing)
{
    press_client = client();
    next_frame();
    point(100, 20);
    press(INPUT_MOUSE_LEFT, 100, 20);
    release(INPUT_MOUSE_LEFT, 100, 20);
    chrome_update();
    EXPECT_EQ(active_button, CHROME_NO_BUTTON);
    drag_to(100 + 30, 20 + 40);
    EXPECT_EQ(client().x, CLIENT_X);
    EXPECT_EQ(client().y, CLIENT_Y);

    next_frame();
    point(20, 20);
    press(INPUT_MOUSE_LEFT, 20, 20);
    release(INPUT_MOUSE_LEFT, 20, 20);
    chrome_update();
    EXPECT_TRUE(collapsed);
    EXPECT_EQ(active_button, CHROME_NO_BUTTON);
}

TEST_F(Chrome, MirroringTwiceReturnsThePan)
{
    show(test_pattern_picture(1000, 800));
    zoom = 0.75;
    pan = {123.25f, 45.5f};
    for (float x : {30.0f, 62.0f}) { // flip horizontal, then flip vertical
        left_down(x + 16, 178);
        left_up();
        left_down(x + 16, 178);
        left_up();
    }
    EXPECT_FALSE(flip_horizontal);
    EXPECT_FALSE(flip_vertical);
    EXPECT_NEAR(pan.x, 123.25f, 1e-3);
    EXPECT_NEAR(pan.y, 45.5f, 1e-3);
    left_down(46, 178);
    EXPECT_TRUE(flip_horizontal);
    EXPECT_NEAR(pan.x, (1000.0 - 123.25) - 296 / 0.75, 1e-3);
}

TEST_F(Chrome, AMirrorIsDrawnInTheNextFrame)
{
    show(test_pattern_picture(1000, 800));
    for (float x : {46.0f, 78.0f}) {
        redraw_requested = 0;
        main_window->image.data[0] = 0x12345678;
        left_down(x, 178);
        EXPECT_EQ(main_window->image.data[0], 0x12345678u) << "drawn in the frame of the press";
        EXPECT_EQ(redraw_requested, 1) << "the next frame is not asked for";
        left_up();
    }
}

TEST_F(Chrome, TheCloseButtonClosesTheWindowWithoutDrawing)
{
    Image &b = main_window->image;
    b.data[0] = 0x12345678;
    left_down(278, 22);
    EXPECT_FALSE(main_window->flags & WINDOW_OPEN);
    EXPECT_EQ(b.data[0], 0x12345678u) << "no frame was drawn";
}
