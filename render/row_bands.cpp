// Helper threads for banded work. The helpers are the platform's threads.
// A call is published in one atomic word, the next band, the band count and
// the helpers allowed, so that claiming a band is a single compare-and-swap
// and the fastest threads simply take more. A band claimed from a word is
// always a band of the call running, since a call ends only once every band
// it handed out has finished, so a helper that looks late finds nothing to
// take and never touches a finished call's job.
//
// Waking a sleeping helper costs about as much as a whole frame's band, so
// after a call the helpers watch the word for a few tens of microseconds
// before they sleep on the platform's condition service: the steps of one
// frame then find them awake, while a pool with no calls sleeps and costs
// nothing. The caller likewise watches for its last band before it sleeps.
// A background pool never watches.
#include "render/row_bands.h"

#include "platform/os_services.h"

#include <string.h>

#include <atomic>
#include <chrono>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The published word: next band in bits 0-28, bands in bits 29-57, helpers
// allowed in bits 58-63.
static const int32_t WORD_BAND_BITS = 29;
static const uint64_t WORD_BAND_MASK = ((uint64_t)1 << WORD_BAND_BITS) - 1;
static const int32_t BANDS_MOST = (int32_t)WORD_BAND_MASK;

struct RowBandPool {
    Lock calls;     // held for a whole call: one job at a time
    Lock state;     // for the sleeps and wakes alone
    Condition work; // a new call began
    Condition done; // the last band finished
    RowBandProc proc;
    void *job;
    int32_t helpers_most;
    bool background;   // helpers lower their priority as they start
    int32_t helpers;   // asked for so far; only a caller (holding `calls`) touches it
    uint32_t rousings; // raised by row_band_pool_wake, under `state`
    std::atomic<int32_t> started;
    // Each written by other threads all through a call: kept on lines of
    // their own, away from the fields that are only read.
    alignas(64) std::atomic<uint64_t> word;
    alignas(64) std::atomic<int32_t> finished;
    std::atomic<int32_t> caller_sleeping;
    alignas(64) std::atomic<int32_t> sleepers;
};

// Bands per thread, so that a helper that wakes late is not left with a
// whole share: a copy costs the same on every row and gains from long
// bands, while per-pixel arithmetic varies with the pixels and is cut finer,
// for the threads that finish first to even out the rest. And the fewest
// rows in a band.
static const int32_t COPY_BANDS_PER_THREAD = 3;
static const int32_t ARITHMETIC_BANDS_PER_THREAD = 6;
static const int64_t BAND_ROWS_LEAST = 8;
// How long a thread watches for work, or for the last band, before it sleeps.
static const int64_t WATCH_MICROSECONDS = 50;

static uint64_t make_word(int32_t next, int32_t bands, int32_t wanted)
{
    return (uint64_t)next | (uint64_t)bands << WORD_BAND_BITS | (uint64_t)wanted << (2 * WORD_BAND_BITS);
}

static int32_t word_next(uint64_t w)
{
    return (int32_t)(w & WORD_BAND_MASK);
}

static int32_t word_bands(uint64_t w)
{
    return (int32_t)(w >> WORD_BAND_BITS & WORD_BAND_MASK);
}

static int32_t word_wanted(uint64_t w)
{
    return (int32_t)(w >> (2 * WORD_BAND_BITS));
}

// Whether the helper of place `index` (-1 for the caller) may take a band.
static bool has_work(uint64_t w, int32_t index)
{
    return word_next(w) < word_bands(w) && index < word_wanted(w);
}

static void pause_briefly(void)
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Watches until `ready` holds or the watch runs out; false if it ran out.
template <typename Ready> static bool watch(Ready ready)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(WATCH_MICROSECONDS);
    for (;;) {
        for (int32_t k = 0; k < 64; k++) {
            if (ready())
                return true;
            pause_briefly();
        }
        if (std::chrono::steady_clock::now() >= end)
            return ready();
    }
}

RowBandPool *row_band_pool_create(int32_t helpers, bool background)
{
    RowBandPool *pool = (RowBandPool *)os_alloc(sizeof(RowBandPool));
    if (!pool)
        return nullptr;
    memset((void *)pool, 0, sizeof(*pool));
    new (&pool->started) std::atomic<int32_t>(0);
    new (&pool->word) std::atomic<uint64_t>(0);
    new (&pool->finished) std::atomic<int32_t>(0);
    new (&pool->caller_sleeping) std::atomic<int32_t>(0);
    new (&pool->sleepers) std::atomic<int32_t>(0);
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

// The last band's finisher wakes a caller that stopped watching. Both sides
// write their own flag before reading the other's, so one of them sees it.
static void band_finished(RowBandPool *p, int32_t bands)
{
    if (p->finished.fetch_add(1) + 1 == bands && p->caller_sleeping.load()) {
        os_enter_lock(&p->state);
        os_wake_condition(&p->done);
        os_leave_lock(&p->state);
    }
}

// Takes bands while the word offers them; the caller passes index -1.
static void take_bands(RowBandPool *p, int32_t index)
{
    int32_t worker = index + 1;
    uint64_t w = p->word.load(std::memory_order_acquire);
    while (has_work(w, index)) {
        if (!p->word.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        p->proc(p->job, word_next(w), worker);
        band_finished(p, word_bands(w));
        w = p->word.load(std::memory_order_acquire);
    }
}

// Sleeps until the word offers this helper a band or the pool is roused.
// A caller writes the word before it counts the sleepers, and a helper
// counts itself before it reads the word, so a new call either is seen here
// or wakes this helper.
static void sleep_for_work(RowBandPool *p, int32_t index)
{
    os_enter_lock(&p->state);
    p->sleepers.fetch_add(1);
    uint32_t rousings = p->rousings;
    while (!has_work(p->word.load(), index) && p->rousings == rousings)
        os_wait_condition(&p->work, &p->state);
    p->sleepers.fetch_sub(1);
    os_leave_lock(&p->state);
}

static uint32_t helper_main(void *thread_record)
{
    RowBandPool *p = (RowBandPool *)(uintptr_t)((Thread *)thread_record)->user_data;
    if (p->background)
        os_lower_thread_priority();
    int32_t index = p->started.fetch_add(1);
    // A background pool's bands are long and its helpers give way to the
    // frame's: watching would take cores from the threads they yield to.
    for (;;) {
        if (p->background || !watch([&] { return has_work(p->word.load(std::memory_order_relaxed), index); }))
            sleep_for_work(p, index);
        take_bands(p, index);
    }
}

void row_band_pool_wake(RowBandPool *pool)
{
    if (!pool || pool->background || pool->sleepers.load() == 0)
        return;
    os_enter_lock(&pool->state);
    pool->rousings++;
    os_wake_condition(&pool->work);
    os_leave_lock(&pool->state);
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

static void wait_for_last_band(RowBandPool *p, int32_t bands)
{
    if (!p->background && watch([&] { return p->finished.load(std::memory_order_acquire) == bands; }))
        return;
    os_enter_lock(&p->state);
    p->caller_sleeping.store(1);
    while (p->finished.load() != bands)
        os_wait_condition(&p->done, &p->state);
    p->caller_sleeping.store(0);
    os_leave_lock(&p->state);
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
    if (!pool || wanted <= 0 || bands > BANDS_MOST) {
        run_alone(proc, job, bands);
        return;
    }
    RowBandPool *p = pool;
    os_enter_lock(&p->calls);
    p->proc = proc;
    p->job = job;
    p->finished.store(0, std::memory_order_relaxed);
    p->word.store(make_word(0, bands, wanted));
    if (p->sleepers.load() > 0) {
        os_enter_lock(&p->state);
        os_wake_condition(&p->work);
        os_leave_lock(&p->state);
    }
    make_helpers(p, wanted);
    take_bands(p, -1);
    wait_for_last_band(p, bands);
    os_leave_lock(&p->calls);
}

int32_t row_bands_for(int64_t rows, int64_t row_pixels, int64_t least_pixels, int32_t threads)
{
    if (threads <= 1 || rows <= 1 || rows * row_pixels < least_pixels)
        return 1;
    int32_t per_thread = least_pixels < ROW_BANDS_COPY_PIXELS ? ARITHMETIC_BANDS_PER_THREAD : COPY_BANDS_PER_THREAD;
    int64_t bands = (int64_t)threads * per_thread;
    int64_t thickest = rows / BAND_ROWS_LEAST;
    if (bands > thickest)
        bands = thickest;
    return bands < 1 ? 1 : (int32_t)bands;
}
