// Monitor tables for the tests, and a scope that puts one in the program's
// place while a test runs.
#pragma once

#include "platform/os_window.h"

// Two side by side as the start-up log lists them; the second one's work
// area leaves bars at its top, right and bottom.
static const Monitor SIDE_BY_SIDE[] = {
    {MONITOR_PRIMARY, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 60, {0, nullptr}, nullptr},
    {0, {1280, 40, 1220, 954}, {1280, 0, 1280, 1024}, 60, {0, nullptr}, nullptr},
};

// A primary one, one left of it (a negative origin, a taskbar at its
// bottom) and one stacked above it.
static const Monitor AROUND_PRIMARY[] = {
    {MONITOR_PRIMARY, {0, 0, 2560, 1440}, {0, 0, 2560, 1440}, 60, {0, nullptr}, nullptr},
    {0, {-1920, 0, 1920, 1040}, {-1920, 0, 1920, 1080}, 60, {0, nullptr}, nullptr},
    {0, {0, -1080, 1920, 1080}, {0, -1080, 1920, 1080}, 60, {0, nullptr}, nullptr},
};

enum : int32_t { SIDE_BY_SIDE_COUNT = 2, AROUND_PRIMARY_COUNT = 3 };

// The program reads these monitors until the scope ends.
struct MonitorsInPlace {
    Monitor *saved;
    int32_t saved_count;
    MonitorsInPlace(const Monitor *table, int32_t count) : saved(monitors), saved_count(monitor_count)
    {
        monitors = (Monitor *)table;
        monitor_count = count;
    }
    ~MonitorsInPlace()
    {
        monitors = saved;
        monitor_count = saved_count;
    }
};
