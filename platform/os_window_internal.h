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
