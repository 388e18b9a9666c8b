// What the resampling worker's tests and benchmarks reach beyond
// viewer/resample_worker.h: the worker's wait, one request served on the
// caller's own thread, and the step that ends a run.
#pragma once

#include <stdint.h>

// Serves one request for a smooth copy at the current zoom: resamples,
// publishes and clears resample_pending, starting over while the zoom or the
// picture changes under it. True when a copy was published.
bool resample_serve(void);
// Ends a run made at this zoom for this install count, after its copy (if
// any) is published: clears resample_pending, then looks at the zoom and the
// install count once more. True when neither moved; otherwise false with
// resample_pending raised again, so that a change that landed while the run
// was being published is served next instead of lost.
bool resample_settle(double run_zoom, uint32_t run_serial);
// The worker's sleep: frees replaced pixels no run reads, then sleeps
// without a time-out until resample_pending or more replaced pixels wake it.
// One thread at a time.
void resample_wait_for_work(void);
// Whether the worker sleeps in resample_wait_for_work.
bool resample_worker_asleep(void);
// Whether pixels an install replaced wait for the worker to free them.
bool resample_replaced_waiting(void);
// How many runs have finished reading the picture, each about to publish
// its copy or start again.
uint32_t resample_runs_ended(void);
