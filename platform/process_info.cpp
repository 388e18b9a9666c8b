// The process facts, and the system-independent steps of start-up and the
// clock, shared by the Win32 and POSIX builds so that both behave the same
// and can be tested.
#include "platform/os_window_internal.h"

#include <string.h>

// Each system's start-up fills these; nothing writes them afterwards.
uint64_t timer_frequency;
String command_line;
String exe_dir;
String exe_name;
int32_t cpu_cores;
uint64_t memory_bytes;
Monitor *monitors;
int32_t monitor_count;
Monitor *main_monitor;

static String string_copy(const char *bytes, int64_t length)
{
    String result = {0, nullptr};
    char *block = (char *)os_alloc((uint32_t)length + 1);
    if (!block)
        return result;
    memcpy(block, bytes, (size_t)length);
    block[length] = 0;
    result.length = length;
    result.data = block;
    return result;
}

// Only spaces are trimmed: a trailing tab is part of the command line.
String os_trim_command_line(const char *text)
{
    int64_t length = text ? (int64_t)strlen(text) : 0;
    while (length > 0 && text[length - 1] == ' ')
        length--;
    return string_copy(text ? text : "", length);
}

void os_split_module_path(const char *utf8_path, String *folder, String *file_name)
{
    int64_t total = (int64_t)strlen(utf8_path);
    int64_t slash = total - 1;
    while (slash >= 0 && utf8_path[slash] != '/')
        slash--;
    // Without any "/" the whole path is the file name and the folder is empty.
    *folder = string_copy(utf8_path, slash + 1);
    *file_name = string_copy(utf8_path + slash + 1, total - slash - 1);
}

int32_t os_monitor_refresh_rate(int32_t reported, const char **warning)
{
    if (reported >= 2) {
        *warning = nullptr;
        return reported;
    }
    *warning = "* WARNING * Failed to get monitor refresh rate. Defaulting to 60.\n";
    return OS_MONITOR_DEFAULT_RATE;
}

// The whole monitor stands in only when the system would not say what its
// taskbars leave free.
Rect os_monitor_inner_bounds(Rect bounds, bool info_read, Rect work_area)
{
    return info_read ? work_area : bounds;
}

// Splitting the division keeps the result exact where ticks * 1 000 000
// would overflow 64 bits (a counter at 10 MHz does after about 21 days).
uint64_t os_ticks_to_microseconds(int64_t ticks)
{
    uint64_t t = (uint64_t)ticks;
    uint64_t f = timer_frequency ? timer_frequency : 1;
    return (t / f) * 1000000u + (t % f) * 1000000u / f;
}

uint64_t os_time_microseconds(void)
{
    return os_ticks_to_microseconds(os_ticks());
}

uint32_t os_microseconds_to_milliseconds(uint32_t microseconds)
{
    return microseconds / 1000;
}

uint8_t os_iso_weekday(uint32_t system_day)
{
    return system_day == 0 ? 7 : (uint8_t)system_day;
}

uint32_t os_sleep_microseconds(uint32_t microseconds)
{
    return os_sleep_milliseconds((int32_t)os_microseconds_to_milliseconds(microseconds));
}

uint32_t os_sleep_seconds(int32_t seconds)
{
    return os_sleep_milliseconds(seconds * 1000);
}
