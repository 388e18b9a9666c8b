// The chrome's button table and its layout against the client size.
#include "viewer/chrome_buttons.h"
#include "viewer/main_loop.h"
#include "viewer/view_state.h"

#include <gtest/gtest.h>

// Checks where the chrome puts its buttons for several client sizes. The fixture points the global
// main_window at a plain Window, builds the button table, and clears both globals afterwards so
// that nothing leaks into the next test. A test sets a size through resize, which runs the layout
// again, and compares the rectangles with worked numbers. These are relative to the client area,
// so its origin of (100, 100) shows in none of them.
class ChromeLayout : public ::testing::Test {
protected:
    Window window = {};

    void SetUp() override
    {
        window.client_rect = Rect{100, 100, 300, 200};
        // Set before the build: the first test expects a finished 300 x 200 layout without calling
        // resize.
        main_window = &window;
        chrome_build_buttons();
    }
    void TearDown() override
    {
        os_free(buttons.items);
        // Drops the freed pointer and the old count, so the next SetUp starts from an empty array.
        buttons = GrowableArray{};
        main_window = nullptr;
    }
    void resize(int32_t w, int32_t h)
    {
        window.client_rect.width = w;
        window.client_rect.height = h;
        chrome_layout();
    }
};

struct Laid {
    uint8_t kind;
    float x, y, w, h;
};

static void expect_layout(const Laid (&expected)[CHROME_BUTTONS], const char *size)
{
    // Stops here on a wrong count, before the loop asks for buttons that do not exist.
    ASSERT_EQ(buttons.count, CHROME_BUTTONS);
    for (int32_t i = 0; i < CHROME_BUTTONS; i++) {
        const Button &b = *chrome_button(i);
        const Laid &e = expected[i];
        EXPECT_EQ(b.kind, e.kind) << size << " #" << i;
        EXPECT_EQ(b.rect.x, e.x) << size << " kind " << (int)e.kind;
        EXPECT_EQ(b.rect.y, e.y) << size << " kind " << (int)e.kind;
        EXPECT_EQ(b.rect.width, e.w) << size << " kind " << (int)e.kind;
        EXPECT_EQ(b.rect.height, e.h) << size << " kind " << (int)e.kind;
    }
}

TEST_F(ChromeLayout, StartsWithTheTableInHitTestingOrder)
{
    // The view is 4 pixels smaller than the client area each way.
    EXPECT_EQ(view_width, 296);
    EXPECT_EQ(view_height, 196);
    EXPECT_EQ(buttons.capacity, 16);
    // Corners come first and edges last because they overlap: (5, 5) lies in 13, 9 and 11, and the
    // first match must be the corner. The drag bar takes what the top row leaves, 38 to 230.
    static const Laid at_300x200[CHROME_BUTTONS] = {
        {13, 0, 0, 12, 12},    {14, 288, 0, 12, 12},  {15, 0, 188, 12, 12},  {16, 288, 188, 12, 12},
        {4, 6, 6, 32, 32},     {3, 230, 6, 32, 32},   {1, 262, 6, 32, 32},   {2, 38, 6, 192, 32},
        {6, 6, 162, 32, 32},   {5, 262, 162, 32, 32}, {7, 38, 162, 32, 32},  {8, 70, 162, 32, 32},
        {9, 0, 0, 6, 200},     {10, 294, 0, 6, 200},  {11, 0, 0, 300, 6},    {12, 0, 194, 300, 6},
    };
    expect_layout(at_300x200, "300x200");
    for (int32_t i = 0; i < CHROME_BUTTONS; i++) {
        const Button &b = *chrome_button(i);
        bool in_strip = b.kind == BUTTON_MOVE || b.kind == BUTTON_CLOSE || b.kind == BUTTON_MINIMIZE ||
                        b.kind == BUTTON_COLLAPSE;
        EXPECT_EQ((b.flags & BUTTON_IN_STRIP) != 0, in_strip) << (int)b.kind;
    }
}

TEST_F(ChromeLayout, FollowsTheClientSize)
{
    resize(500, 300);
    static const Laid at_500x300[CHROME_BUTTONS] = {
        {13, 0, 0, 12, 12},    {14, 488, 0, 12, 12},  {15, 0, 288, 12, 12},  {16, 488, 288, 12, 12},
        {4, 6, 6, 32, 32},     {3, 430, 6, 32, 32},   {1, 462, 6, 32, 32},   {2, 38, 6, 392, 32},
        {6, 6, 262, 32, 32},   {5, 462, 262, 32, 32}, {7, 38, 262, 32, 32},  {8, 70, 262, 32, 32},
        {9, 0, 0, 6, 300},     {10, 494, 0, 6, 300},  {11, 0, 0, 500, 6},    {12, 0, 294, 500, 6},
    };
    expect_layout(at_500x300, "500x300");

    // The smallest window: the drag bar still spans 38 to 70.
    resize(140, 108);
    // The argument is a position in the table, not a kind: position 7 holds kind 2.
    const Button &bar = *chrome_button(7);
    EXPECT_EQ(bar.rect.x, 38);
    EXPECT_EQ(bar.rect.x + bar.rect.width, 70);
    // 140 - 6 - 32 = 102, and likewise 108 - 6 - 32 = 70 for the bottom row.
    EXPECT_EQ(chrome_button(6)->rect.x, 102) << "close";
    EXPECT_EQ(chrome_button(9)->rect.y, 70) << "fit window";

    // Collapsed to the 44-pixel strip: the bottom row lands in the strip's row.
    resize(300, 44);
    // 44 - 6 - 32 = 6, the top row's own y, so position 8 now lies under position 4, which is
    // earlier in the table.
    EXPECT_EQ(chrome_button(8)->rect.y, 6) << "fit picture";
    EXPECT_EQ(chrome_button(13)->rect.height, 44) << "right edge";
    EXPECT_EQ(chrome_button(4)->spec.width, 32) << "spec never changes";
}
