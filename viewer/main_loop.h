// The viewer's main function and loop.
#pragma once

#include "platform/os_window.h"

// Written during start-up on the main thread, read-only afterwards.
extern Window *main_window;
extern Rect main_monitor_area; // the first monitor's work area, where the window starts
extern int32_t frame_time_us;  // target frame duration, microseconds
// Main thread: the pointer rests over the client area this turn.
extern uint8_t pointer_inside;

static const uint32_t MAIN_IDLE_SLEEP_US = 66666; // microseconds between idle turns
// An idle turn waits for a message, a worker's word or this long, whichever
// comes first; only while the pointer rests on the window, which it may
// leave without a message, does it look again after MAIN_IDLE_SLEEP_US.
static const uint32_t MAIN_IDLE_WAIT_MS = 1000;

// The work area of the monitor a window's rectangle is on, read from the
// monitor table when asked (the table follows the displays);
// main_monitor_area when the table is empty.
Rect main_work_area(Rect window);
