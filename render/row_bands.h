// Bands of rows shared out over helper threads: the caller and up to
// threads - 1 helpers each take the next band until none is left.
#pragma once

#include <stdint.h>

// Works on band `band` of the job; bands must not depend on each other.
// `worker` tells the threads of one call apart: 0 for the caller, 1 up to
// threads - 1 for the helpers, so that each can keep its own buffers.
typedef void (*RowBandProc)(void *job, int32_t band, int32_t worker);

// Most helpers ever made: a thread count above this many plus one is cut.
static const int32_t ROW_BAND_HELPERS_MAX = 63;

// Runs proc(job, b, worker) for every b in [0, bands) and returns once all have
// finished; the calling thread works too. Helpers are made on first need
// (os_create_thread) and kept for later calls; when one cannot be made, the
// threads there are do the bands. One call at a time: a second caller waits
// for the first to finish.
void image_run_row_bands(RowBandProc proc, void *job, int32_t bands, int32_t threads);
