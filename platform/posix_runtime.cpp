// The services portable code needs, for the native build on POSIX systems:
// the processor count, heap, clock, calendar, sleeping and the raw
// standard-output write.
#include "platform/os_window_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// The clock counts microseconds, so ticks * 1 000 000 stays exact for
// centuries of uptime.
static const uint64_t POSIX_TICKS_PER_SECOND = 1000000;

uint64_t os_init_timer(void)
{
    timer_frequency = POSIX_TICKS_PER_SECOND;
    return timer_frequency;
}

// The native build has no start-up sequence of its own: its programs (the
// tests, the benchmarks) find the clock ready as they are loaded, before any
// other initialiser could read it.
__attribute__((constructor(101))) static void posix_start_clock(void)
{
    os_init_timer();
}

// The CPUs the calling thread may be scheduled on, as nproc counts them: a
// set too small for the system's CPU numbers is refused, so it grows.
static int32_t schedulable_cpus(void)
{
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t *set = CPU_ALLOC(cpus);
        if (!set)
            break;
        size_t size = CPU_ALLOC_SIZE(cpus);
        int result = sched_getaffinity(0, size, set);
        int refusal = errno;
        int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (count > 0)
            return count;
        if (result == 0 || refusal != EINVAL)
            break;
    }
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? (int32_t)count : 1;
}

// The start of a small file, zero-terminated, with no partial last line
// when it does not all fit; false when it cannot be opened or read.
static bool read_small_file(const char *path, char *text, int32_t capacity)
{
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    ssize_t length = 0, n;
    while (length < capacity - 1 && (n = read(descriptor, text + length, (size_t)(capacity - 1 - length))) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        length += n;
    }
    close(descriptor);
    text[length] = 0;
    char *last = length == capacity - 1 ? strrchr(text, '\n') : nullptr;
    if (last)
        last[1] = 0;
    return length > 0;
}

// The file `name` of `folder` into `text`; false when it cannot be read.
static bool read_cgroup_file(const char *folder, const char *name, char *text, int32_t capacity)
{
    char path[OS_CGROUP_FOLDER_CAPACITY + 32];
    size_t folder_length = strlen(folder), name_length = strlen(name);
    if (folder_length + name_length + 2 > sizeof(path))
        return false;
    memcpy(path, folder, folder_length);
    path[folder_length] = '/';
    memcpy(path + folder_length + 1, name, name_length + 1);
    return read_small_file(path, text, capacity);
}

// cpu.max where the folder has one (v2), else the cfs pair (v1).
static void take_folder_quota(const char *folder, void *context)
{
    int32_t *smallest = (int32_t *)context;
    char quota[64], period[64];
    int32_t cores = 0;
    if (read_cgroup_file(folder, "cpu.max", quota, sizeof(quota)))
        cores = os_cpu_max_cores(quota);
    else if (read_cgroup_file(folder, "cpu.cfs_quota_us", quota, sizeof(quota)) &&
             read_cgroup_file(folder, "cpu.cfs_period_us", period, sizeof(period)))
        cores = os_quota_cores(quota, period);
    if (cores >= 1 && (*smallest == 0 || cores < *smallest))
        *smallest = cores;
}

int32_t os_cgroup_quota_cores(const char *text, const char *root)
{
    int32_t smallest = 0;
    os_cgroup_cpu_folders(text, root, take_folder_quota, &smallest);
    return smallest;
}

int32_t os_processor_count(void)
{
    char groups[8192];
    int32_t quota = 0;
    if (read_small_file("/proc/self/cgroup", groups, sizeof(groups)))
        quota = os_cgroup_quota_cores(groups, "/sys/fs/cgroup");
    return os_cores_within_quota(schedulable_cpus(), quota);
}

uint64_t os_installed_memory(void)
{
    long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0 ? (uint64_t)pages * (uint64_t)page_size : 0;
}

void *os_alloc(uint32_t size)
{
    return malloc(size ? size : 1);
}

void *os_alloc_zeroed(uint32_t size)
{
    return calloc(1, size ? size : 1);
}

void *os_realloc(void *block, uint32_t size)
{
    return realloc(block, size ? size : 1);
}

int32_t os_free(void *block)
{
    free(block);
    return 1;
}

uint32_t os_heap_size(void *block)
{
    return block ? (uint32_t)malloc_usable_size(block) : 0;
}

int64_t os_ticks(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

static DateTime *date_time_from(const struct tm &t, long microseconds, DateTime *out)
{
    out->year = (uint16_t)(t.tm_year + 1900);
    out->month = (uint8_t)(t.tm_mon + 1);
    out->day = (uint8_t)t.tm_mday;
    out->weekday = os_iso_weekday((uint32_t)t.tm_wday);
    out->hour = (uint8_t)t.tm_hour;
    out->minute = (uint8_t)t.tm_min;
    out->second = (uint8_t)t.tm_sec;
    out->microsecond = (uint32_t)(microseconds / 1000) * 1000; // milliseconds, as on Windows
    return out;
}

DateTime *os_utc_time(DateTime *out)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm t;
    gmtime_r(&now.tv_sec, &t);
    return date_time_from(t, now.tv_usec, out);
}

DateTime *os_local_time(DateTime *out)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm t;
    localtime_r(&now.tv_sec, &t);
    return date_time_from(t, now.tv_usec, out);
}

uint32_t os_sleep_milliseconds(int32_t milliseconds)
{
    if (milliseconds <= 0)
        return 0;
    struct timespec wait = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000};
    // A signal ends the sleep early, as a queued completion routine does on Windows.
    return nanosleep(&wait, nullptr) == 0 ? 0 : 1;
}

int32_t os_write_stdout_bytes(const char *bytes, int64_t length)
{
    if (!bytes || length <= 0)
        return 0;
    int64_t done = 0;
    // A pipe may take a large text in parts; the text still leaves in order.
    while (done < length) {
        ssize_t n = write(1, bytes + done, (size_t)(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return (int32_t)done;
}
