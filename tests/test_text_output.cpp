// Formatted output reaches standard output whole and in order.
#include "platform/os_window.h"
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
