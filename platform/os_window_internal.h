// The platform layer's own steps behind os_window.h: the system-independent
// parts of start-up, the clock and formatted output, kept apart from the
// public services so that only the layer's implementation files and its
// tests see them. Like os_window.h it names no system type.
#pragma once

#include "platform/os_window.h"

#include <stdarg.h>

// ---------------------------------------------------------------- start-up

// The pure steps of os_init_paths.
String os_trim_command_line(const char *text);
void os_split_module_path(const char *utf8_path, String *folder, String *file_name);

static const int32_t OS_MONITOR_DEFAULT_RATE = 60; // Hz, for a mode that reports no usable rate

// The rate a monitor keeps for the display frequency its mode reported:
// below 2 (0 and 1 are the system's values for the hardware's default, and a
// failed mode query leaves 0) it is 60, and `warning` gets the line to print
// through the C runtime; otherwise the reported rate, and `warning` null.
int32_t os_monitor_refresh_rate(int32_t reported, const char **warning);
// The work area a monitor keeps as its inner_bounds: the system's work area
// (the monitor less its taskbars and docked bars) when the monitor
// information was read, else the monitor's bounds as finally determined.
Rect os_monitor_inner_bounds(Rect bounds, bool info_read, Rect work_area);

// ----------------------------------------------------------- processor count

// Whole cores a CPU quota allows: `quota` microseconds of CPU time in every
// `period`, rounded up; 0 when the texts name no quota (cgroup v1's "-1",
// v2's "max", a period of 0, anything but a whole number).
int32_t os_quota_cores(const char *quota, const char *period);
// The same for the one line of cgroup v2's cpu.max, "QUOTA PERIOD".
int32_t os_cpu_max_cores(const char *text);
// Whole cores a CPU rate of `rate` ten-thousandths of all `processors`
// allows (a Windows job's cap), rounded up; 0 for no rate.
int32_t os_rate_cores(uint32_t rate, int32_t processors);
// The cores a process may use: the `runnable` ones it may be scheduled on,
// or fewer when a quota of `quota_cores` (0 for none) allows fewer; at least 1.
int32_t os_cores_within_quota(int32_t runnable, int32_t quota_cores);

static const int32_t OS_CGROUP_FOLDER_CAPACITY = 1024; // bytes of a folder's path, its zero included

// Calls `visit` with every cgroup folder under `root` (where /sys/fs/cgroup
// mounts them) whose CPU quota bounds a process whose /proc/self/cgroup
// reads `text`: its own group and each above it, in the v2 hierarchy and in
// v1's cpu controller. A line whose folder would not fit is passed over.
void os_cgroup_cpu_folders(const char *text, const char *root, void (*visit)(const char *folder, void *context),
                           void *context);
// The POSIX build's: the smallest CPU quota, in whole cores, of those
// folders, read from cpu.max or else the cfs files; 0 when none has one.
int32_t os_cgroup_quota_cores(const char *text, const char *root);

// ------------------------------------------------------------ clock and time

// Whole milliseconds in a microsecond count, truncated: what a microsecond sleep asks the system for.
uint32_t os_microseconds_to_milliseconds(uint32_t microseconds);
// The ISO weekday for the system's day number (0 = Sunday).
uint8_t os_iso_weekday(uint32_t system_day);

// -------------------------------------------------------------------- output

// Bytes os_print reserves on its stack; a text that does not fit with its
// terminating zero is formatted in a heap block instead.
static const int32_t OS_PRINT_STACK_LIMIT = 16 * 1024;

// os_print's work, formatting into the caller's `stack` of `capacity` bytes
// when the text and its zero fit there: the buffer is the caller's, so its
// limits can be watched.
int32_t os_print_through(char *stack, int32_t capacity, const char *format, va_list args);
