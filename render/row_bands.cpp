// Helper threads for banded work. The helpers are the platform's threads
// and wait for work on its condition service, which costs nothing while
// idle and wakes them at once. Bands are handed out under the pool's lock,
// and the caller returns only when none is left and none is running, so a
// helper that wakes late finds nothing to take and never touches a finished
// call's job.
#include "render/row_bands.h"

#include "platform/os_services.h"

#include <string.h>

struct RowBandPool {
    Lock calls;     // held for a whole call: one job at a time
    Lock state;     // guards everything below
    Condition work; // a new call began
    Condition done; // the last running band finished
    RowBandProc proc;
    void *job;
    int32_t bands;
    int32_t next_band;
    int32_t running; // bands taken and not yet finished
    int32_t wanted;  // helpers whose index is below this may take bands
    int32_t helpers_most;
    bool background;      // helpers lower their priority as they start
    int32_t helpers;      // asked for so far; only a caller (holding `calls`) touches it
    int32_t started;      // helpers running, each numbered by its place here
    uint32_t call_number; // raised by every call
};

// Bands per thread, so that a helper that wakes late is not left with a
// whole share; and the fewest rows in a band.
static const int32_t BANDS_PER_THREAD = 3;
static const int64_t BAND_ROWS_LEAST = 8;

RowBandPool *row_band_pool_create(int32_t helpers, bool background)
{
    RowBandPool *pool = (RowBandPool *)os_alloc(sizeof(RowBandPool));
    if (!pool)
        return nullptr;
    memset(pool, 0, sizeof(*pool));
    os_create_lock(&pool->calls);
    os_create_lock(&pool->state);
    os_create_condition(&pool->work);
    os_create_condition(&pool->done);
    pool->background = background;
    pool->helpers_most = helpers < 0 ? 0 : helpers > ROW_BAND_HELPERS_MAX ? ROW_BAND_HELPERS_MAX : helpers;
    return pool;
}

int32_t row_band_pool_threads(const RowBandPool *pool)
{
    return pool ? pool->helpers_most + 1 : 1;
}

// Takes bands until none is left, with the state lock held on entry and on
// return; the caller passes index -1, which is below every `wanted`.
static void take_bands(RowBandPool *p, int32_t index)
{
    int32_t worker = index + 1;
    while (p->next_band < p->bands && index < p->wanted) {
        int32_t band = p->next_band++;
        RowBandProc proc = p->proc;
        void *job = p->job;
        p->running++;
        os_leave_lock(&p->state);
        proc(job, band, worker);
        os_enter_lock(&p->state);
        if (--p->running == 0 && p->next_band >= p->bands)
            os_wake_condition(&p->done);
    }
}

static uint32_t helper_main(void *thread_record)
{
    RowBandPool *p = (RowBandPool *)(uintptr_t)((Thread *)thread_record)->user_data;
    if (p->background)
        os_lower_thread_priority();
    os_enter_lock(&p->state);
    int32_t index = p->started++;
    // A helper made during a call sees that call as new and joins it.
    uint32_t seen = 0;
    for (;;) {
        while (p->call_number == seen)
            os_wait_condition(&p->work, &p->state);
        seen = p->call_number;
        take_bands(p, index);
    }
}

static void make_helpers(RowBandPool *p, int32_t wanted)
{
    while (p->helpers < wanted) {
        if (!os_create_thread(helper_main, (uint64_t)(uintptr_t)p))
            return;
        p->helpers++;
    }
}

static void run_alone(RowBandProc proc, void *job, int32_t bands)
{
    for (int32_t b = 0; b < bands; b++)
        proc(job, b, 0);
}

void row_band_pool_run(RowBandPool *pool, RowBandProc proc, void *job, int32_t bands, int32_t threads)
{
    if (bands <= 0)
        return;
    int32_t wanted = threads - 1;
    if (wanted > bands - 1)
        wanted = bands - 1;
    if (pool && wanted > pool->helpers_most)
        wanted = pool->helpers_most;
    if (!pool || wanted <= 0) {
        run_alone(proc, job, bands);
        return;
    }
    RowBandPool *p = pool;
    os_enter_lock(&p->calls);
    os_enter_lock(&p->state);
    p->proc = proc;
    p->job = job;
    p->bands = bands;
    p->next_band = 0;
    p->running = 0;
    p->wanted = wanted;
    p->call_number++;
    os_wake_condition(&p->work);
    os_leave_lock(&p->state);
    make_helpers(p, wanted);
    os_enter_lock(&p->state);
    take_bands(p, -1);
    while (p->running > 0)
        os_wait_condition(&p->done, &p->state);
    p->wanted = 0;
    os_leave_lock(&p->state);
    os_leave_lock(&p->calls);
}

int32_t row_bands_for(int64_t rows, int64_t row_pixels, int64_t least_pixels, int32_t threads)
{
    if (threads <= 1 || rows <= 1 || rows * row_pixels < least_pixels)
        return 1;
    int64_t bands = (int64_t)threads * BANDS_PER_THREAD;
    int64_t thickest = rows / BAND_ROWS_LEAST;
    if (bands > thickest)
        bands = thickest;
    return bands < 1 ? 1 : (int32_t)bands;
}
