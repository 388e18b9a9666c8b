// The cores the native build counts: the CPUs the thread may run on, fewer
// when a cgroup's CPU quota allows fewer, as tools/cores.sh counts them.
#include "platform/os_window_internal.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>

#include <string>
#include <vector>

// Checks the core count in two ways. Quota lookup runs against small cgroup trees written to a
// temporary folder, so the cases do not depend on the groups of the machine running them. The
// count for the running thread is compared with what the shell script prints for a child of that
// thread. That second test narrows the thread's own affinity, so it must put the old mask back
// before it goes on.
struct CgroupFile {
    const char *path, *text;
};

// A cgroup tree of `files` under a fresh folder; the folder's path, or "" when it cannot be made.
static std::string make_tree(TempFolder *temp, const std::vector<CgroupFile> &files)
{
    if (!temp->make("quorrel_cgroup"))
        return "";
    for (const CgroupFile &f : files) {
        std::string path = f.path;
        // Each slash ends one parent folder, made outermost first: "cpu/k/cpu.cfs_quota_us" makes
        // "cpu", then "cpu/k". Files of one group ask for the same folders again, so the result is
        // not looked at.
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            os_create_directory(test_text(temp->file(path.substr(0, slash))));
        temp->put(path, f.text);
    }
    return temp->path;
}

TEST(ProcessorCount, TheSmallestQuotaOfTheGroupsAboveTheProcessIsRead)
{
    struct Case { const char *what, *groups; std::vector<CgroupFile> files; int32_t cores; };
    // Expected cores are quota over period rounded up, the smallest winning: 250000 / 100000 is
    // 2.5, so 3, but 50000 / 100000 beside it gives 1. A result of 0 means no quota applies. Where
    // a group has a cpu.max, even one saying "max", its cfs files are not consulted.
    const Case cases[] = {
        {"v2, a quota on a parent", "0::/a/b\n",
         {{"cpu.max", "max 100000\n"}, {"a/cpu.max", "250000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}}, 3},
        {"v2, the smaller of two", "0::/a/b\n", {{"a/cpu.max", "250000 100000\n"}, {"a/b/cpu.max", "50000 100000\n"}},
         1},
        {"v1", "4:cpu,cpuacct:/k\n",
         {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"},
          {"cpu/k/cpu.cfs_quota_us", "150000\n"}, {"cpu/k/cpu.cfs_period_us", "100000\n"}}, 2},
        {"v1 and v2, the smaller", "4:cpu:/k\n0::/a\n",
         {{"a/cpu.max", "700000 100000\n"}, {"cpu/k/cpu.cfs_quota_us", "400000\n"},
          {"cpu/k/cpu.cfs_period_us", "100000\n"}}, 4},
        {"cpu.max before the cfs files", "0::/a\n",
         {{"a/cpu.max", "max 100000\n"}, {"a/cpu.cfs_quota_us", "100000\n"}, {"a/cpu.cfs_period_us", "100000\n"}}, 0},
        {"a quota without its period", "4:cpu:/k\n", {{"cpu/k/cpu.cfs_quota_us", "100000\n"}}, 0},
        {"a group of another controller", "5:memory:/m\n", {{"cpu/m/cpu.cfs_quota_us", "100000\n"},
                                                            {"cpu/m/cpu.cfs_period_us", "100000\n"}}, 0},
        {"no files at all", "0::/a\n4:cpu:/k\n", {}, 0},
    };
    for (const Case &c : cases) {
        TempFolder temp;
        std::string root = make_tree(&temp, c.files);
        ASSERT_FALSE(root.empty()) << c.what;
        EXPECT_EQ(os_cgroup_quota_cores(c.groups, root.c_str()), c.cores) << c.what;
        temp.remove();
    }
}

// What tools/cores.sh counts for a shell started from this thread, which inherits its affinity.
static int32_t script_core_count(void)
{
    // popen runs its command through sh, so bash is started by name for `source`. If sourcing
    // fails, core_count does not run, no number is read and the result is -1.
    FILE *shell = popen("bash -c 'source \"" QUORREL_SOURCE_DIR "/tools/cores.sh\" && core_count'", "r");
    if (!shell)
        return -1;
    int count = -1;
    if (fscanf(shell, "%d", &count) != 1)
        count = -1;
    pclose(shell);
    return count;
}

TEST(ProcessorCount, FollowsTheThreadsAffinityAsToolsCoresShDoes)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &allowed))
            cpus.push_back(cpu);
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(os_processor_count(), script_core_count()) << "all " << cpus.size() << " CPUs allowed";
    EXPECT_LE(os_processor_count(), (int32_t)cpus.size());

    for (size_t narrowed : {(size_t)1, (size_t)2}) {
        if (narrowed > cpus.size())
            break;
        cpu_set_t some;
        CPU_ZERO(&some);
        // CPUs are picked from the allowed list, as its numbers need not start at 0: with 4 and 5
        // allowed, narrowing to one keeps CPU 4.
        for (size_t i = 0; i < narrowed; i++)
            CPU_SET(cpus[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
        // Both counts are taken while the mask is narrow, and the mask is restored before they are
        // compared.
        int32_t counted = os_processor_count(), script = script_core_count();
        ASSERT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
        EXPECT_EQ(counted, script) << narrowed << " CPUs allowed";
        EXPECT_GE(counted, 1);
        EXPECT_LE(counted, (int32_t)narrowed);
    }
}
