// Start-up facts and the clock: the steps that do not depend on the system.
#include "platform/os_window_internal.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

// Tests start-up, clock, core-count and monitor helpers, mostly by running a table of plain inputs
// through one function and naming the failing input. Strings returned by the helpers are checked
// for content, length and the closing zero byte, then freed by the test that asked for them. The
// few tests that ask the live system for time, memory or processors can only check ranges. The
// tick test replaces the global timer frequency and restores it afterwards, since later clock
// readings share it.
static void expect_string(const String &s, const char *text)
{
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(s.length, (int64_t)strlen(text));
    EXPECT_EQ(std::string(s.data, (size_t)s.length), text);
    EXPECT_EQ(s.data[s.length], 0) << "a String is followed by a zero byte";
}

TEST(CommandLine, TrimsTrailingSpacesOnly)
{
    // Trimming stops at the first character from the end that is not a space: "prog.exe \t " loses
    // its last space and keeps the one before the tab. A line of spaces alone becomes an empty
    // String, not a null one.
    struct Case { const char *in, *out; };
    static const Case cases[] = {
        {"prog.exe   ", "prog.exe"},
        {"prog.exe\t", "prog.exe\t"},
        {"prog.exe \t ", "prog.exe \t"},
        {"\"C:\\a b\\q.exe\" x", "\"C:\\a b\\q.exe\" x"},
        {"   ", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        String s = os_trim_command_line(c.in);
        // Failures inside expect_string point at that helper's lines, so the trace tells which
        // case was running.
        SCOPED_TRACE(c.in);
        expect_string(s, c.out);
        os_free(s.data);
    }
}

TEST(ModulePath, SplitsAtTheLastSlash)
{
    // The folder keeps its slash, so folder followed by name gives the path again. A missing half
    // is an empty String with non-null data.
    struct Case { const char *path, *folder, *name; };
    static const Case cases[] = {
        {"C:/tools/v.exe", "C:/tools/", "v.exe"},
        {"C:/a/b/c/quorrel.exe", "C:/a/b/c/", "quorrel.exe"},
        {"v.exe", "", "v.exe"}, // no folder at all
        {"C:/", "C:/", ""},
    };
    for (const Case &c : cases) {
        String folder, name;
        os_split_module_path(c.path, &folder, &name);
        SCOPED_TRACE(c.path);
        expect_string(folder, c.folder);
        expect_string(name, c.name);
        os_free(folder.data);
        os_free(name.data);
    }
}

TEST(Clock, SleepRequestsTruncateToWholeMilliseconds)
{
    struct Case { uint32_t us, ms; };
    // The remainder is dropped, not rounded: 16666 us is 16 ms and 999 us is 0. The last case is
    // the largest 32-bit input.
    static const Case cases[] = {{0, 0}, {999, 0}, {1000, 1}, {16666, 16}, {66666, 66}, {4294967295u, 4294967}};
    for (const Case &c : cases)
        EXPECT_EQ(os_microseconds_to_milliseconds(c.us), c.ms) << c.us;
}

TEST(Clock, SystemDayNumbersBecomeIsoWeekdays)
{
    EXPECT_EQ(os_iso_weekday(0), 7) << "Sunday";
    for (uint32_t day = 1; day <= 6; day++)
        EXPECT_EQ(os_iso_weekday(day), day);
}

TEST(Clock, TicksConvertExactlyAtAnyFrequency)
{
    uint64_t saved = timer_frequency;
    struct Case { uint64_t frequency; int64_t ticks; uint64_t us; };
    // The result is ticks * 1000000 / frequency with the fraction dropped: 166660 ticks at 10 MHz
    // are 16666 us. The last case is the largest int64_t tick count.
    static const Case cases[] = {
        {10000000, 10000000, 1000000},
        {10000000, 166660, 16666},
        {3579545, 3579545, 1000000},
        {1000000, 123456789, 123456789},
        // Past the point where ticks * 1 000 000 overflows 64 bits (30 days at 10 MHz).
        {10000000, 25920000000000, 2592000000000},
        {3579545, 9223372036854775807, 2576688388288113658},
    };
    for (const Case &c : cases) {
        timer_frequency = c.frequency;
        EXPECT_EQ(os_ticks_to_microseconds(c.ticks), c.us) << c.frequency << " " << c.ticks;
    }
    timer_frequency = saved;
}

TEST(Clock, TimeAdvancesAndCalendarFieldsAreInRange)
{
    os_init_timer();
    uint64_t a = os_time_microseconds();
    os_sleep_milliseconds(2);
    uint64_t b = os_time_microseconds();
    // Asks for only half of the 2 ms slept, leaving room for a coarse timer, and sets no upper
    // limit because a busy machine may wake the thread late.
    EXPECT_GE(b - a, 1000u);

    DateTime t;
    EXPECT_EQ(os_local_time(&t), &t);
    EXPECT_GE(t.year, 2024);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.weekday, 1);
    EXPECT_LE(t.weekday, 7);
    // Calendar times carry whole milliseconds, so the microsecond field is a multiple of 1000.
    EXPECT_EQ(t.microsecond % 1000, 0u);
    EXPECT_EQ(os_utc_time(&t), &t);
    EXPECT_LE(t.hour, 23);
}

TEST(Heap, AllocatesZeroedGrowsAndFrees)
{
    uint8_t *block = (uint8_t *)os_alloc_zeroed(64);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(block[i], 0);
    // The heap may report more than was asked for, so this is a lower bound.
    EXPECT_GE(os_heap_size(block), 64u);
    // Marks the last byte of the old block, which a copy that stops short while growing would
    // lose.
    block[63] = 7;
    // Growing may move the block, so the old pointer is replaced and must not be used again.
    block = (uint8_t *)os_realloc(block, 4096);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[63], 7) << "contents kept";
    EXPECT_NE(os_free(block), 0);
}

TEST(SystemFacts, ProcessorsAndMemoryAreReported)
{
    EXPECT_GE(os_processor_count(), 1);
    // The floor is 64 MiB, written in bytes.
    EXPECT_GT(os_installed_memory(), (uint64_t)64 << 20);
}

TEST(ProcessorCount, CfsQuotasBecomeWholeCoresRoundedUp)
{
    struct Case { const char *quota, *period; int32_t cores; };
    // Any started core counts whole: 150000 / 100000 is 1.5, so 2. A zero, negative, empty or
    // non-integer field gives 0, meaning no quota. 400000000000 can be read and is capped at
    // INT32_MAX, while 9999999999999999999 does not fit in a signed 64-bit number and gives 0.
    static const Case cases[] = {
        {"100000\n", "100000\n", 1}, {"150000\n", "100000\n", 2}, {"200000", "100000", 2},
        {"1", "100000", 1}, {"250000", "50000", 5},
        {"400000000000", "1", INT32_MAX}, // more cores than a count can hold
        {"-1\n", "100000\n", 0},          // no quota
        {"0", "100000", 0}, {"100000", "0", 0}, {"", "100000", 0}, {"100000", "", 0},
        {"1.5", "1", 0}, {"15e4", "100000", 0}, {"9999999999999999999", "1", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(os_quota_cores(c.quota, c.period), c.cores) << c.quota << " / " << c.period;
}

TEST(ProcessorCount, CpuMaxLinesBecomeWholeCoresRoundedUp)
{
    struct Case { const char *line; int32_t cores; };
    // A line needs exactly two numbers, quota then period, though several spaces may part them. A
    // missing period or a third field makes the whole line count as no quota.
    static const Case cases[] = {
        {"150000 100000\n", 2}, {"50000 100000\n", 1}, {"100000 100000", 1}, {"250000  100000\n", 3},
        {"max 100000\n", 0}, {"150000\n", 0}, {"", 0}, {"-1 100000", 0}, {"150000 100000 7\n", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(os_cpu_max_cores(c.line), c.cores) << c.line;
}

// A job's rate is of every processor's time: 20 % of 15 processors is 3 cores.
TEST(ProcessorCount, JobRatesBecomeWholeCoresOfAllProcessors)
{
    struct Case { uint32_t rate; int32_t processors, cores; };
    // Rates are in hundredths of a percent, 10000 being all processors. 3333 of 3 processors is
    // 0.9999 cores, so 1, while 3334 is 1.0002, so 2.
    static const Case cases[] = {
        {2000, 15, 3}, {1250, 16, 2}, {3333, 3, 1}, {3334, 3, 2}, {1, 64, 1}, {10000, 8, 8}, {0, 8, 0}, {5000, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(os_rate_cores(c.rate, c.processors), c.cores) << c.rate << " of " << c.processors;
}

TEST(ProcessorCount, OnlyAQuotaBelowTheRunnableCoresLowersThem)
{
    struct Case { int32_t runnable, quota, cores; };
    // The smaller of the two wins, except that a quota of 0 means none and the result is at least
    // 1 even when no runnable cores are reported.
    static const Case cases[] = {
        {15, 0, 15}, {15, 2, 2}, {2, 4, 2}, {2, 2, 2}, {4, 1, 1}, {1, 0, 1}, {0, 0, 1}, {-3, 0, 1}, {0, 3, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(os_cores_within_quota(c.runnable, c.quota), c.cores) << c.runnable << " " << c.quota;
}

// Copies each folder into the vector passed as context, so the list does not depend on the
// caller's buffer after the call.
static void collect_folder(const char *folder, void *context)
{
    ((std::vector<std::string> *)context)->push_back(folder);
}

TEST(ProcessorCount, CgroupFoldersRunFromTheProcesssGroupUpToTheRoot)
{
    // This name alone is as long as the capacity, so no room is left for the root before it. The
    // case expects no folders, not a shortened path.
    std::string deep = "0::/" + std::string(OS_CGROUP_FOLDER_CAPACITY, 'x') + "\n";
    struct Case { const char *what, *text; std::vector<std::string> folders; };
    // Lines are taken in the order of the text, each climbing from its group to its root, so the
    // hybrid case lists the v1 folder before the v2 ones. Only a controller named exactly "cpu"
    // counts: "cpuset" and "cpuacct" alone give nothing.
    const Case cases[] = {
        {"v2", "0::/user.slice/session-3.scope\n", {"/r/user.slice/session-3.scope", "/r/user.slice", "/r"}},
        {"v2 at its root", "0::/\n", {"/r"}},
        {"v1 cpu with cpuacct", "4:cpuacct,cpu:/docker/abc\n", {"/r/cpu/docker/abc", "/r/cpu/docker", "/r/cpu"}},
        {"v1 without cpu", "5:memory:/x\n3:cpuset:/y\n2:cpuacct:/z\n", {}},
        {"hybrid", "9:name=systemd:/a\n1:cpu:/\n0::/b\n", {"/r/cpu", "/r/b", "/r"}},
        {"trailing slash, no last line break", "0::/a/", {"/r/a", "/r"}},
        {"not cgroup lines", "garbage\n1:cpu\n0::relative\n", {}},
        {"a folder too long", deep.c_str(), {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> folders;
        os_cgroup_cpu_folders(c.text, "/r", collect_folder, &folders);
        EXPECT_EQ(folders, c.folders) << c.what;
    }
}

// The rates a display mode reports: 0 and 1 stand for the hardware's
// default, and a failed query leaves 0. The virtual screen the Windows tests
// run on reports only one of these, so each is tried here.
TEST(MonitorRepair, RefreshRatesBelowTwoBecomeSixtyWithOneWarning)
{
    struct Case { int32_t reported, kept; bool warned; };
    static const Case cases[] = {
        {0, 60, true}, {1, 60, true}, {2, 2, false}, {59, 59, false}, {60, 60, false}, {144, 144, false},
    };
    for (const Case &c : cases) {
        // Starts as a non-null text, so the cases without a warning pass only if the function
        // itself writes nullptr.
        const char *warning = "not written";
        EXPECT_EQ(os_monitor_refresh_rate(c.reported, &warning), c.kept) << c.reported;
        if (c.warned) {
            ASSERT_NE(warning, nullptr) << c.reported;
            EXPECT_STREQ(warning, "* WARNING * Failed to get monitor refresh rate. Defaulting to 60.\n");
        } else {
            EXPECT_EQ(warning, nullptr) << c.reported;
        }
    }
}

// The work area the window is placed and moved in is the monitor less its
// taskbars: on a desktop whose taskbar takes part of the monitor, the two
// differ, and only the work area is right. The whole monitor stands in when
// the system gave no monitor information.
TEST(MonitorRepair, InnerBoundsAreTheWorkAreaNotTheWholeMonitor)
{
    struct Case { const char *layout; Rect bounds; bool info_read; Rect work, inner; };
    // A Rect holds a position and a size, not two corners: a taskbar 62 wide on the left moves x
    // to 62 and leaves 2560 - 62 = 2498 of width. In the last case the zeroed work area is ignored
    // because info_read is false.
    static const Case cases[] = {
        {"taskbar at the bottom", {0, 0, 1920, 1080}, true, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}},
        {"taskbar at the top", {0, 0, 1920, 1080}, true, {0, 40, 1920, 1040}, {0, 40, 1920, 1040}},
        {"taskbar on the left", {0, 0, 2560, 1440}, true, {62, 0, 2498, 1440}, {62, 0, 2498, 1440}},
        {"monitor left of the primary", {-1280, 0, 1280, 1024}, true, {-1280, 0, 1280, 984}, {-1280, 0, 1280, 984}},
        {"no taskbar", {1920, 0, 1920, 1080}, true, {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}},
        {"no monitor information", {0, 0, 1920, 1080}, false, {0, 0, 0, 0}, {0, 0, 1920, 1080}},
    };
    for (const Case &c : cases) {
        Rect inner = os_monitor_inner_bounds(c.bounds, c.info_read, c.work);
        EXPECT_EQ(inner.x, c.inner.x) << c.layout;
        EXPECT_EQ(inner.y, c.inner.y) << c.layout;
        EXPECT_EQ(inner.width, c.inner.width) << c.layout;
        EXPECT_EQ(inner.height, c.inner.height) << c.layout;
    }
}
