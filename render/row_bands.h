// Bands of rows shared out over helper threads: the caller and up to
// threads - 1 helpers of a pool each take the next band until none is left.
// Each pool has helpers of its own, so work on one pool never waits for a
// call running on another.
#pragma once

#include <stdint.h>

// Works on band `band` of the job; bands must not depend on each other.
// `worker` tells the threads of one call apart: 0 for the caller, 1 up to
// threads - 1 for the helpers, so that each can keep its own buffers.
typedef void (*RowBandProc)(void *job, int32_t band, int32_t worker);

// Most helpers a pool ever makes.
static const int32_t ROW_BAND_HELPERS_MAX = 63;

struct RowBandPool;

// A pool of at most `helpers` helper threads (cut to ROW_BAND_HELPERS_MAX;
// 0 or less: none, the caller works alone). Helpers are made on first need
// and kept; the pool is never destroyed, since they wait on it for good.
// A background pool's helpers run below the process's other threads, so
// that its work gives way to theirs. Null when memory was refused.
RowBandPool *row_band_pool_create(int32_t helpers, bool background);
// Threads a call on the pool can use, the caller's included: 1 for null.
int32_t row_band_pool_threads(const RowBandPool *pool);
// Runs proc(job, b, worker) for every b in [0, bands) and returns once all
// have finished; the calling thread works too, with at most threads - 1 of
// the pool's helpers. A null pool, or a helper that cannot be made, leaves
// the bands to the threads there are. One call at a time per pool: a second
// caller of the same pool waits for the first to finish.
void row_band_pool_run(RowBandPool *pool, RowBandProc proc, void *job, int32_t bands, int32_t threads);

// Wakes the helpers that sleep, so that they watch for a call that is
// about to come instead of waking only once it has: the caller's work
// before the call then hides their wake-up. Those that see no call soon
// sleep again. Nothing for a null or background pool.
void row_band_pool_wake(RowBandPool *pool);

// Waking helpers and waiting for the last of them costs tens of
// microseconds, more on a busy machine: below these many pixels the caller
// is faster alone. A plain copy of rows that sit in cache is fast enough
// to be worth splitting only when large; per-pixel arithmetic (blends,
// greys, gathers) much sooner.
static const int64_t ROW_BANDS_COPY_PIXELS = (int64_t)1 << 20;
static const int64_t ROW_BANDS_ARITHMETIC_PIXELS = (int64_t)1 << 18;

// How many bands to cut `rows` rows of `row_pixels` pixels each into for
// `threads` threads: 1 below `least_pixels` in all, else a few per thread,
// none thinner than a few rows.
int32_t row_bands_for(int64_t rows, int64_t row_pixels, int64_t least_pixels, int32_t threads);
