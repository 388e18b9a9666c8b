// A baseline scan with restart intervals decoded apart: each interval
// starts afresh after its restart marker, so runs of intervals go to
// different threads, each from the position the bit reader would reach it
// at. Read in order afterwards, their ends must join up as one reading
// would; where one does not (a scan ended early, a marker out of place),
// the scan is taken up from there as one reading takes it.
#include "decode/jpeg_restart_split.h"

#include "platform/os_services.h"
#include "decode/decode_threads.h"

#include <string.h>

static const int RUNS_PER_THREAD = 4;

struct RunEnd {
    bool ok, ended;
    int64_t mcus_read;
    JpegBits bits;
    int32_t dc_prediction[4];
    int todo;
};

struct SplitJob {
    const JpegDecoder *d;
    JpegDecoder *copies; // one per thread
    const int64_t *starts; // where each interval's data begins
    int64_t intervals, units;
    int32_t runs;
    RunEnd *ends;
};

// Just past each restart marker after `at`, as the bit reader meets them,
// up to `wanted`; any other marker ends the search.
static int64_t restart_positions(const uint8_t *b, int64_t n, int64_t at, int64_t *starts, int64_t wanted)
{
    int64_t count = 0;
    while (at < n && count < wanted) {
        const uint8_t *p = (const uint8_t *)memchr(b + at, 0xFF, (size_t)(n - at));
        if (!p)
            break;
        at = p - b + 1;
        while (at < n && b[at] == 0xFF)
            at++;
        if (at >= n)
            break;
        uint8_t code = b[at++];
        if (code == 0)
            continue;
        if (code < 0xD0 || code > 0xD7)
            break;
        starts[count++] = at;
    }
    return count;
}

static int64_t run_first_interval(const SplitJob *job, int32_t run)
{
    return job->intervals * run / job->runs;
}

static void run_band(void *job_pointer, int32_t run, int32_t worker)
{
    SplitJob *job = (SplitJob *)job_pointer;
    JpegDecoder *d = &job->copies[worker];
    memcpy(d, job->d, sizeof(JpegDecoder));
    int64_t first = run_first_interval(job, run), end = run_first_interval(job, run + 1);
    d->bits.at = job->starts[first];
    jpeg_start_scan(d);
    int64_t last_unit = end * d->restart_interval < job->units ? end * d->restart_interval : job->units;
    RunEnd *e = &job->ends[run];
    e->ok = jpeg_read_scan_mcus(d, first * d->restart_interval, last_unit);
    e->ended = d->scan_ended;
    e->mcus_read = d->mcus_read;
    e->bits = d->bits;
    for (int i = 0; i < 4; i++)
        e->dc_prediction[i] = d->components[i].dc_prediction;
    e->todo = d->todo;
}

// Blocks a later run wrote past where the scan ended go back to zero: no
// earlier scan wrote this component.
static void clear_units(JpegDecoder *d, int64_t first, int64_t end)
{
    for (int64_t m = first; m < end; m++)
        for (int k = 0; k < d->scan_count; k++) {
            JpegComponent *c = &d->components[d->order[k]];
            int64_t bx, by;
            int h = d->scan_count == 1 ? 1 : c->h, v = d->scan_count == 1 ? 1 : c->v;
            if (d->scan_count == 1) {
                int wide = (c->x + 7) >> 3;
                bx = m % wide, by = m / wide;
            } else {
                bx = m % d->mcu_x * c->h, by = m / d->mcu_x * c->v;
            }
            for (int y = 0; y < v * 8; y++)
                memset(c->plane + (by * 8 + y) * c->width + bx * 8, 0, (size_t)h * 8);
        }
}

// Takes the reading over from the end of run `run`.
static void adopt_end(JpegDecoder *d, const RunEnd *e)
{
    d->bits = e->bits;
    for (int i = 0; i < 4; i++)
        d->components[i].dc_prediction = e->dc_prediction[i];
    d->todo = e->todo;
    d->scan_ended = e->ended;
}

static bool join_runs(JpegDecoder *d, SplitJob *job)
{
    for (int32_t run = 0; run < job->runs; run++) {
        const RunEnd *e = &job->ends[run];
        if (!e->ok)
            return false;
        int64_t next = run_first_interval(job, run + 1);
        bool last = run + 1 == job->runs;
        if (last || e->ended || e->bits.at != job->starts[next]) {
            int64_t unit_end = last ? job->units : next * d->restart_interval;
            adopt_end(d, e);
            clear_units(d, unit_end, job->units);
            return last || e->ended || jpeg_read_scan_mcus(d, unit_end, job->units);
        }
    }
    return true;
}

bool jpeg_read_scan_split(JpegDecoder *d, bool *done)
{
    *done = false;
    if (d->progressive || d->restart_interval == 0 || d->threads < 2)
        return true;
    for (int k = 0; k < d->scan_count; k++)
        if (d->written[d->order[k]])
            return true;
    SplitJob job = {};
    job.d = d;
    const JpegComponent &c = d->components[d->order[0]];
    job.units = d->scan_count == 1 ? (int64_t)((c.x + 7) >> 3) * ((c.y + 7) >> 3) : (int64_t)d->mcu_x * d->mcu_y;
    job.intervals = (job.units + d->restart_interval - 1) / d->restart_interval;
    if (job.intervals < 2 * (int64_t)d->threads)
        return true;
    job.runs = (int32_t)(job.intervals < (int64_t)d->threads * RUNS_PER_THREAD ? job.intervals
                                                                                : (int64_t)d->threads * RUNS_PER_THREAD);
    int64_t *starts = (int64_t *)decoder_heap_alloc((uint64_t)job.intervals * sizeof(int64_t));
    job.ends = (RunEnd *)decoder_heap_alloc((uint64_t)job.runs * sizeof(RunEnd));
    job.copies = (JpegDecoder *)decoder_heap_alloc((uint64_t)d->threads * sizeof(JpegDecoder));
    // The split only saves time: where its copies do not fit in what the
    // file may use (a small file on a machine of many cores), the scan is
    // read in one go instead of being refused.
    bool ok = true;
    if (starts && job.ends && job.copies) {
        starts[0] = d->bits.at;
        int64_t found = restart_positions(d->bytes, d->length, d->bits.at, starts + 1, job.intervals - 1);
        // A scan that ends before its intervals do is read in one go.
        if (found == job.intervals - 1) {
            job.starts = starts;
            row_band_pool_run(decode_band_pool(), run_band, &job, job.runs, d->threads);
            ok = join_runs(d, &job);
            *done = true;
        }
    }
    decoder_heap_free(starts);
    decoder_heap_free(job.ends);
    decoder_heap_free(job.copies);
    return ok;
}
