// The overlay's rules, apart from the window: opacity steps and limits,
// what click-through does to the opacity, and the copy as shown.
#include "viewer/overlay.h"

#include <gtest/gtest.h>

#include "render/grey_pixels.h"
#include "render/image.h"
#include "viewer/overlay_worker.h"
#include "viewer/view_state.h"

// Plain value tables drive the opacity rules, and a six-pixel picture drives the copy, so no
// window is opened. The click-through cases pass one state and one opacity through a begin call
// and then an end call, with an optional change by hand in between. The copy is checked pixel by
// pixel against an index worked out from the flip flags.
TEST(Overlay, CtrlWheelStepsTheOpacityWithinItsLimits)
{
    struct Case { uint8_t from; float notches; uint8_t to; };
    static const Case cases[] = {
        {100, -1, 90}, {90, 1, 100}, {100, 1, 100}, {20, -1, 10}, {10, -1, 10},
        {10, 1, 20},   {55, -1, 45}, {100, 0, 100}, {100, -3, 90}, // one step a wheel event, however many notches
    };
    for (const Case &c : cases)
        EXPECT_EQ(overlay_step_opacity(c.from, c.notches), c.to) << (int)c.from << " by " << c.notches;
}

TEST(Overlay, ClickThroughNeedsItsHotkeyAndGivesBackTheOpacity)
{
    struct Case {
        const char *what;
        uint8_t opacity;
        bool hotkey;
        bool begins;
        uint8_t during;
        uint8_t changed_to; // set by hand while it lasts, 0 for none
        uint8_t after;
    };
    static const Case cases[] = {
        {"opaque: half transparent while it lasts", 100, true, true, 50, 0, 100},
        {"already translucent: kept", 70, true, true, 70, 0, 70},
        {"set by hand meanwhile: the new opacity stays", 100, true, true, 50, 80, 80},
        {"set by hand to 50 meanwhile: counts as left alone", 100, true, true, 50, 50, 100},
        {"no hotkey: refused, nothing changes", 100, false, false, 100, 0, 100},
    };
    for (const Case &c : cases) {
        ClickThrough state = {};
        uint8_t opacity = c.opacity;
        EXPECT_EQ(overlay_click_through_begins(&state, &opacity, c.hotkey), c.begins) << c.what;
        EXPECT_EQ(opacity, c.during) << c.what;
        // A refused begin has nothing to end; the check above has already shown the opacity
        // untouched.
        if (!c.begins)
            continue;
        // Written straight to the opacity and not to the state, so the end call can notice it only
        // by comparing values: 80 differs from the 50 set at the start and stays.
        if (c.changed_to)
            opacity = c.changed_to;
        overlay_click_through_ends(&state, &opacity);
        EXPECT_EQ(opacity, c.after) << c.what;
    }
}

// Copy out puts the picture as it is shown: mirrored and grey as set.
TEST(Overlay, TheShownCopyIsMirroredAndGreyAsTheViewIs)
{
    Image source = image_alloc(3, 2);
    // All six pixels differ, so a misplaced one shows. The channels stay within a byte: i = 5
    // gives red 200, green 50, blue 35.
    for (int32_t i = 0; i < 6; i++)
        source.data[i] = 0x80000000u | (uint32_t)(i * 40) << 16 | (uint32_t)(200 - i * 30) << 8 | (uint32_t)(i * 7);
    // Each bit of kind is one setting, so 5 means mirrored horizontally and grey.
    for (int kind = 0; kind < 8; kind++) {
        OverlayJob job = {};
        job.flip_horizontal = kind & 1;
        job.flip_vertical = (kind >> 1) & 1;
        job.grey = (kind >> 2) & 1;
        Image copy = overlay_shown_copy(&source, job);
        ASSERT_EQ(copy.width, 3);
        for (int32_t y = 0; y < 2; y++)
            for (int32_t x = 0; x < 3; x++) {
                // With both flips, x = 0, y = 0 reads 1 * 3 + 2 = 5, the last source pixel.
                uint32_t p = source.data[(job.flip_vertical ? 1 - y : y) * 3 + (job.flip_horizontal ? 2 - x : x)];
                EXPECT_EQ(copy.data[y * 3 + x], job.grey ? grey_pixel(p) : p) << kind << " at " << x << ", " << y;
            }
        // The copy has pixels of its own, freed each round, while the source serves all eight.
        image_free(copy.data);
    }
    image_free(source.data);
}
