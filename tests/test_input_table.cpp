// The per-frame input table and the growable array behind its change lists.
#include "input/input_table.h"
#include "input/growable_array_internal.h"
#include "input/input_table_internal.h"

#include <gtest/gtest.h>

// Starts every test from a process that has not seen a frame yet.
class InputTable : public ::testing::Test {
protected:
    // The table and both change lists are globals shared by the whole process, so they are dropped
    // before a test as well as after it.
    void SetUp() override { forget_table(); }
    void TearDown() override { forget_table(); }

    // Ends with the null table that the events and input_begin_frame treat as "no frame yet".
    // Clearing the pointer also makes a second call harmless: TearDown followed by the next SetUp
    // would otherwise free the same storage twice.
    static void forget_table()
    {
        if (input_table) {
            os_free(input_table);
            os_free(button_changes.items);
            os_free(axis_changes.items);
        }
        input_table = nullptr;
        button_changes = GrowableArray{};
        axis_changes = GrowableArray{};
    }

    // Indexes the table with no check, so a test must have called input_begin_frame first and must
    // pass a code below INPUT_TABLE_SIZE.
    static const InputEntry &at(uint16_t code) { return input_table[code]; }
};

static const uint16_t KEY_A = 65;

TEST_F(InputTable, FirstFrameCreatesAnEmptyTable)
{
    input_begin_frame();
    ASSERT_NE(input_table, nullptr);
    EXPECT_EQ(button_changes.count, 0);
    EXPECT_EQ(button_changes.capacity, 32);
    EXPECT_EQ(axis_changes.count, 0);
    EXPECT_EQ(axis_changes.capacity, 64);
    for (int code = 0; code < INPUT_TABLE_SIZE; code++) {
        ASSERT_EQ(at(code).value, 0) << code;
        ASSERT_EQ(at(code).event_count, 0) << code;
        ASSERT_EQ(at(code).pressed | at(code).released | at(code).repeated, 0) << code;
    }
}

TEST_F(InputTable, PressAndReleaseInOneFrameAreBothSeenThenCleared)
{
    input_begin_frame();
    input_press(KEY_A, 0, 0, 1);
    // The release puts value back to 0 but leaves pressed set, so a click that starts and ends
    // between two frames still shows in the flags.
    input_release(KEY_A, 0, 0);
    EXPECT_TRUE(at(KEY_A).pressed);
    EXPECT_TRUE(at(KEY_A).released);
    EXPECT_FALSE(at(KEY_A).repeated);
    EXPECT_EQ(at(KEY_A).value, 0);
    EXPECT_EQ(at(KEY_A).event_count, 2);
    EXPECT_GE(at(KEY_A).release_time, at(KEY_A).press_time);
    // Entries start zeroed, and 0 >= 0 would satisfy the comparison above, so this is what shows
    // that a time was really written.
    EXPECT_GT(at(KEY_A).press_time, 0u);
    EXPECT_EQ(button_changes.count, 2);

    input_begin_frame();
    EXPECT_FALSE(at(KEY_A).pressed);
    EXPECT_FALSE(at(KEY_A).released);
    EXPECT_EQ(at(KEY_A).event_count, 0);
    EXPECT_EQ(button_changes.count, 0);
    EXPECT_EQ(button_changes.capacity, 32) << "storage is kept";
}

TEST_F(InputTable, PressWhileHeldIsARepeat)
{
    input_begin_frame();
    input_press(KEY_A, 0, 0, 1);
    // The new frame clears pressed but keeps value at 1. That held value is what makes the next
    // press count as a repeat.
    input_begin_frame();
    input_press(KEY_A, 0, 0, 1); // auto-repeat, or a second press with no release between
    EXPECT_FALSE(at(KEY_A).pressed);
    EXPECT_TRUE(at(KEY_A).repeated);
    EXPECT_EQ(at(KEY_A).value, 1);
}

TEST_F(InputTable, ReleaseWithoutPressSetsOnlyReleased)
{
    input_begin_frame();
    input_release(INPUT_MOUSE_LEFT, 12, 34);
    EXPECT_TRUE(at(INPUT_MOUSE_LEFT).released);
    EXPECT_FALSE(at(INPUT_MOUSE_LEFT).pressed);
    EXPECT_EQ(at(INPUT_MOUSE_LEFT).value, 0);
    EXPECT_EQ(at(INPUT_MOUSE_LEFT).end_position.x, 12);
    EXPECT_EQ(at(INPUT_MOUSE_LEFT).end_position.y, 34);
}

TEST_F(InputTable, ButtonPositionsRecordPressAndRelease)
{
    input_begin_frame();
    // For a button, position holds where it went down and end_position where it came up. Motion
    // uses the same two fields differently, as the next test shows.
    input_press(INPUT_MOUSE_LEFT, 10, 20, 1);
    input_release(INPUT_MOUSE_LEFT, 30, 40);
    EXPECT_EQ(at(INPUT_MOUSE_LEFT).position.x, 10);
    EXPECT_EQ(at(INPUT_MOUSE_LEFT).position.y, 20);
    EXPECT_EQ(at(INPUT_MOUSE_LEFT).end_position.x, 30);
    EXPECT_EQ(at(INPUT_MOUSE_LEFT).end_position.y, 40);
}

TEST_F(InputTable, MotionKeepsThisFramesStartAndThePreviousPosition)
{
    input_begin_frame();
    input_move(INPUT_MOUSE_MOVE, 100, 100);
    input_begin_frame();
    // Beginning a frame copies the last position into end_position, here 100, 100. The moves to
    // 105 and 110 then change only position and previous_position, so 110 - 100 gives the frame's
    // whole motion and 105 is the place one event earlier.
    EXPECT_EQ(at(INPUT_MOUSE_MOVE).end_position.x, 100) << "start of this frame";
    input_move(INPUT_MOUSE_MOVE, 105, 102);
    input_move(INPUT_MOUSE_MOVE, 110, 104);
    const InputEntry &p = at(INPUT_MOUSE_MOVE);
    EXPECT_TRUE(p.pressed);
    EXPECT_EQ(p.event_count, 2);
    EXPECT_EQ(p.position.x - p.end_position.x, 10) << "motion during this frame";
    EXPECT_EQ(p.position.y - p.end_position.y, 4);
    EXPECT_EQ(p.previous_position.x, 105);
    EXPECT_EQ(axis_changes.count, 2);
    EXPECT_EQ(button_changes.count, 0);
}

TEST_F(InputTable, WheelKeepsItsLastNotchesBetweenEvents)
{
    input_begin_frame();
    input_move(INPUT_MOUSE_WHEEL, 0, -1);
    input_begin_frame();
    EXPECT_FALSE(at(INPUT_MOUSE_WHEEL).pressed) << "a reader tells new wheel events by pressed";
    // The position outlives the frame that set it, so reading it without testing pressed would
    // count the same notch again every frame.
    EXPECT_EQ(at(INPUT_MOUSE_WHEEL).position.y, -1);
    input_begin_frame();
    EXPECT_EQ(at(INPUT_MOUSE_WHEEL).position.y, -1);
}

TEST_F(InputTable, ManyEventsForOneCodeAreListedEachAndClearedTogether)
{
    input_begin_frame();
    // 300 events outgrow both lists, which start at 32 and 64 entries, so this also covers growth
    // in the middle of a frame. Each event adds its own entry, even for a code already listed.
    for (int i = 0; i < 300; i++)
        input_press(KEY_A, 0, 0, 1);
    for (int i = 0; i < 300; i++)
        input_move(INPUT_MOUSE_MOVE, (float)i, 0);
    EXPECT_EQ(button_changes.count, 300);
    EXPECT_EQ(axis_changes.count, 300);
    // 300 - 256 = 44, so after many events in one frame the counter is no longer the true number.
    // The count of the change list is.
    EXPECT_EQ(at(KEY_A).event_count, (int8_t)300) << "wraps like a signed byte";
    EXPECT_LT(at(KEY_A).event_count, 127);
    for (int32_t i = 0; i < 300; i++)
        ASSERT_EQ(*(uint16_t *)array_get(&button_changes, i, sizeof(uint16_t)), KEY_A);

    input_begin_frame();
    EXPECT_EQ(at(KEY_A).event_count, 0);
    EXPECT_FALSE(at(KEY_A).pressed | at(KEY_A).repeated);
    EXPECT_EQ(at(INPUT_MOUSE_MOVE).event_count, 0);
    EXPECT_EQ(at(INPUT_MOUSE_MOVE).end_position.x, 299);
    EXPECT_EQ(button_changes.count, 0);
    EXPECT_GE(button_changes.capacity, 300);
}

TEST_F(InputTable, CodesBeyondTheTableAndEventsBeforeItAreIgnored)
{
    input_press(KEY_A, 0, 0, 1); // no table yet: dropped, nothing written
    EXPECT_EQ(input_table, nullptr);
    input_begin_frame();
    // 500 is the first code past the table and 65535 the largest a uint16_t can hold. Dropped
    // codes must stay out of the change lists too, hence the zero counts below.
    for (uint16_t code : {uint16_t(500), uint16_t(501), uint16_t(65535)}) {
        input_press(code, 1, 2, 1);
        input_release(code, 1, 2);
        input_move(code, 1, 2);
    }
    EXPECT_EQ(button_changes.count, 0);
    EXPECT_EQ(axis_changes.count, 0);
    InputEvent press = {1.0, 0, 0};
    input_on_event(499, EVENT_PRESS, &press);
    EXPECT_TRUE(at(499).pressed) << "the last code still fits";
}

TEST_F(InputTable, EventCallbackDispatchesByKind)
{
    input_begin_frame();
    InputEvent e = {1.0, 3, 4};
    input_on_event(INPUT_MOUSE_RIGHT, EVENT_PRESS, &e);
    EXPECT_TRUE(at(INPUT_MOUSE_RIGHT).pressed);
    EXPECT_EQ(at(INPUT_MOUSE_RIGHT).value, 1);
    // The button is still held here, so a repeat handled like a press would set repeated.
    input_on_event(INPUT_MOUSE_RIGHT, EVENT_REPEAT, &e); // pointer input never repeats: ignored
    EXPECT_FALSE(at(INPUT_MOUSE_RIGHT).repeated);
    input_on_event(INPUT_MOUSE_RIGHT, EVENT_RELEASE, &e);
    EXPECT_TRUE(at(INPUT_MOUSE_RIGHT).released);
    input_on_event(INPUT_MOUSE_MOVE, EVENT_MOVE, &e);
    EXPECT_EQ(at(INPUT_MOUSE_MOVE).position.x, 3);
    // A kind the callback does not know changes nothing: the count stays at 1 from the move before
    // it.
    input_on_event(INPUT_MOUSE_MOVE, 99, &e);
    EXPECT_EQ(at(INPUT_MOUSE_MOVE).event_count, 1);
}

TEST_F(InputTable, PointerRestsInsideOnlyWhereItWasRecorded)
{
    Window window = {};
    // The rectangle is left, top, width, height, so it spans x from 100 to 399 and y from 50 to
    // 249, with 400 and 250 already outside. The 99.5 case falls to 99 and is outside, where
    // rounding would have let it in.
    window.client_rect = Rect{100, 50, 300, 200};
    EXPECT_FALSE(input_pointer_resting(&window, 150, 60)) << "no table yet";
    input_begin_frame();

    struct Case { float x, y; bool inside; };
    static const Case cases[] = {
        {100, 50, true},   {399, 249, true},   {399.9f, 249.9f, true}, // truncated to 399, 249
        {400, 100, false}, {100, 250, false},  {99.5f, 60, false},     {150, 49, false},
    };
    for (const Case &c : cases) {
        // The same point is recorded first because a differing record gives false by itself. With
        // the two equal, only the rectangle decides.
        input_move(INPUT_MOUSE_MOVE, c.x, c.y);
        EXPECT_EQ(input_pointer_resting(&window, c.x, c.y), c.inside) << c.x << "," << c.y;
    }
}

TEST_F(InputTable, AStalePointerIsCorrectedAndNotResting)
{
    Window window = {};
    window.client_rect = Rect{0, 0, 300, 200};
    input_begin_frame();
    input_move(INPUT_MOUSE_MOVE, 150, 100);
    // Kept so that the checks below can show that the correction writes the position and nothing
    // else.
    int8_t events = at(INPUT_MOUSE_MOVE).event_count;
    int32_t listed = axis_changes.count;

    // The pointer left without a further move message: the system cursor is elsewhere.
    EXPECT_FALSE(input_pointer_resting(&window, 900, 700));
    EXPECT_EQ(at(INPUT_MOUSE_MOVE).position.x, 900);
    EXPECT_EQ(at(INPUT_MOUSE_MOVE).position.y, 700);
    EXPECT_EQ(at(INPUT_MOUSE_MOVE).event_count, events) << "a correction is not an event";
    EXPECT_EQ(axis_changes.count, listed);
    // The record now agrees with the point asked about, so this false comes from the rectangle and
    // not from a mismatch.
    EXPECT_FALSE(input_pointer_resting(&window, 900, 700)) << "now recorded outside";

    // Moved inside between messages: corrected now, resting from the next test on.
    input_move(INPUT_MOUSE_MOVE, 10, 10);
    // The test has a side effect: it finds 10, 10 recorded, stores 20, 20 and answers false. The
    // same call then finds them equal and answers true, so the order of these two lines matters.
    EXPECT_FALSE(input_pointer_resting(&window, 20, 20));
    EXPECT_TRUE(input_pointer_resting(&window, 20, 20));
}

TEST(GrowableArray, GrowsByDoublingThenBySteps)
{
    // A grown value of 0 means that growth is refused. The step is 0x800000 bytes divided by the
    // element size: for 2-byte elements 0x400000, so 0x800000 becomes 0xC00000 instead of
    // doubling.
    struct Case { int32_t capacity, count, element_size, grown; };
    static const Case cases[] = {
        {32, 32, 2, 64},
        {32, 100, 2, 128},               // doubles until it holds one more
        {0x200000, 0x200000, 2, 0x400000},
        {0x400000, 0x400000, 2, 0x800000}, // 8 MiB of codes: now steps of 0x400000 codes
        {0x800000, 0x800000, 2, 0xC00000},
        {16, 16, 36, 32},
        {0x10000, 0x10000, 256, 0x18000}, // past 0x7FFFFF bytes: + 0x800000 / 256
        {0x1000000, 0x1000000, 256, 0},   // 4 GiB + 2 MiB: past the heap's sizes
    };
    for (const Case &c : cases)
        EXPECT_EQ(array_grown_capacity(c.capacity, c.count, c.element_size), c.grown)
            << c.capacity << " x " << c.element_size;
}

TEST(GrowableArray, KeepsEveryElementInOrderAcrossGrowth)
{
    GrowableArray a;
    ASSERT_TRUE(array_create(&a, 4, sizeof(uint32_t)));
    for (uint32_t i = 0; i < 1000; i++)
        ASSERT_TRUE(array_push(&a, &i, sizeof(i)));
    EXPECT_EQ(a.count, 1000);
    // Eight doublings from 4 give 1024, the first capacity that holds 1000.
    EXPECT_EQ(a.capacity, 1024);
    for (int32_t i = 0; i < 1000; i++)
        ASSERT_EQ(*(uint32_t *)array_get(&a, i, sizeof(uint32_t)), (uint32_t)i);
    EXPECT_EQ(array_get(&a, -1, sizeof(uint32_t)), nullptr);
    // Index 1000 lies inside the 1024 allocated elements, so the limit checked is count and not
    // capacity.
    EXPECT_EQ(array_get(&a, 1000, sizeof(uint32_t)), nullptr);
    // The array does not free its own storage; whoever created it releases items.
    os_free(a.items);
}

TEST(GrowableArray, RefusesWhatItCannotHold)
{
    GrowableArray a;
    // A capacity of 0 could never grow by doubling. The refusal leaves items null, which is the
    // state the push below relies on to fail.
    EXPECT_FALSE(array_create(&a, 0, 4));
    EXPECT_EQ(a.items, nullptr);
    uint32_t v = 1;
    EXPECT_FALSE(array_push(&a, &v, sizeof(v))) << "an array that was never made takes nothing";
    EXPECT_EQ(a.count, 0);
    // 0x40000000 * 8 is 2 to the power 33, which would wrap to 0 in 32 bits, so the size has to be
    // worked out in a wider type to be refused.
    EXPECT_FALSE(array_create(&a, 0x40000000, 8)) << "8 GiB";
}
