// The services portable code needs, for the native build on POSIX systems:
// heap, clock, calendar, sleeping and the raw standard-output write.
#include "platform/os_window_internal.h"

#include <errno.h>
#include <malloc.h>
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

int32_t os_processor_count(void)
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? (int32_t)count : 1;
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
