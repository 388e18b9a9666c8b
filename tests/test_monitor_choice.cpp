// Which monitor a window's rectangle is on, over tables of two and three
// monitors: the largest share, the first of equals, the nearest when off all.
#include "monitor_tables.h"

#include <gtest/gtest.h>

struct Case {
    Rect r;
    int32_t expected; // index into the table
};

static void expect_choices(const Monitor *table, int32_t count, const Case *cases, int32_t case_count)
{
    for (int32_t i = 0; i < case_count; i++) {
        const Case &c = cases[i];
        const Monitor *on = os_monitor_for_rect(table, count, c.r);
        ASSERT_NE(on, nullptr);
        EXPECT_EQ(on - table, c.expected) << c.r.x << ", " << c.r.y << " " << c.r.width << " x " << c.r.height;
    }
}

TEST(MonitorChoice, SideBySide)
{
    static const Case cases[] = {
        {{1700, 300, 300, 200}, 1},
        {{1100, 100, 300, 200}, 0},              // 180 on the first, 120 on the second
        {{1100, 100, 400, 200}, 1},              // 180 and 220
        {{1130, 100, 300, 200}, 0},              // 150 on each: the first
        {{2400, 900, 300, 200}, 1},              // partly off the right and bottom
        {{3000, 100, 300, 200}, 1},              // off all: right of the second
        {{-500, 100, 300, 200}, 0},              // left of the first
        {{2000, 1500, 300, 200}, 1},             // below, under the second
        {{1500, 500, 0, 0}, 1},                  // no size: the one it lies in
        {{-100000, -100000, 300000, 300000}, 0}, // covers both alike
    };
    expect_choices(SIDE_BY_SIDE, SIDE_BY_SIDE_COUNT, cases, (int32_t)(sizeof(cases) / sizeof(cases[0])));
}

TEST(MonitorChoice, AroundAPrimaryWithANegativeOriginAndStacked)
{
    static const Case cases[] = {
        {{-1000, 200, 300, 200}, 1},
        {{-100, 500, 300, 200}, 0},  // 100 left of the seam, 200 right
        {{-200, 500, 300, 200}, 1},  // 200 left, 100 right
        {{100, -150, 300, 200}, 2},  // 150 above the seam, 50 below
        {{100, -50, 300, 200}, 0},   // 50 above, 150 below
        {{-1000, -500, 300, 200}, 1}, // off all, up and left: straight above the left one
        {{-1000, 1300, 300, 200}, 1}, // below the left one, 700 left of the primary
        {{2000, -500, 300, 200}, 2},  // 80 right of the upper one, 300 above the primary
        {{5000, 100, 300, 200}, 0},
    };
    expect_choices(AROUND_PRIMARY, AROUND_PRIMARY_COUNT, cases, (int32_t)(sizeof(cases) / sizeof(cases[0])));
}

TEST(MonitorChoice, AnEmptyTableHasNone)
{
    EXPECT_EQ(os_monitor_for_rect(nullptr, 0, Rect{0, 0, 300, 200}), nullptr);
}
