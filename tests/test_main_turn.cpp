// The main loop's per-turn decisions: when to draw, and how to sleep.
#include "viewer/main_loop.h"

#include <gtest/gtest.h>

TEST(MainLoop, FrameTimeFollowsTheRefreshRate)
{
    struct Case { int32_t hz, us; };
    static const Case cases[] = {{60, 16666}, {75, 13333}, {144, 6944}, {2, 500000}, {240, 4166}};
    for (const Case &c : cases)
        EXPECT_EQ(main_frame_time_us(c.hz), c.us) << c.hz;
}

TEST(MainLoop, WindowIsCentredOnAWorkAreaAtTheOrigin)
{
    struct Case { Rect area; int32_t w, h, x, y; };
    static const Case cases[] = {
        {{0, 0, 1920, 1040}, 300, 200, 810, 420},
        {{0, 0, 1920, 1080}, 300, 200, 810, 440},
        {{0, 0, 1365, 767}, 301, 201, 532, 283}, // each half truncates on its own
        {{100, 50, 1920, 1040}, 300, 200, 810, 420}, // the area's own origin is not added
    };
    for (const Case &c : cases) {
        int32_t x = -1, y = -1;
        main_center_position(c.area, c.w, c.h, &x, &y);
        EXPECT_EQ(x, c.x) << c.area.width;
        EXPECT_EQ(y, c.y) << c.area.height;
    }
}

TEST(MainLoop, RedrawDecision)
{
    struct Case {
        const char *what;
        TurnState turn;
        uint8_t action;
    };
    // Fields: redraw_requested, messages n, pointer moves m, button held,
    // button released, pointer inside, was inside, resample pending, focused.
    static const Case cases[] = {
        {"first turn: redraw requested", {1, 0, 0, 0, 0, 0, 0, 0, 1}, TURN_DRAW},
        {"a key outside the window", {0, 1, 0, 0, 0, 0, 0, 0, 1}, TURN_DRAW},
        {"queued non-motion message while idle", {0, 3, 2, 0, 0, 0, 0, 0, 0}, TURN_DRAW},
        {"motion with a button held", {0, 2, 2, 1, 0, 0, 0, 0, 1}, TURN_DRAW},
        {"motion over the window", {0, 1, 1, 0, 0, 1, 0, 0, 1}, TURN_DRAW},
        {"pointer just left", {0, 0, 0, 0, 0, 0, 1, 0, 1}, TURN_DRAW},
        {"pointer resting inside", {0, 0, 0, 0, 0, 1, 1, 0, 1}, TURN_PACE},
        {"button went up", {0, 0, 0, 0, 1, 0, 0, 0, 1}, TURN_DRAW},
        {"motion outside the window", {0, 4, 4, 0, 0, 0, 0, 0, 1}, TURN_IDLE},
        {"nothing going on", {0, 0, 0, 0, 0, 0, 0, 0, 1}, TURN_IDLE},
        {"resample pending", {0, 0, 0, 0, 0, 0, 0, 1, 0}, TURN_PACE},
        {"unfocused, pointer resting inside", {0, 0, 0, 0, 0, 1, 1, 0, 0}, TURN_IDLE},
        {"button held without motion", {0, 0, 0, 1, 0, 0, 0, 0, 1}, TURN_PACE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(main_decide_turn(c.turn), c.action) << c.what;
}
