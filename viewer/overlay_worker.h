// The picture work the overlay does off the window's thread: a quarter
// turn of a large picture, or its copy to the clipboard, takes far longer
// than a frame. One job at a time; the main thread hands it over and
// collects what it made between turns.
#pragma once

#include <stdint.h>

#include "platform/os_window.h"

enum : uint8_t {
    OVERLAY_JOB_TURN = 1, // the picture's pixels turned a quarter
    OVERLAY_JOB_COPY = 2, // the picture as shown, put on the clipboard
};

struct OverlayJob {
    uint8_t kind;            // OVERLAY_JOB_*
    uint8_t clockwise;       // a turn's direction, of the pixels
    uint8_t flip_horizontal; // a copy's mirrors and grey
    uint8_t flip_vertical;
    uint8_t grey;
    uint32_t serial; // picture_serial of the picture it is for
};

struct OverlayResult {
    OverlayJob job;
    uint8_t failed; // no memory, a busy clipboard, or the picture changed meanwhile
    Image turned;   // a turn's new picture, owned by the collector
};

// Starts the job; false when the worker could not be started. Main thread,
// only while overlay_worker_busy() is false.
bool overlay_worker_submit(OverlayJob job);
// The finished job's result, once; false while it runs or when none was given.
bool overlay_worker_collect(OverlayResult *result);
// Whether a job was handed over and not collected yet.
bool overlay_worker_busy(void);
// The picture as a copy shows it: mirrored and grey as the job says. An
// empty Image when the heap refuses it.
Image overlay_shown_copy(const Image *source, const OverlayJob &job);
