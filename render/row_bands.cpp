// Helper threads for banded work. The helpers are the platform's threads;
// they wait for work on a standard condition variable, which costs nothing
// while idle and wakes them at once (the platform's locks have nothing to
// block on until work arrives). Bands are handed out under the mutex, and
// the caller returns only when none is left and none is running, so a helper
// that wakes late finds nothing to take and never touches a finished call's
// job.
#include "render/row_bands.h"

#include "platform/os_services.h"

#include <condition_variable>
#include <mutex>
#include <new>

struct RowBandPool {
    std::mutex calls;               // held for a whole call: one job at a time
    std::mutex state;               // guards everything below
    std::condition_variable work;   // a new call began
    std::condition_variable done;   // the last running band finished
    RowBandProc proc;
    void *job;
    int32_t bands;
    int32_t next_band;
    int32_t running;                // bands taken and not yet finished
    int32_t wanted;                 // helpers whose index is below this may take bands
    int32_t helpers;                // made so far; only a caller (holding `calls`) touches it
    uint32_t call_number;           // raised by every call
};

// Made on first use and never destroyed: helpers still wait on it while the
// process ends, and destroying a condition variable with waiters may block.
static RowBandPool &pool_get(void)
{
    alignas(RowBandPool) static unsigned char storage[sizeof(RowBandPool)];
    static RowBandPool *made = new (storage) RowBandPool();
    return *made;
}

// Takes bands until none is left, with `lock` held on entry and on return;
// the caller passes index -1, which is below every `wanted`.
static void take_bands(std::unique_lock<std::mutex> &lock, int32_t index)
{
    RowBandPool &p = pool_get();
    int32_t worker = index + 1;
    while (p.next_band < p.bands && index < p.wanted) {
        int32_t band = p.next_band++;
        RowBandProc proc = p.proc;
        void *job = p.job;
        p.running++;
        lock.unlock();
        proc(job, band, worker);
        lock.lock();
        if (--p.running == 0 && p.next_band >= p.bands)
            p.done.notify_all();
    }
}

static uint32_t helper_main(void *thread_record)
{
    int32_t index = (int32_t)((Thread *)thread_record)->user_data;
    RowBandPool &p = pool_get();
    std::unique_lock<std::mutex> lock(p.state);
    // A helper made during a call sees that call as new and joins it.
    uint32_t seen = 0;
    for (;;) {
        p.work.wait(lock, [&] { return p.call_number != seen; });
        seen = p.call_number;
        take_bands(lock, index);
    }
}

static void make_helpers(int32_t wanted)
{
    RowBandPool &p = pool_get();
    while (p.helpers < wanted) {
        if (!os_create_thread(helper_main, (uint64_t)p.helpers))
            return;
        p.helpers++;
    }
}

void image_run_row_bands(RowBandProc proc, void *job, int32_t bands, int32_t threads)
{
    if (bands <= 0)
        return;
    int32_t wanted = threads - 1;
    if (wanted > bands - 1)
        wanted = bands - 1;
    if (wanted > ROW_BAND_HELPERS_MAX)
        wanted = ROW_BAND_HELPERS_MAX;
    if (wanted < 0)
        wanted = 0;
    RowBandPool &p = pool_get();
    std::lock_guard<std::mutex> call(p.calls);
    std::unique_lock<std::mutex> lock(p.state);
    p.proc = proc;
    p.job = job;
    p.bands = bands;
    p.next_band = 0;
    p.running = 0;
    p.wanted = wanted;
    p.call_number++;
    p.work.notify_all();
    lock.unlock();
    make_helpers(wanted);
    lock.lock();
    take_bands(lock, -1);
    p.done.wait(lock, [&] { return p.running == 0; });
    p.wanted = 0;
}
