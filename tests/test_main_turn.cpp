// The main loop's per-turn decisions: when to draw, and how to sleep.
#include "monitor_tables.h"
#include "viewer/main_loop.h"
#include "viewer/main_loop_internal.h"

#include <gtest/gtest.h>

TEST(MainLoop, FrameTimeFollowsTheRefreshRate)
{
    struct Case { int32_t hz, us; };
    static const Case cases[] = {{60, 16666}, {75, 13333}, {144, 6944}, {2, 500000}, {240, 4166}};
    for (const Case &c : cases)
        EXPECT_EQ(main_frame_time_us(c.hz), c.us) << c.hz;
}

// The work area a window keeps to is its monitor's, not the first one's;
// with no table, the start-up area.
TEST(MainLoop, TheWorkAreaIsThatOfTheMonitorTheWindowIsOn)
{
    const Rect start_area = main_monitor_area;
    main_monitor_area = Rect{5, 6, 700, 800};
    {
        MonitorsInPlace in_place(SIDE_BY_SIDE, SIDE_BY_SIDE_COUNT);
        Rect area = main_work_area(Rect{1700, 300, 300, 200});
        EXPECT_TRUE(area.x == 1280 && area.y == 40 && area.width == 1220 && area.height == 954)
            << area.x << ", " << area.y << " " << area.width << " x " << area.height;
        area = main_work_area(Rect{-900, 300, 300, 200});
        EXPECT_TRUE(area.x == 0 && area.y == 0 && area.width == 1280 && area.height == 1024) << area.x;
    }
    MonitorsInPlace none(nullptr, 0);
    Rect area = main_work_area(Rect{1700, 300, 300, 200});
    EXPECT_TRUE(area.x == 5 && area.y == 6 && area.width == 700 && area.height == 800) << area.x;
    main_monitor_area = start_area;
}

TEST(MainLoop, WindowIsCentredOnTheWorkArea)
{
    struct Case { Rect area; int32_t w, h, x, y; };
    static const Case cases[] = {
        {{0, 0, 1920, 1040}, 300, 200, 810, 420},
        {{0, 0, 1920, 1080}, 300, 200, 810, 440},
        {{0, 0, 1365, 767}, 301, 201, 532, 283}, // each half truncates on its own
        {{100, 50, 1180, 974}, 300, 200, 540, 437}, // a taskbar at the top and one at the left
        {{-1280, 0, 1280, 984}, 300, 200, -790, 392}, // a first monitor left of the origin
    };
    for (const Case &c : cases) {
        int32_t x = -1, y = -1;
        main_center_position(c.area, c.w, c.h, &x, &y);
        EXPECT_EQ(x, c.x) << c.area.width;
        EXPECT_EQ(y, c.y) << c.area.height;
    }
}

// What a turn saw besides its message counts, one flag per TurnState field.
enum : uint32_t {
    REDRAW_REQUESTED = 1 << 0,
    BUTTON_HELD = 1 << 1,
    BUTTON_RELEASED = 1 << 2,
    POINTER_INSIDE = 1 << 3,
    WAS_INSIDE = 1 << 4,
    RESAMPLE_PENDING = 1 << 5,
    FOCUSED = 1 << 6,
    INTAKE_CHANGED = 1 << 7,
    INTAKE_BUSY = 1 << 8,
};

// A turn whose pump took `messages` from the queue, `pointer_moves` of them
// pointer motion, with the named flags set and every other one clear.
static constexpr TurnState turn(int32_t messages, int32_t pointer_moves, uint32_t flags)
{
    TurnState t = {};
    t.messages = messages;
    t.pointer_moves = pointer_moves;
    t.redraw_requested = (flags & REDRAW_REQUESTED) != 0;
    t.button_held = (flags & BUTTON_HELD) != 0;
    t.button_released = (flags & BUTTON_RELEASED) != 0;
    t.pointer_inside = (flags & POINTER_INSIDE) != 0;
    t.was_inside = (flags & WAS_INSIDE) != 0;
    t.resample_pending = (flags & RESAMPLE_PENDING) != 0;
    t.focused = (flags & FOCUSED) != 0;
    t.intake_changed = (flags & INTAKE_CHANGED) != 0;
    t.intake_busy = (flags & INTAKE_BUSY) != 0;
    return t;
}

TEST(MainLoop, RedrawDecision)
{
    struct Case {
        const char *what;
        TurnState turn;
        uint8_t action;
    };
    // turn(messages n, pointer moves m, what else the turn saw)
    static const Case cases[] = {
        {"first turn: redraw requested", turn(0, 0, REDRAW_REQUESTED | FOCUSED), TURN_DRAW},
        {"a key outside the window", turn(1, 0, FOCUSED), TURN_DRAW},
        {"queued non-motion message while idle", turn(3, 2, 0), TURN_DRAW},
        {"motion with a button held", turn(2, 2, BUTTON_HELD | FOCUSED), TURN_DRAW},
        {"motion over the window", turn(1, 1, POINTER_INSIDE | FOCUSED), TURN_DRAW},
        {"pointer just left", turn(0, 0, WAS_INSIDE | FOCUSED), TURN_DRAW},
        {"pointer resting inside", turn(0, 0, POINTER_INSIDE | WAS_INSIDE | FOCUSED), TURN_PACE},
        {"pointer came to rest inside after one motion", turn(0, 0, POINTER_INSIDE | FOCUSED), TURN_DRAW},
        {"button went up", turn(0, 0, BUTTON_RELEASED | FOCUSED), TURN_DRAW},
        {"motion outside the window", turn(4, 4, FOCUSED), TURN_IDLE},
        {"nothing going on", turn(0, 0, FOCUSED), TURN_IDLE},
        {"resample pending", turn(0, 0, RESAMPLE_PENDING), TURN_PACE},
        {"unfocused, pointer resting inside", turn(0, 0, POINTER_INSIDE | WAS_INSIDE), TURN_IDLE},
        {"button held without motion", turn(0, 0, BUTTON_HELD | FOCUSED), TURN_PACE},
        {"a decoded picture came in", turn(0, 0, INTAKE_CHANGED | INTAKE_BUSY), TURN_DRAW},
        {"a decode runs, unfocused", turn(0, 0, INTAKE_BUSY), TURN_PACE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(main_decide_turn(c.turn), c.action) << c.what;
}
