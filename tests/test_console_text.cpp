// The console's line and cursor rules.
#include "platform/os_services_internal.h"

#include <gtest/gtest.h>
#include <string>

TEST(ConsoleLine, StripsTheNewlineOfLongerLinesOnly)
{
    struct Case { const char *in, *out; };
    static const Case cases[] = {
        {"abc\n", "abc"},
        {"\n", "\n"}, // one byte long: kept
        {"abc", "abc"}, // cut at the capacity: nothing to strip
        {"", ""},
        {"a\n", "a"},
    };
    for (const Case &c : cases) {
        char buffer[16];
        snprintf(buffer, sizeof(buffer), "%s", c.in);
        os_strip_console_newline(buffer);
        EXPECT_EQ(std::string(buffer), c.out) << '"' << c.in << '"';
    }
}

TEST(ConsoleCursor, ColumnNeverGoesLeftOfZero)
{
    EXPECT_EQ(os_console_column_after(10, -1000), 0);
    EXPECT_EQ(os_console_column_after(10, -10), 0);
    EXPECT_EQ(os_console_column_after(10, 5), 15);
    EXPECT_EQ(os_console_column_after(0, -1), 0);
}
