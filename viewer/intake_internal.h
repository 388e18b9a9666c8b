// The intake's queue and its start, for the main loop and the tests.
#pragma once

#include "viewer/intake_queue.h"

// What pastes and drops have brought, waiting for the decode worker.
extern IntakeQueue intake_queue;

// Makes the queue, and the decode worker unless a test serves the queue itself.
void intake_start(bool with_worker);
// The decode worker and the clipboard reader, for a queue made without them.
// Their wake-ups go to the calling thread.
void intake_start_workers(void);
// Microseconds since intake_start: the clock the notices go by.
int64_t intake_clock_us(void);
// Once a turn, between the pump and the frame: installs what the worker
// decoded, shows a word for a paste or drop that brought no picture, and
// follows the notices' clock. True when the frame must be drawn again.
bool intake_turn(int64_t now_us);
// A decode is queued or running, or a notice shows: the loop keeps its pace.
bool intake_busy(void);
