// The hand-over between the main thread and the resampling worker.
#pragma once

#include <stdint.h>

#include <atomic>

#include "platform/os_services.h"

// Byte flags shared without locks: a late read only delays a resample or a
// redraw by one loop turn. Sequentially consistent, because the worker
// clears resample_pending and then reads the zoom again, and that order
// must hold for a request raised meanwhile to be seen.
// resample_pending: set by the view's functions on the main thread when the
// zoom or the picture changes (resample_request); cleared by the worker before its last look at
// a finished run, which sets it again when the run went stale meanwhile.
extern std::atomic<uint8_t> resample_pending;
// redraw_requested: set by the worker once a copy it published is still
// wanted (after it cleared resample_pending), and on the main thread by
// whatever changes a frame between turns (a mirror, a picture or word from
// intake); cleared by the main loop when it draws.
extern std::atomic<uint8_t> redraw_requested;

// The two locks are never held together. Created once at viewer start-up.
// picture_lock: held by the worker while it takes `picture` and picks its
// target (not while it resamples), and by the main thread while it installs
// a picture.
extern Lock picture_lock;
// resampled_lock: held by the worker while it publishes, and by the main
// thread while a frame draws from front_image.
extern Lock resampled_lock;

// The worker's copy reduced pictures are drawn from: one of its two slots
// (slot B at start). Only the worker writes it, under resampled_lock, when
// it publishes; the main thread reads it under that lock to draw, and a
// frame draws it only while resample_copy_is_current says it matches.
extern Image *front_image;
// The zoom front_image was made for, and the install count of the picture
// it was made from. Worker writes, under resampled_lock.
extern double resampled_zoom;
extern uint32_t resampled_serial;
// The worker's double buffer; each keeps its pixels from run to run. Only the
// worker writes them, and never the one front_image points to.
extern Image resampled_slot_a;
extern Image resampled_slot_b;

// Whether front_image is a copy of the picture on screen at the zoom on
// screen, so a frame may draw it 1:1. Main thread, under resampled_lock.
bool resample_copy_is_current(void);
// Hands over the pixels of a picture an install has just replaced: a run
// still reading them frees them at its end, and otherwise the worker frees
// them at its next look, off the window's thread. Under picture_lock.
void resample_release_picture(uint32_t *data);
// Raises resample_pending and wakes the worker if it sleeps: how the main
// thread asks for a copy at the current zoom of the current picture.
void resample_request(void);
// The worker thread: sleeps until a request comes and serves it, for ever.
// Its user value is the thread id of the main loop, whose sleep a published
// copy ends (0: none).
uint32_t resample_worker(void *thread_record);
