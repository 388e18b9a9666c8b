// The chrome at a whole-number scale of its 96-dpi self: the scale a dpi
// gives, frames that are the 96-dpi frames with every pixel doubled, the
// sizes and distances that follow the scale, and a change of dpi while the
// window is open.
#include "viewer/chrome_interaction_internal.h"
#include "viewer/overlay.h"
#include "viewer_fixture.h"

#include <cmath>
#include <functional>
#include <string>

TEST(ChromeScale, IsTheWholeNumberNearestTheDpiOverNinetySix)
{
    struct Case { int32_t dpi, scale; };
    static const Case cases[] = {
        {0, 1}, {72, 1}, {96, 1}, {120, 1}, {143, 1}, {144, 2}, {192, 2}, {239, 2}, {240, 3}, {288, 3}, {480, 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(view_scale_for_dpi(c.dpi), c.scale) << c.dpi << " dpi";
}

class ScaledChrome : public ViewerWindow {
protected:
    typedef std::function<void(int32_t scale)> Setup;

    // The window opened at its start-up size for the dpi, `setup` given the
    // scale, and one frame drawn with `hot` highlighted.
    std::vector<uint32_t> frame_at(int32_t dpi, const Setup &setup, uint8_t hot)
    {
        int32_t s = view_scale_for_dpi(dpi);
        TearDown();
        open(300 * s, 200 * s, dpi);
        EXPECT_EQ(chrome_scale, s);
        setup(s);
        compose_frame(hot);
        const Image &b = main_window->image;
        return std::vector<uint32_t>(b.data, b.data + (int64_t)b.width * b.height);
    }

    // Every button's rectangle, in table order.
    static std::vector<FloatRect> layout()
    {
        std::vector<FloatRect> rects;
        for (int32_t i = 0; i < buttons.count; i++)
            rects.push_back(chrome_button(i)->rect);
        return rects;
    }
};

// An opaque picture of one colour, larger than either view and shown at
// zoom 1: only the chrome drawn over it tells the frames apart.
static void show_plain_picture(int32_t)
{
    Image plain = image_alloc(1600, 1000);
    for (int64_t i = 0; i < 1600 * 1000; i++)
        plain.data[i] = 0xFF3080C0;
    image_scan_alpha(&plain);
    view_install_picture(plain);
    view_set_zoom(1.0);
    pan = {400, 300};
}

TEST_F(ScaledChrome, AtTwiceTheDpiEveryFrameIsTheNinetySixDpiFrameDoubled)
{
    struct Case {
        const char *what;
        Setup setup;
        uint8_t hot;
    };
    const Case cases[] = {
        {"the hint alone", [](int32_t) {}, 0},
        {"the hint and the chrome, the drag bar idle", [](int32_t) { pointer_inside = 1; }, 0},
        {"the drag bar hot", [](int32_t) { pointer_inside = 1; }, BUTTON_MOVE},
        {"close hot, a mirror on",
         [](int32_t) {
             pointer_inside = 1;
             flip_horizontal = 1;
         },
         BUTTON_CLOSE},
        {"a corner hot", [](int32_t) { pointer_inside = 1; }, BUTTON_CORNER_BOTTOM_RIGHT},
        {"the zoom label over a picture",
         [](int32_t s) {
             show_plain_picture(s);
             pointer_inside = 1;
         },
         BUTTON_FIT_PICTURE},
        {"the opacity label in the zoom label's place",
         [](int32_t s) {
             show_plain_picture(s);
             overlay_wheel(-1, 0);
         },
         0},
        {"a picture's name wrapped within the label's width",
         [](int32_t s) {
             show_plain_picture(s);
             overlay_set_picture_name("a picture with a name long enough to wrap over the label.png");
             overlay_on_key('I', false, false, 0);
         },
         0},
        {"locked, with the padlock",
         [](int32_t) {
             pointer_inside = 1;
             view_toggles.locked = 1;
         },
         0},
        {"click-through, with its mark",
         [](int32_t s) {
             show_plain_picture(s);
             view_toggles.click_through = 1;
         },
         0},
        {"collapsed",
         [](int32_t) {
             pointer_inside = 1;
             chrome_toggle_collapse();
         },
         BUTTON_COLLAPSE},
        {"a word about a refused paste", [](int32_t) { notice_show("Nothing to paste", 0); }, 0},
        {"the zoom drag indicator",
         [](int32_t s) {
             show_plain_picture(s);
             pointer_inside = 1;
             next_frame();
             press(INPUT_MOUSE_MIDDLE, 120.0f * s, 60.0f * s);
             point(120.0f * s, 150.0f * s);
         },
         0},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> base = frame_at(96, c.setup, c.hot);
        int32_t w = main_window->client_rect.width, h = main_window->client_rect.height;
        std::vector<uint32_t> twice = frame_at(192, c.setup, c.hot);
        ASSERT_EQ(main_window->client_rect.width, 2 * w) << c.what;
        ASSERT_EQ(main_window->client_rect.height, 2 * h) << c.what;
        // The model: each pixel of the 96-dpi frame as a 2 x 2 block.
        int64_t differ = 0, first = -1;
        for (int32_t y = 0; y < 2 * h; y++)
            for (int32_t x = 0; x < 2 * w; x++)
                if (twice[(int64_t)y * 2 * w + x] != base[(int64_t)(y / 2) * w + x / 2]) {
                    first = first < 0 ? (int64_t)y * 2 * w + x : first;
                    differ++;
                }
        EXPECT_EQ(differ, 0) << c.what << ": first at " << first % (2 * w) << ", " << first / (2 * w);
        overlay_reset();
    }
}

TEST_F(ScaledChrome, TheLayoutAtTwiceTheDpiIsTheNinetySixDpiLayoutDoubled)
{
    std::vector<FloatRect> base = layout();
    TearDown();
    open(600, 400, 192);
    std::vector<FloatRect> twice = layout();
    ASSERT_EQ(twice.size(), base.size());
    for (size_t i = 0; i < base.size(); i++) {
        const FloatRect &a = base[i], &b = twice[i];
        EXPECT_TRUE(b.x == 2 * a.x && b.y == 2 * a.y && b.width == 2 * a.width && b.height == 2 * a.height)
            << "button " << i << ": " << b.x << ", " << b.y << " " << b.width << " x " << b.height;
    }
    EXPECT_EQ(view_width, 592);
    EXPECT_EQ(view_height, 392);
}

class ScaledChromeAtWork : public ScaledChrome {
protected:
    void SetUp() override { open(600, 400, 192); }

    static void left_down(float x, float y)
    {
        next_frame();
        point(x, y);
        press(INPUT_MOUSE_LEFT, x, y);
        chrome_update();
    }
    // The pointer moves by (dx, dy) screen pixels from where the left button went down.
    static void drag_by(float dx, float dy)
    {
        const InputPoint &at = input_table[INPUT_MOUSE_LEFT].position;
        next_frame();
        input_move(INPUT_MOUSE_MOVE, at.x + dx, at.y + dy);
        chrome_update();
    }
    static void left_up()
    {
        next_frame();
        const InputPoint &p = input_table[INPUT_MOUSE_MOVE].position;
        input_release(INPUT_MOUSE_LEFT, p.x, p.y);
        chrome_update();
    }
    static std::string rect_text(const Rect &r)
    {
        return std::to_string(r.x) + ", " + std::to_string(r.y) + " " + std::to_string(r.width) + " x " +
               std::to_string(r.height);
    }
};

TEST_F(ScaledChromeAtWork, TheSmallestWindowIsTwiceAsLarge)
{
    struct Case { float x, y, dx, dy; Rect expected; };
    const int32_t X = CLIENT_X, Y = CLIENT_Y;
    const Case cases[] = {
        {594, 394, -1000, -1000, {X, Y, 280, 216}},
        {3, 200, 1000, 0, {X + 600 - 280, Y, 280, 400}}, // the right edge stays
        {300, 3, 0, 1000, {X, Y + 400 - 216, 600, 216}}, // the bottom edge stays
        {594, 394, -319, -183, {X, Y, 281, 217}},
    };
    for (const Case &c : cases) {
        os_set_client_rect(main_window, X, Y, 600, 400);
        left_down(c.x, c.y);
        drag_by(c.dx, c.dy);
        Rect r = client();
        EXPECT_TRUE(r.x == c.expected.x && r.y == c.expected.y && r.width == c.expected.width &&
                    r.height == c.expected.height)
            << "from " << c.x << ", " << c.y << ": " << rect_text(r);
        EXPECT_EQ(view_width, r.width - 8) << "the view is inset by the doubled border";
        left_up();
    }
}

TEST_F(ScaledChromeAtWork, TheDragBarSnapsWithinEighteenPixels)
{
    struct Case { int32_t to_x, to_y, x, y; };
    static const Case cases[] = {
        {18, CLIENT_Y, 0, CLIENT_Y},
        {19, CLIENT_Y, 19, CLIENT_Y},
        {-18, CLIENT_Y, 0, CLIENT_Y},
        {CLIENT_X, 18, CLIENT_X, 0},
        {1920 - 600 + 18, CLIENT_Y, 1920 - 600, CLIENT_Y},
        {1920 - 600 - 19, CLIENT_Y, 1920 - 600 - 19, CLIENT_Y},
        {CLIENT_X, 1080 - 400 - 18, CLIENT_X, 1080 - 400},
    };
    for (const Case &c : cases) {
        os_move_client(main_window, CLIENT_X, CLIENT_Y);
        left_down(200, 40);
        drag_by((float)(c.to_x - CLIENT_X), (float)(c.to_y - CLIENT_Y));
        EXPECT_EQ(client().x, c.x) << "to " << c.to_x << ", " << c.to_y;
        EXPECT_EQ(client().y, c.y) << "to " << c.to_x << ", " << c.to_y;
        left_up();
    }
}

TEST_F(ScaledChromeAtWork, TheStripAndFitWindowFollowTheScale)
{
    left_down(40, 40); // collapse
    EXPECT_EQ(client().height, 88);
    left_up();
    left_down(40, 40); // expand
    EXPECT_EQ(client().height, 400);
    left_up();
    // The window takes the picture at its zoom and the doubled border.
    show(test_pattern_picture(500, 300));
    view_set_zoom(1.0);
    pan = {0, 0};
    left_down(556, 356); // fit window
    EXPECT_EQ(client().width, 508);
    EXPECT_EQ(client().height, 308);
    left_up();
    EXPECT_EQ(zoom, 1.0);
}

// What the platform does on a dpi change: the window takes the suggested
// rectangle, and the event follows with the size it had before.
static void change_dpi(int32_t dpi, Rect suggested)
{
    Rect before = main_window->client_rect;
    main_window->dpi = dpi;
    os_set_client_rect(main_window, suggested.x, suggested.y, suggested.width, suggested.height);
    WindowEvent event = {};
    event.dpi_changed.dpi = dpi;
    event.dpi_changed.previous_width = before.width;
    event.dpi_changed.previous_height = before.height;
    viewer_on_window_event(main_window, EVENT_WINDOW_DPI_CHANGED, &event);
}

TEST_F(ScaledChrome, ADpiChangeRescalesTheChromeAndKeepsTheCentreAndTheZoom)
{
    show(test_pattern_picture(1000, 800));
    view_set_zoom(0.75);
    // Where the centre can stay at either size without the pan's clamp.
    pan = {300, 270};
    resample_pending = 0;
    double z = zoom;
    double cx = pan.x + view_width / 2.0 / z, cy = pan.y + view_height / 2.0 / z;

    change_dpi(192, Rect{CLIENT_X - 150, CLIENT_Y - 100, 600, 400});
    EXPECT_EQ(chrome_scale, 2);
    EXPECT_EQ(client().width, 600);
    EXPECT_EQ(client().height, 400);
    EXPECT_EQ(zoom, z);
    EXPECT_EQ(resample_pending, 0) << "the zoom did not change";
    EXPECT_NEAR(pan.x + view_width / 2.0 / z, cx, 0.01);
    EXPECT_NEAR(pan.y + view_height / 2.0 / z, cy, 0.01);
    const Button &close = *chrome_button(6);
    ASSERT_EQ(close.kind, BUTTON_CLOSE);
    EXPECT_TRUE(close.rect.x == 524 && close.rect.y == 12 && close.rect.width == 64 && close.rect.height == 64)
        << close.rect.x << ", " << close.rect.y << " " << close.rect.width << " x " << close.rect.height;

    // And back to 96 dpi.
    change_dpi(96, Rect{CLIENT_X, CLIENT_Y, 300, 200});
    EXPECT_EQ(chrome_scale, 1);
    EXPECT_EQ(view_width, 296);
    EXPECT_NEAR(pan.x + view_width / 2.0 / z, cx, 0.01);
    EXPECT_NEAR(pan.y + view_height / 2.0 / z, cy, 0.01);
}

TEST_F(ScaledChrome, ADpiChangeKeepsTheNewMinimumAndTheStrip)
{
    // From the smallest 96-dpi window to 144 dpi: the system suggests 1.5
    // times the size, the chrome at scale 2 needs more.
    os_set_client_rect(main_window, CLIENT_X, CLIENT_Y, 140, 108);
    change_dpi(144, Rect{CLIENT_X, CLIENT_Y, 210, 162});
    EXPECT_EQ(client().width, 280);
    EXPECT_EQ(client().height, 216);

    // Collapsed, the window stays a strip at the new scale, and expands to
    // the size it had, rescaled.
    TearDown();
    open(300, 200);
    chrome_toggle_collapse();
    ASSERT_EQ(client().height, 44);
    change_dpi(144, Rect{CLIENT_X, CLIENT_Y, 450, 66});
    EXPECT_EQ(client().height, 88);
    chrome_toggle_collapse();
    EXPECT_EQ(client().width, 600);
    EXPECT_EQ(client().height, 400);
}
