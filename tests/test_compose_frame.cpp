// Whole frames in the back buffer: the hint, when the chrome shows, how
// each kind of button is drawn, the zoom-drag indicator, the label, and
// grey that is the picture's alone.
#include "render/font.h"
#include "viewer/compose_frame_internal.h"
#include "viewer/picture_drawing.h"
#include "grey_model.h"
#include "viewer_fixture.h"

#include <string>

class Frame : public ViewerWindow {
protected:
    // A picture drawn outside the view: no hint, and nothing else in the way.
    static void without_hint()
    {
        show(test_pattern_picture(1, 1));
        pan = {-5000, -5000};
    }
    // What a frame with nothing but these parts looks like.
    static std::vector<uint32_t> expected_frame(bool hint, bool with_picture)
    {
        Image &b = main_window->image;
        std::vector<uint32_t> saved(b.data, b.data + (int64_t)b.width * b.height);
        for (int64_t i = 0; i < (int64_t)b.width * b.height; i++)
            b.data[i] = FRAME_BACKGROUND;
        if (with_picture)
            draw_picture();
        if (hint) {
            int32_t y = view_height < 100 ? 20 : view_height / 2 - 30;
            draw_text(main_window, &interface_font, 20, y, view_width - 40, 100, 2, TEXT_FLAG_CENTER,
                      "Ctrl+V to paste, or drag and drop image here.");
        }
        int32_t w = b.width, h = b.height;
        for (int32_t x = 0; x < w; x++)
            b.data[x] = b.data[(int64_t)(h - 1) * w + x] = FRAME_BORDER_OUTER;
        for (int32_t y = 0; y < h; y++)
            b.data[(int64_t)y * w] = b.data[(int64_t)y * w + w - 1] = FRAME_BORDER_OUTER;
        for (int32_t x = 1; x < w - 1; x++)
            b.data[w + x] = b.data[(int64_t)(h - 2) * w + x] = FRAME_BORDER_INNER;
        for (int32_t y = 1; y < h - 1; y++)
            b.data[(int64_t)y * w + 1] = b.data[(int64_t)y * w + w - 2] = FRAME_BORDER_INNER;
        std::vector<uint32_t> frame(b.data, b.data + (int64_t)w * h);
        memcpy(b.data, saved.data(), saved.size() * 4);
        return frame;
    }
    static std::vector<uint32_t> frame_of(uint8_t hot)
    {
        compose_frame(hot);
        const Image &b = main_window->image;
        return std::vector<uint32_t>(b.data, b.data + (int64_t)b.width * b.height);
    }
    // Whether the 32 x 32 square at (x, y) shows icon cell `cell_x` over the background.
    static bool shows_icon(int32_t x, int32_t y, int32_t cell_x)
    {
        Image expected = image_alloc(32, 32);
        for (int32_t i = 0; i < 32 * 32; i++)
            expected.data[i] = FRAME_BACKGROUND;
        draw_image(&expected, &interface_sheet, cell_x, 64, 32, 32, 0, 0);
        bool same = true, blank = true;
        for (int32_t i = 0; i < 32; i++)
            for (int32_t j = 0; j < 32; j++) {
                same &= pixel(x + j, y + i) == expected.data[i * 32 + j];
                blank &= expected.data[i * 32 + j] == FRAME_BACKGROUND;
            }
        image_free(expected.data);
        return same && !blank;
    }
};

TEST_F(Frame, TheHintSitsAtTwentyOrAboveTheMiddle)
{
    struct Case { int32_t w, h; };
    // Views 196 and 400 high: the hint starts at 196 / 2 - 30 = 68 and 400 / 2 - 30 = 170.
    for (const Case &c : {Case{300, 200}, Case{500, 404}}) {
        TearDown();
        open(c.w, c.h);
        EXPECT_EQ(frame_of(0), expected_frame(true, false)) << "view height " << view_height;
    }
}

// The hint at any size keeps between the button rows and inside the side
// margins, so hovering never covers it and no glyph is cut; collapsed,
// there is none.
TEST_F(Frame, TheHintFitsEverySizeAndIsNotCut)
{
    struct Case { int32_t w, h; bool collapsed; };
    static const Case cases[] = {{140, 108, false}, {300, 108, false}, {140, 200, false}, {200, 120, false},
                                 {160, 140, false}, {300, 44, true}, {140, 44, true}};
    for (const Case &c : cases) {
        TearDown();
        open(c.w, c.h);
        collapsed = c.collapsed;
        compose_frame(0);
        int32_t left = c.w, right = -1, top = c.h, bottom = -1;
        for (int32_t y = 2; y < c.h - 2; y++)
            for (int32_t x = 2; x < c.w - 2; x++)
                if (pixel(x, y) != FRAME_BACKGROUND) {
                    left = x < left ? x : left, right = x > right ? x : right;
                    top = y < top ? y : top, bottom = y > bottom ? y : bottom;
                }
        std::string size = std::to_string(c.w) + " x " + std::to_string(c.h);
        if (c.collapsed) {
            EXPECT_EQ(right, -1) << "a hint on the collapsed strip at " << size;
            continue;
        }
        ASSERT_NE(right, -1) << "no hint at " << size;
        EXPECT_GE(left, 20) << size;
        EXPECT_LT(right, c.w - 20) << size;
        EXPECT_GE(top, 38) << size;
        EXPECT_LT(bottom, c.h - 38) << size;
    }
    collapsed = 0;
}

TEST_F(Frame, WithThePointerAwayOnlyThePictureAndTheBorderShow)
{
    show(test_pattern_picture(200, 100));
    for (uint8_t hot : {0, (int)BUTTON_MOVE, (int)BUTTON_CLOSE})
        EXPECT_EQ(frame_of(hot), expected_frame(false, true)) << "hot kind " << (int)hot;
    // A button held while the window has the focus shows the chrome.
    main_window->flags |= WINDOW_FOCUSED;
    press(INPUT_MOUSE_LEFT, 150, 100);
    EXPECT_NE(frame_of(0), expected_frame(false, true));
}

// A frame leaves the background out where the picture will cover it; what
// was in the back buffer before must still never show.
TEST_F(Frame, NothingOfThePreviousFrameSurvives)
{
    const uint32_t HOLES = 0; // the alpha of a picture with holes in it
    struct Case { float pan_x, pan_y; double zoom; bool flip; uint32_t alpha; };
    static const Case cases[] = {
        {0, 0, 1.0, false, 0xFF000000u},     {-40.5f, -30, 1.0, false, 0xFF000000u},
        {150, 90, 1.0, false, 0xFF000000u},  {-500, 0, 1.0, false, 0xFF000000u},
        {2.9f, -1.2f, 1.0, false, 0xFF000000u}, {20, 10, 1.0, true, 0xFF000000u},
        {20, 10, 1.0, false, 0x80000000u},   {10, 5, 2.0, false, 0xFF000000u},
        {0, 0, 0.5, false, 0xFF000000u},
        {0, 0, 1.0, false, HOLES},           {-40.5f, -30, 1.0, false, HOLES},
    };
    for (const Case &c : cases) {
        Image shown = test_pattern_picture(200, 120, c.alpha == HOLES ? 0xFF000000u : c.alpha);
        if (c.alpha == HOLES) {
            // Opaque but for pixels of alpha 0, with no partial alpha: it
            // does not cover what is behind those pixels.
            for (int32_t i = 0; i < 200 * 120; i += 3)
                shown.data[i] &= 0x00FFFFFF;
            image_scan_alpha(&shown);
            ASSERT_EQ(shown.flags, IMAGE_FLAG_TRANSPARENT);
        }
        show(shown);
        pan = {c.pan_x, c.pan_y};
        zoom = c.zoom;
        flip_horizontal = c.flip;
        resample_pending = 1;
        Image &b = main_window->image;
        for (int64_t i = 0; i < (int64_t)b.width * b.height; i++)
            b.data[i] = 0xFF00FF00u ^ (uint32_t)i;
        EXPECT_EQ(frame_of(0), expected_frame(false, true))
            << "pan " << c.pan_x << ", " << c.pan_y << " zoom " << c.zoom << " alpha " << (c.alpha >> 24);
    }
}

// Grey is the picture's alone: the background, the buttons, the label, a
// notice, the hint and the border keep their colours, drawn over the grey
// picture as they are over a coloured one. The chrome's own colours are
// black, white and greys, which grey leaves as they are, so the sheet is
// tinted for the test: chrome drawn in grey would show.
TEST_F(Frame, InGreyOnlyThePictureTurnsGrey)
{
    struct TintedSheet {
        std::vector<uint32_t> kept{interface_sheet.data,
                                   interface_sheet.data + (int64_t)interface_sheet.width * interface_sheet.height};
        TintedSheet()
        {
            for (size_t i = 0; i < kept.size(); i++)
                interface_sheet.data[i] ^= 0x00C03000;
        }
        ~TintedSheet() { memcpy(interface_sheet.data, kept.data(), kept.size() * 4); }
    } tinted;
    struct Case { const char *what; bool with_picture; double zoom; uint8_t hot; bool notice; };
    static const Case cases[] = {
        {"zoom 1, drag bar hot, a notice", true, 1.0, BUTTON_MOVE, true},
        {"zoom 0.5 sampled, the flip button hot", true, 0.5, BUTTON_FLIP_HORIZONTAL, false},
        {"no picture: the hint", false, 1.0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.with_picture)
            show(test_pattern_picture(800, 600)); // under every part of the chrome
        else
            view_install_picture(Image{});
        zoom = c.zoom;
        pan = {20, 10};
        flip_vertical = 1; // its button shows its "on" icon, framed
        resample_pending = 1;
        pointer_inside = c.with_picture;
        notice_clear();
        if (c.notice)
            notice_show("Not a picture", 0);
        view_toggles.grey = 1;
        std::vector<uint32_t> grey = frame_of(c.hot);
        view_toggles.grey = 0;
        if (c.with_picture)
            model_grey_image(&picture);
        std::vector<uint32_t> expected = frame_of(c.hot);
        EXPECT_EQ(grey, expected);
        int coloured = 0;
        for (uint32_t p : expected)
            coloured += (p >> 16 & 255) != (p & 255) || (p >> 8 & 255) != (p & 255);
        EXPECT_GT(coloured, 100) << "the tinted parts show in colour";
    }
    notice_clear();
}

TEST_F(Frame, CollapsedOnlyTheStripButtonsAreDrawn)
{
    without_hint();
    pointer_inside = 1;
    compose_frame(0);
    EXPECT_TRUE(shows_icon(6, 6, 0)) << "collapse";
    EXPECT_TRUE(shows_icon(262, 6, 96)) << "close";
    EXPECT_TRUE(shows_icon(230, 6, 64)) << "minimise";
    EXPECT_TRUE(shows_icon(6, 162, 128)) << "fit picture";
    EXPECT_TRUE(shows_icon(38, 162, 192)) << "flip horizontal";
    EXPECT_TRUE(shows_icon(70, 162, 256)) << "flip vertical";
    EXPECT_TRUE(shows_icon(262, 162, 160)) << "fit window";

    collapsed = 1;
    os_set_client_rect(main_window, client().x, client().y, 300, 44);
    compose_frame(0);
    EXPECT_TRUE(shows_icon(6, 6, 32)) << "the collapse button turns into expand";
    EXPECT_TRUE(shows_icon(262, 6, 96)) << "close";
    // The bottom row is laid out into the strip, under the drag bar, and not drawn.
    EXPECT_TRUE(shows_icon(230, 6, 64)) << "minimise";
    EXPECT_FALSE(shows_icon(38, 6, 192)) << "flip horizontal";
    EXPECT_FALSE(shows_icon(70, 6, 256)) << "flip vertical";
}

TEST_F(Frame, TheDragBarOutlineIsTranslucentUntilHot)
{
    pointer_inside = 1;
    compose_frame(0);
    EXPECT_EQ(pixel(38, 6), blend_pixel(FRAME_BACKGROUND, 0xA8000000));
    EXPECT_EQ(pixel(39, 7), blend_pixel(FRAME_BACKGROUND, 0xA8FFFFFF));
    EXPECT_EQ(pixel(100, 20), FRAME_BACKGROUND) << "no fill when not hot";
    compose_frame(BUTTON_MOVE);
    EXPECT_EQ(pixel(38, 6), 0xFF000000u);
    EXPECT_EQ(pixel(229, 37), 0xFF000000u) << "the far corner of 192 x 32 at (38, 6)";
    EXPECT_EQ(pixel(39, 7), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(100, 20), blend_pixel(FRAME_BACKGROUND, CHROME_HOVER_FILL)) << "hover fill";
}

TEST_F(Frame, AnActiveMirrorKeepsItsOutlineAndShowsItsOnIcon)
{
    pointer_inside = 1;
    compose_frame(0);
    EXPECT_EQ(pixel(38, 162), FRAME_BACKGROUND) << "no outline while off";
    flip_horizontal = 1;
    compose_frame(0);
    EXPECT_EQ(pixel(38, 162), 0xFF000000u);
    EXPECT_EQ(pixel(39, 163), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(69, 193), 0xFF000000u);
    EXPECT_EQ(pixel(70, 162), FRAME_BACKGROUND) << "flip vertical stays off";
    // The "on" cell, seen through the outline: the inside matches it.
    Image cell = image_alloc(32, 32);
    for (int32_t i = 0; i < 32 * 32; i++)
        cell.data[i] = FRAME_BACKGROUND;
    draw_image(&cell, &interface_sheet, 224, 64, 32, 32, 0, 0);
    int differ = 0;
    for (int32_t i = 2; i < 30; i++)
        for (int32_t j = 2; j < 30; j++)
            differ += pixel(38 + j, 162 + i) != cell.data[i * 32 + j];
    EXPECT_EQ(differ, 0);
    image_free(cell.data);
}

TEST_F(Frame, AHotResizeZoneIsWhiteInABlackFrame)
{
    pointer_inside = 1;
    compose_frame(0);
    EXPECT_EQ(pixel(3, 100), FRAME_BACKGROUND) << "zones are invisible until hot";
    compose_frame(BUTTON_EDGE_LEFT);
    EXPECT_EQ(pixel(3, 100), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(5, 100), 0xFF000000u) << "the zone's own frame";
    EXPECT_EQ(pixel(1, 100), FRAME_BORDER_INNER) << "the window border comes last";
    EXPECT_EQ(pixel(6, 100), FRAME_BACKGROUND);
    compose_frame(BUTTON_CORNER_BOTTOM_RIGHT);
    EXPECT_EQ(pixel(293, 193), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(288, 188), 0xFF000000u);
    EXPECT_EQ(pixel(3, 100), FRAME_BACKGROUND);
}

TEST(ZoomLabel, ReadsThePerCentWithTheTenthsTruncated)
{
    struct Case { double zoom; const char *text; };
    static const Case cases[] = {
        {1.0, "Zoom 100.0 %"},  {0.5, "Zoom 50.0 %"},     {1.0 / 3, "Zoom 33.3 %"},
        {2.0 / 3, "Zoom 66.6 %"}, {0.005, "Zoom 0.5 %"},  {12.5, "Zoom 1250.0 %"},
        {0.0001, "Zoom 0.0 %"}, {-0.5, "Zoom -50.0 %"},   {1e30, "Zoom 9000000000000000.0 %"},
    };
    for (const Case &c : cases) {
        char text[64];
        compose_zoom_label(text, sizeof(text), c.zoom);
        EXPECT_STREQ(text, c.text) << c.zoom;
    }
}

TEST_F(Frame, TheLabelShowsWithThePictureAndTheChrome)
{
    show(test_pattern_picture(50, 20)); // small, so the label's row is background
    pan = {-200, -100};
    auto label_pixels = [] {
        int n = 0;
        for (int32_t y = 44; y < 56; y++)
            for (int32_t x = 6; x < 100; x++)
                n += pixel(x, y) != FRAME_BACKGROUND;
        return n;
    };
    compose_frame(0);
    EXPECT_EQ(label_pixels(), 0) << "the chrome is hidden";
    pointer_inside = 1;
    compose_frame(0);
    EXPECT_GT(label_pixels(), 50);
    view_install_picture(Image{});
    compose_frame(0);
    EXPECT_EQ(label_pixels(), 0) << "no picture, no label";
}

TEST_F(Frame, TheZoomDragIndicatorFollowsTheMiddleButtonFirst)
{
    without_hint();
    press(INPUT_MOUSE_RIGHT, 200, 50);
    press(INPUT_MOUSE_MIDDLE, 100, 50);
    point(150, 120);
    compose_frame(0);
    for (int32_t y : {50, 80, 119})
        EXPECT_EQ(pixel(100, y), 0xFFFFFFFFu) << "the line at y " << y;
    EXPECT_EQ(pixel(99, 80), 0xFF000000u);
    EXPECT_EQ(pixel(101, 80), 0xFF000000u);
    EXPECT_EQ(pixel(100, 49), 0xFF000000u) << "the border above the press point";
    for (int32_t x = 96; x <= 104; x++)
        EXPECT_EQ(pixel(x, 120), 0xFFFFFFFFu) << "the tick at x " << x;
    EXPECT_EQ(pixel(95, 120), 0xFF000000u);
    EXPECT_EQ(pixel(96, 121), 0xFF000000u);
    EXPECT_EQ(pixel(200, 80), FRAME_BACKGROUND) << "the right button's press point draws nothing";

    release(INPUT_MOUSE_MIDDLE, 100, 120);
    compose_frame(0);
    EXPECT_EQ(pixel(200, 80), 0xFFFFFFFFu) << "with the middle button up, the right one's";
    EXPECT_EQ(pixel(100, 80), FRAME_BACKGROUND);
}

// Frames of a million pixels and more share their picture, border and wide
// blended fills out over the frame's helpers: the same bytes as the frame
// drawn alone, at sizes that leave ragged bands, at both chrome scales,
// with every kind of hot control over opaque and translucent pictures.
TEST_F(Frame, ALargeFrameInBandsMatchesTheFrameDrawnAlone)
{
    struct Case {
        int32_t w, h, dpi;
        uint8_t hot;
        uint32_t alpha_mask;
        double zoom;
    };
    static const Case cases[] = {
        {1301, 811, 0, BUTTON_MOVE, 0xFF000000u, 1.0},
        {1301, 811, 0, BUTTON_MOVE, 0x7F000000u, 1.0},
        {1301, 811, 0, BUTTON_EDGE_LEFT, 0xFF000000u, 0.37},
        {1029, 1037, 192, BUTTON_MOVE, 0x3F000000u, 2.0},
        {1029, 1037, 192, BUTTON_CORNER_BOTTOM_RIGHT, 0xFF000000u, 1.0},
    };
    int32_t cores = cpu_cores;
    for (const Case &c : cases) {
        TearDown();
        open(c.w, c.h, c.dpi);
        show(test_pattern_picture(c.w + 41, c.h + 23, c.alpha_mask));
        zoom = c.zoom;
        pointer_inside = 1;
        cpu_cores = 1;
        std::vector<uint32_t> alone = frame_of(c.hot);
        cpu_cores = 6;
        std::vector<uint32_t> shared = frame_of(c.hot);
        EXPECT_TRUE(alone == shared) << c.w << " x " << c.h << " at dpi " << c.dpi << ", hot " << (int)c.hot
                                     << ", zoom " << c.zoom;
    }
    cpu_cores = cores;
}
