// Banded work on helper threads: every band exactly once, each on a worker
// number below the thread count, and the call back only when all are done.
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

TEST(RowBands, EveryBandRunsOnceOnTheThreadsAsked)
{
    struct Case {
        int32_t bands, threads;
    };
    static const Case cases[] = {
        {1, 1}, {1, 8}, {5, 1}, {5, 2}, {7, 3}, {64, 8}, {3, 16}, {40, 40}, {64, 100},
    };
    for (const Case &c : cases) {
        BandLog log;
        for (std::atomic<int32_t> &f : log.finished)
            f = 0;
        log.stray_workers = 0;
        log.threads = c.threads;
        image_run_row_bands(log_band, &log, c.bands, c.threads);
        for (int32_t b = 0; b < BANDS_MOST; b++)
            EXPECT_EQ(log.finished[b], b < c.bands ? 1 : 0) << c.bands << " bands, " << c.threads << " threads: band " << b;
        EXPECT_EQ(log.stray_workers, 0) << c.bands << " bands, " << c.threads << " threads";
    }
}
