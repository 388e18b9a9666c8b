// Banded work on helper threads: how many bands a piece of work is cut
// into, every band exactly once, each on a worker number below the thread
// count, the call back only when all are done, and pools that run side by
// side without waiting for each other.
#include "render/row_bands.h"

#include "platform/os_services.h"

#include <gtest/gtest.h>

#include <atomic>

static const int32_t BANDS_MOST = 64;

struct BandLog {
    std::atomic<int32_t> finished[BANDS_MOST];
    std::atomic<int32_t> stray_workers;
    int32_t threads;
};

// Slow enough that helpers really take part, and marks the band only at
// its end, so a call that returned early leaves bands unmarked.
static void log_band(void *job, int32_t band, int32_t worker)
{
    BandLog *log = (BandLog *)job;
    if (worker < 0 || worker >= log->threads)
        log->stray_workers++;
    os_sleep_milliseconds(1);
    log->finished[band]++;
}

static void expect_every_band_once(RowBandPool *pool, int32_t bands, int32_t threads, int32_t workers_below)
{
    BandLog log;
    for (std::atomic<int32_t> &f : log.finished)
        f = 0;
    log.stray_workers = 0;
    log.threads = workers_below;
    row_band_pool_run(pool, log_band, &log, bands, threads);
    for (int32_t b = 0; b < BANDS_MOST; b++)
        EXPECT_EQ(log.finished[b], b < bands ? 1 : 0) << bands << " bands, " << threads << " threads: band " << b;
    EXPECT_EQ(log.stray_workers, 0) << bands << " bands, " << threads << " threads";
}

TEST(RowBands, EveryBandRunsOnceOnTheThreadsAsked)
{
    struct Case {
        int32_t bands, threads;
    };
    static const Case cases[] = {
        {1, 1}, {1, 8}, {5, 1}, {5, 2}, {7, 3}, {64, 8}, {3, 16}, {40, 40}, {64, 100},
    };
    static RowBandPool *pool = row_band_pool_create(ROW_BAND_HELPERS_MAX, false);
    ASSERT_NE(pool, nullptr);
    for (const Case &c : cases)
        expect_every_band_once(pool, c.bands, c.threads, c.threads);
}

// Bands are cut a few to a thread, six for per-pixel arithmetic and three
// for a copy, but never thinner than eight rows, and not at all below the
// work's least pixels or with one thread or one row.
TEST(RowBands, BandsForARowCountAndThreads)
{
    const int64_t PER_PIXEL = ROW_BANDS_ARITHMETIC_PIXELS, COPY = ROW_BANDS_COPY_PIXELS;
    struct Case { int64_t rows, row_pixels, least; int32_t threads, bands; };
    static const Case cases[] = {
        {1000, 1000, PER_PIXEL, 1, 1},   {1000, 1000, PER_PIXEL, 0, 1},   {1, 1000000, PER_PIXEL, 8, 1},
        {511, 512, PER_PIXEL, 8, 1},     {512, 512, PER_PIXEL, 8, 48},    {1000, 1000, COPY, 8, 1},
        {2000, 2000, PER_PIXEL, 8, 48},  {2000, 2000, COPY, 8, 24},       {2160, 3840, PER_PIXEL, 2, 12},
        {4000, 4000, COPY, 64, 192},
        // Tall: a few bands a thread, not a band every eight rows.
        {100000, 10, PER_PIXEL, 4, 24},  {100000, 20, COPY, 4, 12},
        // Short and wide: bands of eight rows or more.
        {15, 100000, PER_PIXEL, 8, 1},   {16, 100000, PER_PIXEL, 8, 2},   {20, 100000, PER_PIXEL, 8, 2},
        {383, 10000, PER_PIXEL, 8, 47},  {384, 10000, PER_PIXEL, 8, 48},  {60, 100000, COPY, 16, 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(row_bands_for(c.rows, c.row_pixels, c.least, c.threads), c.bands)
            << c.rows << " rows of " << c.row_pixels << ", least " << c.least << ", " << c.threads << " threads";
}

// A pool of two helpers gives no call more than three workers, whatever it
// asks for; a null pool leaves everything to the caller.
TEST(RowBands, APoolKeepsToItsHelpers)
{
    static RowBandPool *small = row_band_pool_create(2, false);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(row_band_pool_threads(small), 3);
    EXPECT_EQ(row_band_pool_threads(nullptr), 1);
    expect_every_band_once(small, 30, 16, 3);
    expect_every_band_once(nullptr, 9, 4, 1);
}

// Two calls, each on its own pool, whose bands can only finish together:
// one call's bands wait for the other call to have run, and the other's two
// bands wait for each other, so both need helpers at the same moment. The
// waits give up after ten seconds, so a pool that made the second call
// queue behind the first fails instead of hanging.
struct SideBySide {
    RowBandPool *first, *second;
    std::atomic<int32_t> first_started, second_started, second_done, first_saw_second, second_met, first_returned;
};

static bool wait_for(const std::atomic<int32_t> &value, int32_t at_least)
{
    for (int32_t waited = 0; waited < 10000; waited++) {
        if (value >= at_least)
            return true;
        os_sleep_milliseconds(1);
    }
    return value >= at_least;
}

static void first_band(void *job, int32_t, int32_t)
{
    SideBySide *s = (SideBySide *)job;
    s->first_started++;
    if (wait_for(s->second_done, 1))
        s->first_saw_second++;
}

static void second_band(void *job, int32_t, int32_t)
{
    SideBySide *s = (SideBySide *)job;
    s->second_started++;
    if (wait_for(s->second_started, 2))
        s->second_met++;
}

static uint32_t run_first(void *thread_record)
{
    SideBySide *s = (SideBySide *)(uintptr_t)((Thread *)thread_record)->user_data;
    row_band_pool_run(s->first, first_band, s, 4, 4);
    s->first_returned = 1;
    return 0;
}

TEST(RowBands, TwoPoolsRunAtOnce)
{
    static SideBySide s;
    s.first = row_band_pool_create(3, false);
    s.second = row_band_pool_create(1, true);
    ASSERT_TRUE(s.first && s.second);
    // Kept: a thread's record is never freed.
    static Thread *runner = os_create_thread(run_first, (uint64_t)(uintptr_t)&s);
    ASSERT_NE(runner, nullptr);
    ASSERT_TRUE(wait_for(s.first_started, 4));
    row_band_pool_run(s.second, second_band, &s, 2, 2);
    s.second_done = 1;
    ASSERT_TRUE(wait_for(s.first_returned, 1));
    EXPECT_EQ(s.second_met, 2);
    EXPECT_EQ(s.first_saw_second, 4);
}

// Many short calls in a row, some after a pause long enough for the helpers
// to fall asleep, or after the helpers were roused for nothing: each call's
// bands run once each, on that call's job, and the call returns only after
// its last. A band claimed twice, a helper that runs a band of an earlier
// call, or a wake-up that is lost shows here as a count off by one or a call
// that never returns.
struct QuickCall {
    int32_t number;
    std::atomic<int32_t> runs[BANDS_MOST];
    std::atomic<int32_t> strays;
};

static void quick_band(void *job, int32_t band, int32_t)
{
    QuickCall *call = (QuickCall *)job;
    if (call->runs[band]++ != 0 || call->number < 0)
        call->strays++;
}

// Bands that finish only once all three have started: helpers asleep when
// the call began must be woken for it.
struct Meeting {
    std::atomic<int32_t> started, met;
};

static void meeting_band(void *job, int32_t, int32_t)
{
    Meeting *m = (Meeting *)job;
    m->started++;
    if (wait_for(m->started, 3))
        m->met++;
}

TEST(RowBands, ShortCallsInARowAndAfterPausesRunEveryBandOnce)
{
    static RowBandPool *pool = row_band_pool_create(7, false);
    ASSERT_NE(pool, nullptr);
    static QuickCall call;
    for (int32_t n = 0; n < 3000; n++) {
        int32_t bands = 1 + n * 7 % BANDS_MOST, threads = 1 + n % 9;
        call.number = n;
        for (std::atomic<int32_t> &r : call.runs)
            r = 0;
        call.strays = 0;
        if (n % 100 == 99) {
            os_sleep_milliseconds(3);
            // Roused with no call to follow, the helpers sleep again, and
            // the next call still wakes them.
            row_band_pool_wake(pool);
            row_band_pool_wake(nullptr);
            os_sleep_milliseconds(2);
            static Meeting meeting;
            meeting.started = 0;
            meeting.met = 0;
            row_band_pool_run(pool, meeting_band, &meeting, 3, 3);
            ASSERT_EQ(meeting.met, 3) << "helpers left asleep before call " << n;
            os_sleep_milliseconds(3);
        }
        row_band_pool_run(pool, quick_band, &call, bands, threads);
        // Marked as finished: a helper still at work on this call sees it.
        call.number = -1;
        int32_t wrong = call.strays;
        for (int32_t b = 0; b < BANDS_MOST; b++)
            wrong += call.runs[b] != (b < bands ? 1 : 0);
        ASSERT_EQ(wrong, 0) << "call " << n << ": " << bands << " bands on " << threads << " threads";
    }
}
