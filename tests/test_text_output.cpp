// Formatted output reaches standard output whole and in order.
#include "platform/os_window_internal.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>
#include <string>

TEST(Print, FormatsWithTheProgramsFormatLanguage)
{
    StdoutCapture capture;
    os_print("---------- %s ----------\n", "Start");
    os_print("Memory: %lli GB\n", (long long)((uint64_t)24 << 30 >> 30));
    os_print("Monitor %i = %ihz, Size %ix%i\n", 0, 60, 1920, 1080);
    EXPECT_EQ(capture.finish(), "---------- Start ----------\nMemory: 24 GB\nMonitor 0 = 60hz, Size 1920x1080\n");
}

TEST(Print, LongTextIsNotTruncated)
{
    // Past any fixed buffer, and past what a stack reservation could hold safely.
    for (size_t length : {size_t(4095), size_t(70000), size_t(3) << 20}) {
        std::string text(length, 'x');
        for (size_t i = 0; i < length; i += 1000)
            text[i] = (char)('a' + (i / 1000) % 26);
        StdoutCapture capture;
        os_print("<%s>", text.c_str());
        EXPECT_EQ(capture.finish(), "<" + text + ">") << length;
    }
}

TEST(Print, InterleavesInOrderWithTheCRuntime)
{
    StdoutCapture capture;
    os_print("one\n");
    printf("* WARNING * two\n");
    os_print("three\n");
    String four = {5, (char *)"four\n"};
    os_write_stdout(four);
    EXPECT_EQ(capture.finish(), "one\n* WARNING * two\nthree\nfour\n");
}

TEST(Print, EmptyTextWritesNothing)
{
    StdoutCapture capture;
    os_print("%s", "");
    String empty = {0, nullptr};
    EXPECT_EQ(os_write_stdout(empty), 0);
    EXPECT_EQ(capture.finish(), "");
}

// A text of `length` bytes in which a lost, doubled or shifted byte shows.
static std::string varied_text(size_t length)
{
    std::string text(length, ' ');
    for (size_t i = 0; i < length; i++)
        text[i] = (char)('!' + (i * 7 + i / 94) % 94);
    return text;
}

static int32_t print_through(char *stack, int32_t capacity, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t result = os_print_through(stack, capacity, format, args);
    va_end(args);
    return result;
}

// The formatter writes its terminating zero itself, where no sanitizer sees
// the write: the buffer os_print keeps on its stack is handed in here with
// guard bytes on both sides, so a byte written outside it stays visible on
// every build. A text fits with its zero up to capacity - 1 bytes; longer
// texts leave the buffer untouched and are formatted on the heap.
TEST(Print, TextsAroundTheStackBufferComeOutWholeAndStayInside)
{
    const int32_t capacity = OS_PRINT_STACK_LIMIT;
    const size_t GUARD = 64;           // bytes each side of the buffer
    const char UNTOUCHED = (char)0xA5; // what the guards and unused bytes hold
    const size_t lengths[] = {(size_t)capacity - 2, (size_t)capacity - 1, (size_t)capacity, (size_t)capacity + 1,
                              (size_t)1 << 20};
    for (size_t length : lengths) {
        std::string text = varied_text(length);
        std::vector<char> space(GUARD + (size_t)capacity + GUARD, UNTOUCHED);
        char *stack = space.data() + GUARD;

        StdoutCapture capture;
        int32_t written = print_through(stack, capacity, "%s", text.c_str());
        std::string out = capture.finish();

        SCOPED_TRACE(length);
        EXPECT_EQ(written, (int32_t)length);
        EXPECT_EQ(out.size(), length);
        EXPECT_TRUE(out == text) << "the output differs from the text";
        for (size_t i = 0; i < GUARD; i++) {
            ASSERT_EQ(space[i], UNTOUCHED) << "written before the buffer, at " << i;
            ASSERT_EQ(space[GUARD + (size_t)capacity + i], UNTOUCHED) << "written past the buffer, at " << i;
        }
        bool fits = length + 1 <= (size_t)capacity;
        size_t used = fits ? length + 1 : 0;
        if (fits) {
            EXPECT_TRUE(std::string(stack, length) == text) << "formatted in place";
            EXPECT_EQ(stack[length], 0);
        }
        for (size_t i = used; i < (size_t)capacity; i++)
            ASSERT_EQ(stack[i], UNTOUCHED)
                << "buffer byte " << i << " of a text " << (fits ? "that fits" : "on the heap");
    }
}

TEST(Print, TextsAroundTheStackLimitComeOutWhole)
{
    const size_t limit = (size_t)OS_PRINT_STACK_LIMIT;
    for (size_t length : {limit - 2, limit - 1, limit, limit + 1, (size_t)1 << 20}) {
        std::string text = varied_text(length);
        StdoutCapture capture;
        EXPECT_EQ(os_print("%s", text.c_str()), (int32_t)length) << length;
        std::string out = capture.finish();
        EXPECT_EQ(out.size(), length);
        EXPECT_TRUE(out == text) << length;
    }
}
