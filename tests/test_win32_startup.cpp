// Start-up facts gathered from the real system.
#include <windows.h>

#include "platform/os_window.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>
#include <string.h>
#include <string>

// Overlapping matches count too, as the search resumes one character past each hit: "aa" is found
// twice in "aaa".
static size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST(Startup, PathsNameThisExecutable)
{
    String command, folder, name;
    os_init_paths(&command, &folder, &name);
    ASSERT_NE(folder.data, nullptr);
    ASSERT_NE(name.data, nullptr);
    EXPECT_EQ(std::string(name.data), "win32_tests.exe");
    // The comparison above reads up to the first zero; this one checks that a zero also stands
    // just past the counted bytes.
    EXPECT_EQ(name.data[name.length], 0);
    // More than three characters rules out a bare drive root such as "C:/" and keeps the index
    // length - 1 below in range.
    ASSERT_GT(folder.length, 3);
    EXPECT_EQ(folder.data[folder.length - 1], '/');
    EXPECT_EQ(folder.data[folder.length], 0);
    EXPECT_EQ(strchr(folder.data, '\\'), nullptr) << folder.data;
    ASSERT_NE(command.data, nullptr);
    EXPECT_EQ(command.data[command.length], 0);
    // The guard keeps an empty command line from being read at index -1; the search for the
    // program's name below still fails for one.
    if (command.length > 0) {
        EXPECT_NE(command.data[command.length - 1], ' ');
    }
    EXPECT_NE(std::string(command.data).find("win32_tests"), std::string::npos) << command.data;
}

TEST(Startup, TimerFrequencyIsSetAndTheClockRuns)
{
    EXPECT_GT(os_init_timer(), 0u);
    EXPECT_EQ(timer_frequency, os_init_timer());
    int64_t a = os_ticks();
    os_sleep_milliseconds(5);
    // The bound is 1 ms short of the 5 ms asked for, since a sleep may end slightly early. There
    // is no upper bound, because a busy machine can oversleep.
    EXPECT_GE(os_ticks_to_microseconds(os_ticks() - a), 4000u);
}

// The virtual screen is one 1920 x 1080 display; the display mode there
// reports no refresh rate, which start-up repairs to 60 with one warning.
TEST(Startup, MonitorTableDescribesTheVirtualScreen)
{
    int32_t count = 0;
    Monitor *table = nullptr;
    StdoutCapture capture;
    os_enumerate_monitors(&count, &table);
    // Capture ends before the first assertion, so the log holds what the enumeration printed and
    // none of the test's own messages.
    std::string log = capture.finish();

    ASSERT_GE(count, 1);
    ASSERT_NE(table, nullptr);
    // Windows puts the primary monitor's corner at (0, 0), and SM_CXSCREEN and SM_CYSCREEN give
    // its size, so these checks also require the primary to come first in the table.
    const Monitor &first = table[0];
    EXPECT_EQ(first.bounds.x, 0);
    EXPECT_EQ(first.bounds.y, 0);
    EXPECT_EQ(first.bounds.width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(first.bounds.height, GetSystemMetrics(SM_CYSCREEN));
    // Windows uses the rates 0 and 1 for the hardware's default, so neither may be left in the
    // table.
    EXPECT_GE(first.refresh_rate, 2);
    EXPECT_TRUE(first.flags & MONITOR_PRIMARY);
    ASSERT_NE(first.name.data, nullptr);
    EXPECT_GT(first.name.length, 0);
    EXPECT_GT(first.inner_bounds.width, 0);
    EXPECT_LE(first.inner_bounds.width, first.bounds.width);

    size_t rate_warnings = count_of(log, "* WARNING * Failed to get monitor refresh rate. Defaulting to 60.\n");
    EXPECT_LE(rate_warnings, (size_t)count);
    if (rate_warnings > 0) {
        EXPECT_EQ(first.refresh_rate, 60);
    }
    EXPECT_EQ(count_of(log, "Failed to get monitor info"), 0u);
    EXPECT_EQ(count_of(log, "Failed to get monitor size"), 0u);
}

// Each set bit of an affinity mask is one logical processor: 1011 in binary gives 3.
static int32_t processors_in(DWORD_PTR mask)
{
    return __builtin_popcountll((unsigned long long)mask);
}

// Under Wine the process's mask is the Linux affinity it was started with.
TEST(Startup, ProcessorsAreThoseTheProcessMayRunOnAndMemoryIsTheSystems)
{
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_EQ(os_processor_count(), processors_in(process));
    EXPECT_GT(os_installed_memory() >> 20, 64u);
}

TEST(Startup, ProcessorCountFollowsANarrowedAffinity)
{
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    // A mask ANDed with its two's complement negation keeps only the lowest set bit. For 1100 in
    // binary, lowest is 0100, rest is 1000 and lowest_two is 1100. With a single processor rest is
    // 0, and lowest_two equals lowest.
    DWORD_PTR lowest = process & (~process + 1), rest = process & ~lowest;
    DWORD_PTR lowest_two = lowest | (rest & (~rest + 1));
    for (DWORD_PTR mask : {lowest, lowest_two, process}) {
        ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), mask)) << std::hex << mask;
        int32_t counted = os_processor_count();
        // The full mask is restored before the count is checked, so a mismatch cannot leave later
        // tests on fewer processors.
        SetProcessAffinityMask(GetCurrentProcess(), process);
        EXPECT_EQ(counted, processors_in(mask)) << std::hex << mask;
    }
}

// The loader reads the manifest from the program's resource 1 of type 24.
TEST(Startup, TheProgramsManifestDeclaresPerMonitorDpiAwarenessAndNothingElse)
{
    // Loaded as a data file, the program's resources can be read without running any of its code.
    HMODULE program = LoadLibraryExA(QUORREL_PROGRAM, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr) << QUORREL_PROGRAM;
    HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no RT_MANIFEST resource 1";
    HGLOBAL loaded = LoadResource(program, found);
    const char *bytes = loaded ? (const char *)LockResource(loaded) : nullptr;
    ASSERT_NE(bytes, nullptr);
    // The resource has no terminating zero, so its size is passed, and the copy is made before
    // FreeLibrary unmaps the bytes.
    std::string manifest(bytes, SizeofResource(program, found));
    FreeLibrary(program);

    EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                            "PerMonitorV2</dpiAwareness>"),
              std::string::npos)
        << manifest;
    // Systems that don't know the dpiAwareness element fall back to this older one, so both must
    // be present.
    EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">"
                            "true/pm</dpiAware>"),
              std::string::npos)
        << manifest;
    // No common-controls version, no compatibility section, no UAC level.
    for (const char *absent : {"<dependency", "<compatibility", "<trustInfo"})
        EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
}
