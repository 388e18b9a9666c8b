// A baseline scan in stripes of rows: while one thread decodes the next
// stripe's codes, the others make the stripe before it into samples, so the
// inverse transform costs no time beside the entropy decoding. A
// progressive scan only gathers coefficients; they are transformed at the
// end (decode/jpeg_pixels.cpp).
#include "decode/jpeg_decoder_internal.h"
#include "decode/jpeg_restart_split.h"

#include "platform/os_services.h"
#include "decode/decode_threads.h"

static const int64_t STRIPE_MAX_BLOCKS = 8192;   // 1 MiB of coefficients a stripe
static const int STRIPES_WANTED = 32;            // more than the threads, so the first stripe costs little alone

struct StripeJob {
    JpegDecoder *d;
    int rows, stripe_rows;
    int stripe;             // the one being transformed; stripe + 1 is being decoded
    int64_t decoded[2];     // blocks each buffer holds
    int32_t transform_bands;
    bool failed;
};

static void transform_stripe_part(StripeJob *job, int part)
{
    const JpegDecoder *d = job->d;
    int buffer = job->stripe & 1, first_row = job->stripe * job->stripe_rows;
    int64_t count = job->decoded[buffer], per_row = jpeg_scan_row_blocks(d);
    int64_t first = count * part / job->transform_bands, end = count * (part + 1) / job->transform_bands;
    const int16_t *blocks = d->stripes[buffer];
    for (int64_t n = first; n < end; n++) {
        int component, bx, by;
        jpeg_scan_block_place(d, first_row + (int)(n / per_row), n % per_row, &component, &bx, &by);
        const JpegComponent &c = d->components[component];
        jpeg_idct_block(c.plane + (int64_t)c.width * by * 8 + bx * 8, c.width, blocks + 64 * n);
    }
}

static bool decode_stripe(StripeJob *job, int stripe)
{
    int first = stripe * job->stripe_rows, end = first + job->stripe_rows;
    if (end > job->rows)
        end = job->rows;
    return jpeg_read_scan_rows(job->d, first, end, job->d->stripes[stripe & 1], &job->decoded[stripe & 1]);
}

// Band 0 decodes the next stripe; the others transform this one.
static void stripe_band(void *job_pointer, int32_t band, int32_t)
{
    StripeJob *job = (StripeJob *)job_pointer;
    if (band > 0) {
        transform_stripe_part(job, band - 1);
        return;
    }
    int next = job->stripe + 1;
    job->decoded[next & 1] = 0;
    if (next * job->stripe_rows < job->rows && !job->d->scan_ended && !decode_stripe(job, next))
        job->failed = true;
}

static bool make_stripes(JpegDecoder *d, int64_t blocks)
{
    if (d->stripes[0] && d->stripe_blocks >= blocks)
        return true;
    for (int i = 0; i < 2; i++) {
        decoder_heap_free(d->stripes[i]);
        d->stripes[i] = (int16_t *)decoder_heap_alloc((uint64_t)blocks * 64 * sizeof(int16_t));
        if (!d->stripes[i])
            return false;
    }
    d->stripe_blocks = blocks;
    return true;
}

static bool read_scan_in_stripes(JpegDecoder *d)
{
    jpeg_start_scan(d);
    StripeJob job = {};
    job.d = d;
    job.rows = jpeg_scan_rows(d);
    if (d->progressive)
        return jpeg_read_scan_rows(d, 0, job.rows, nullptr, &job.decoded[0]);
    int64_t per_row = jpeg_scan_row_blocks(d);
    job.stripe_rows = (job.rows + STRIPES_WANTED - 1) / STRIPES_WANTED;
    if (job.stripe_rows * per_row > STRIPE_MAX_BLOCKS)
        job.stripe_rows = (int)(STRIPE_MAX_BLOCKS / per_row);
    if (job.stripe_rows < 1)
        job.stripe_rows = 1;
    if (!make_stripes(d, job.stripe_rows * per_row))
        return false;
    // A scan may name a component twice; the later of its blocks must win,
    // so such a stripe is transformed in order, by one thread.
    bool repeats = false;
    for (int j = 0; j < d->scan_count; j++)
        for (int k = 0; k < j; k++)
            repeats |= d->order[j] == d->order[k];
    job.transform_bands = d->threads > 1 && !repeats ? d->threads - 1 : 1;
    if (!decode_stripe(&job, 0))
        return false;
    for (job.stripe = 0; job.stripe * job.stripe_rows < job.rows; job.stripe++) {
        if (job.decoded[job.stripe & 1] == 0)
            break;
        row_band_pool_run(decode_band_pool(), stripe_band, &job, 1 + job.transform_bands, d->threads);
        if (job.failed)
            return false;
    }
    return true;
}

bool jpeg_read_scan(JpegDecoder *d)
{
    bool done = false;
    bool ok = jpeg_read_scan_split(d, &done) && (done || read_scan_in_stripes(d));
    for (int k = 0; k < d->scan_count; k++)
        d->written[d->order[k]] = true;
    return ok;
}
