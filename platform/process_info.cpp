// The process facts, and the system-independent steps of start-up and the
// clock, shared by the Win32 and POSIX builds so that both behave the same
// and can be tested.
#include "platform/os_window_internal.h"

#include <stdint.h>
#include <string.h>

// Each system's start-up fills these; nothing writes them afterwards but
// the monitors, which the Windows window procedure refills.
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

static bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The whole number the bytes from `at` to `end` spell, blanks around it
// allowed; -1 when they spell none, or one too long to add up safely.
static int64_t whole_number(const char *at, const char *end)
{
    while (at < end && is_blank(*at))
        at++;
    while (end > at && is_blank(end[-1]))
        end--;
    if (at == end || end - at > 18)
        return -1;
    int64_t value = 0;
    for (; at < end; at++) {
        if (*at < '0' || *at > '9')
            return -1;
        value = value * 10 + (*at - '0');
    }
    return value;
}

static int32_t cores_rounded_up(int64_t quota, int64_t period)
{
    if (quota < 1 || period < 1)
        return 0;
    int64_t cores = quota / period + (quota % period != 0);
    return cores > INT32_MAX ? INT32_MAX : (int32_t)cores;
}

int32_t os_quota_cores(const char *quota, const char *period)
{
    return cores_rounded_up(whole_number(quota, quota + strlen(quota)), whole_number(period, period + strlen(period)));
}

int32_t os_cpu_max_cores(const char *text)
{
    const char *end = text + strlen(text), *at = text;
    while (at < end && is_blank(*at))
        at++;
    const char *gap = at;
    while (gap < end && !is_blank(*gap))
        gap++;
    return cores_rounded_up(whole_number(at, gap), whole_number(gap, end));
}

int32_t os_rate_cores(uint32_t rate, int32_t processors)
{
    if (rate == 0 || processors < 1)
        return 0;
    // The rate is of every processor's cycles together.
    return cores_rounded_up((int64_t)rate * processors, 10000);
}

int32_t os_cores_within_quota(int32_t runnable, int32_t quota_cores)
{
    int32_t cores = runnable > 1 ? runnable : 1;
    return quota_cores >= 1 && quota_cores < cores ? quota_cores : cores;
}

// Whether the comma-separated controller list of `length` bytes names "cpu".
static bool names_cpu_controller(const char *list, int64_t length)
{
    int64_t start = 0;
    for (int64_t i = 0; i <= length; i++) {
        if (i < length && list[i] != ',')
            continue;
        if (i - start == 3 && memcmp(list + start, "cpu", 3) == 0)
            return true;
        start = i + 1;
    }
    return false;
}

// Walks from `folder`'s last component up to its first `base` bytes, visiting each.
static void visit_up_to(char *folder, int64_t at, int64_t base, void (*visit)(const char *folder, void *context),
                        void *context)
{
    for (;;) {
        folder[at] = 0;
        visit(folder, context);
        if (at <= base)
            return;
        while (folder[at - 1] != '/')
            at--;
        at--;
    }
}

// One "ID:CONTROLLERS:PATH" line: an empty list is the v2 hierarchy, mounted
// at the root itself; v1's cpu controller is mounted at root/cpu.
static void visit_cgroup_line(const char *line, const char *end, const char *root,
                              void (*visit)(const char *folder, void *context), void *context)
{
    const char *list = (const char *)memchr(line, ':', (size_t)(end - line));
    const char *colon = list ? (const char *)memchr(list + 1, ':', (size_t)(end - list - 1)) : nullptr;
    if (!colon)
        return;
    int64_t listed = colon - list - 1;
    if (listed > 0 && !names_cpu_controller(list + 1, listed))
        return;
    const char *path = colon + 1;
    if (path < end && *path != '/')
        return;
    while (end > path && end[-1] == '/')
        end--;
    const char *mount = listed > 0 ? "/cpu" : "";
    int64_t root_length = (int64_t)strlen(root), mount_length = (int64_t)strlen(mount), path_length = end - path;
    char folder[OS_CGROUP_FOLDER_CAPACITY];
    if (root_length + mount_length + path_length >= OS_CGROUP_FOLDER_CAPACITY)
        return;
    memcpy(folder, root, (size_t)root_length);
    memcpy(folder + root_length, mount, (size_t)mount_length);
    memcpy(folder + root_length + mount_length, path, (size_t)path_length);
    visit_up_to(folder, root_length + mount_length + path_length, root_length + mount_length, visit, context);
}

void os_cgroup_cpu_folders(const char *text, const char *root, void (*visit)(const char *folder, void *context),
                           void *context)
{
    const char *line = text, *text_end = text + strlen(text);
    while (line < text_end) {
        const char *end = (const char *)memchr(line, '\n', (size_t)(text_end - line));
        if (!end)
            end = text_end;
        visit_cgroup_line(line, end, root, visit, context);
        line = end + 1;
    }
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
