// Heap, clock, calendar, sleeping and the raw standard-output write.
#include "platform/win32_internal.h"

void *os_alloc(uint32_t size)
{
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void *os_alloc_zeroed(uint32_t size)
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void *os_realloc(void *block, uint32_t size)
{
    // The system refuses to reallocate nothing; growing from nothing is an allocation.
    if (!block)
        return os_alloc(size);
    return HeapReAlloc(GetProcessHeap(), 0, block, size);
}

int32_t os_free(void *block)
{
    return HeapFree(GetProcessHeap(), 0, block) ? 1 : 0;
}

uint32_t os_heap_size(void *block)
{
    SIZE_T size = HeapSize(GetProcessHeap(), 0, block);
    return size == (SIZE_T)-1 ? 0 : (uint32_t)size;
}

int64_t os_ticks(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

static DateTime *date_time_from(const SYSTEMTIME &t, DateTime *out)
{
    out->year = t.wYear;
    out->month = (uint8_t)t.wMonth;
    out->day = (uint8_t)t.wDay;
    out->weekday = os_iso_weekday(t.wDayOfWeek);
    out->hour = (uint8_t)t.wHour;
    out->minute = (uint8_t)t.wMinute;
    out->second = (uint8_t)t.wSecond;
    out->microsecond = (uint32_t)t.wMilliseconds * 1000;
    return out;
}

DateTime *os_utc_time(DateTime *out)
{
    SYSTEMTIME t;
    GetSystemTime(&t);
    return date_time_from(t, out);
}

DateTime *os_local_time(DateTime *out)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return date_time_from(t, out);
}

// Alertable, so a queued completion routine ends the sleep early.
uint32_t os_sleep_milliseconds(int32_t milliseconds)
{
    // A negative count would read as an unsigned sleep of weeks.
    return SleepEx(milliseconds > 0 ? (DWORD)milliseconds : 0, TRUE);
}

int32_t os_write_stdout_bytes(const char *bytes, int64_t length)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!bytes || length <= 0 || !out || out == INVALID_HANDLE_VALUE)
        return 0;
    DWORD written = 0;
    // A GUI process without a console or redirection has no handle; the text is lost.
    return WriteFile(out, bytes, (DWORD)length, &written, nullptr) ? (int32_t)written : 0;
}
