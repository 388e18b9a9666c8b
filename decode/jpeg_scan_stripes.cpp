// A baseline scan in stripes of rows: while one thread decodes the next
// stripe's codes, the others make the stripe before it into samples, so the
// inverse transform costs no time beside the entropy decoding. A
// progressive scan only gathers coefficients; they are transformed at the
// end, in stripes too (decode/jpeg_pixels.cpp).
#include "decode/jpeg_decoder.h"
#include "decode/jpeg_decoder_internal.h"
#include "decode/jpeg_pixels.h"
#include "decode/jpeg_restart_split.h"

#include "platform/os_services.h"
#include "decode/decode_threads.h"

#include <string.h>

static const int STRIPES_WANTED = 32;            // more than the threads, so the first stripe costs little alone
static const int PROGRESSIVE_PIECE_ROWS = 16;    // scan rows read between looks at whether to stop

// Where the blocks of one MCU (one block, when the scan has one component) go.
struct BlockPlace {
    int component, dx, dy, h, v;
};

struct StripeJob {
    JpegDecoder *d;
    int rows, stripe_rows;
    int stripe;             // the one being transformed; stripe + 1 is being decoded
    int64_t decoded[2];     // blocks each buffer holds
    int32_t transform_bands;
    bool failed;
    BlockPlace places[64];
    int per_mcu;
    // Picture rows made final by the stripes before this one, converted
    // beside the transform when the scan carries every component.
    bool converts;
    int convert_first, convert_end;
    int32_t convert_bands;
};

static void transform_stripe_part(StripeJob *job, int part)
{
    const JpegDecoder *d = job->d;
    int buffer = job->stripe & 1, first_row = job->stripe * job->stripe_rows;
    int64_t count = job->decoded[buffer], per_row = jpeg_scan_row_blocks(d);
    int64_t first = count * part / job->transform_bands, end = count * (part + 1) / job->transform_bands;
    const int16_t *blocks = d->stripes[buffer];
    int row = first_row + (int)(first / per_row), in_row = (int)(first % per_row);
    int mcu = in_row / job->per_mcu, slot = in_row % job->per_mcu, mcus = (int)(per_row / job->per_mcu);
    JpegIdctPair pair = jpeg_idct_form()->pair;
    uint8_t *held = nullptr; // a block waiting for the next to be transformed with it
    int held_stride = 0;
    const uint16_t *held_quant = nullptr;
    for (int64_t n = first; n < end; n++) {
        const BlockPlace &p = job->places[slot];
        const JpegComponent &c = d->components[p.component];
        int bx = mcu * p.h + p.dx, by = row * p.v + p.dy;
        uint8_t *out = jpeg_plane_row(&c, by * 8) + bx * 8;
        const uint16_t *quant = d->quant[c.quant_table];
        if (held) {
            pair(held, held_stride, blocks + 64 * (n - 1), held_quant, out, c.width, blocks + 64 * n, quant);
            held = nullptr;
        } else {
            held = out;
            held_stride = c.width;
            held_quant = quant;
        }
        if (++slot == job->per_mcu) {
            slot = 0;
            if (++mcu == mcus) {
                mcu = 0;
                row++;
            }
        }
    }
    if (held)
        jpeg_idct_block_dequantised(held, held_stride, blocks + 64 * (end - 1), held_quant);
}

static bool decode_stripe(StripeJob *job, int stripe)
{
    int first = stripe * job->stripe_rows, end = first + job->stripe_rows;
    if (end > job->rows)
        end = job->rows;
    return jpeg_read_scan_rows(job->d, first, end, job->d->stripes[stripe & 1], &job->decoded[stripe & 1]);
}

// Band 0 decodes the next stripe; the next ones transform this one, the
// last convert the rows the stripes before it finished.
static void stripe_band(void *job_pointer, int32_t band, int32_t)
{
    StripeJob *job = (StripeJob *)job_pointer;
    if (band > job->transform_bands) {
        jpeg_convert_part(job->d, job->convert_first, job->convert_end, band - 1 - job->transform_bands,
                          job->convert_bands);
        return;
    }
    if (band > 0) {
        transform_stripe_part(job, band - 1);
        return;
    }
    int next = job->stripe + 1;
    job->decoded[next & 1] = 0;
    if (next * job->stripe_rows < job->rows && !job->d->scan_ended && !decode_stripe(job, next))
        job->failed = true;
}

static void lay_out_places(StripeJob *job)
{
    const JpegDecoder *d = job->d;
    job->per_mcu = 0;
    for (int k = 0; k < d->scan_count; k++) {
        const JpegComponent &c = d->components[d->order[k]];
        int h = d->scan_count == 1 ? 1 : c.h, v = d->scan_count == 1 ? 1 : c.v;
        for (int y = 0; y < v; y++)
            for (int x = 0; x < h; x++)
                job->places[job->per_mcu++] = BlockPlace{d->order[k], x, y, h, v};
    }
}

// Picture rows final once the scan's rows [0, done) are transformed.
static int rows_final_after(const StripeJob *job, int done)
{
    const JpegDecoder *d = job->d;
    int plane_rows[4] = {};
    for (int k = 0; k < d->component_count; k++) {
        int v = d->scan_count == 1 ? 1 : d->components[k].v;
        plane_rows[k] = done >= job->rows ? d->components[k].y : done * v * 8;
    }
    return jpeg_rows_final(d, plane_rows);
}

static bool scan_repeats_a_component(const JpegDecoder *d)
{
    bool repeats = false;
    for (int j = 0; j < d->scan_count; j++)
        for (int k = 0; k < j; k++)
            repeats |= d->order[j] == d->order[k];
    return repeats;
}

static bool converts_as_it_goes(const JpegDecoder *d)
{
    return !d->progressive && d->scans_seen == 1 && d->scan_count == d->component_count && !scan_repeats_a_component(d);
}

// Three stripes of rows: the one being transformed, the one whose rows are
// converted, and the rows above that its upsampling reads.
static bool make_planes_for(const StripeJob *job)
{
    JpegDecoder *d = job->d;
    int ring_rows[4] = {};
    for (int k = 0; k < d->component_count && job->converts && !d->whole_planes; k++)
        ring_rows[k] = 3 * job->stripe_rows * 8 * (d->scan_count == 1 ? 1 : d->components[k].v);
    return jpeg_make_planes(d, ring_rows);
}

static int64_t stripe_blocks(const StripeJob *job, int stripe)
{
    int first = stripe * job->stripe_rows, end = first + job->stripe_rows;
    return (int64_t)((end < job->rows ? end : job->rows) - first) * jpeg_scan_row_blocks(job->d);
}

static void clear_ring_stripe(const StripeJob *job, int stripe)
{
    const JpegDecoder *d = job->d;
    for (int k = 0; k < d->component_count; k++) {
        const JpegComponent *c = &d->components[k];
        int rows = job->stripe_rows * 8 * (d->scan_count == 1 ? 1 : c->v);
        memset(jpeg_plane_row(c, stripe * rows), 0, (size_t)rows * (size_t)c->width);
    }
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
    // A progressive scan in pieces, so that a decode asked to stop stops soon.
    if (d->progressive) {
        for (int first = 0; first < job.rows && !d->scan_ended; first += PROGRESSIVE_PIECE_ROWS) {
            if (jpeg_abandoned())
                return false;
            int end = first + PROGRESSIVE_PIECE_ROWS < job.rows ? first + PROGRESSIVE_PIECE_ROWS : job.rows;
            if (!jpeg_read_scan_rows(d, first, end, nullptr, &job.decoded[0]))
                return false;
        }
        return true;
    }
    int64_t per_row = jpeg_scan_row_blocks(d);
    job.stripe_rows = (job.rows + STRIPES_WANTED - 1) / STRIPES_WANTED;
    if (job.stripe_rows * per_row > JPEG_STRIPE_MAX_BLOCKS)
        job.stripe_rows = (int)(JPEG_STRIPE_MAX_BLOCKS / per_row);
    if (job.stripe_rows < 1)
        job.stripe_rows = 1;
    if (!make_stripes(d, job.stripe_rows * per_row))
        return false;
    // A scan may name a component twice; the later of its blocks must win,
    // so such a stripe is transformed in order, by one thread.
    bool repeats = scan_repeats_a_component(d);
    job.transform_bands = d->threads > 1 && !repeats ? d->threads - 1 : 1;
    lay_out_places(&job);
    // The first scan carrying every component, each once, puts every sample
    // in its place as it goes: the rows above the stripe are final.
    job.converts = converts_as_it_goes(d);
    if (!d->planes_made && !make_planes_for(&job))
        return false;
    if (job.converts && !jpeg_pixels_start(d))
        return false;
    bool rings = d->components[d->order[0]].ring_rows != 0;
    if (!decode_stripe(&job, 0))
        return false;
    for (job.stripe = 0; job.stripe * job.stripe_rows < job.rows; job.stripe++) {
        if (jpeg_abandoned())
            return false;
        // A ring's rows still hold an earlier stripe's samples; blocks no
        // scan reaches are zeros, so a stripe cut short starts from zeros.
        if (rings && job.decoded[job.stripe & 1] < stripe_blocks(&job, job.stripe))
            clear_ring_stripe(&job, job.stripe);
        if (job.decoded[job.stripe & 1] == 0 && !rings)
            break;
        job.convert_first = job.convert_end = d->picture_rows;
        job.convert_bands = 0;
        if (job.converts) {
            job.convert_end = rows_final_after(&job, job.stripe * job.stripe_rows);
            job.convert_bands = jpeg_convert_bands(d, job.convert_end - job.convert_first, job.transform_bands);
        }
        row_band_pool_run(decode_band_pool(), stripe_band, &job, 1 + job.transform_bands + job.convert_bands,
                          d->threads);
        d->picture_rows = job.convert_end;
        if (job.failed)
            return false;
    }
    return true;
}

bool jpeg_read_scan(JpegDecoder *d)
{
    // Rings are for the stripes alone; a baseline scan read otherwise writes
    // whole planes. A progressive scan writes coefficients alone.
    bool splits = d->restart_interval != 0 && d->threads > 1;
    if (!d->progressive && !d->planes_made && (splits || !converts_as_it_goes(d)) && !jpeg_make_planes(d, nullptr))
        return false;
    bool done = false;
    bool ok = jpeg_read_scan_split(d, &done) && (done || read_scan_in_stripes(d));
    for (int k = 0; k < d->scan_count; k++)
        d->written[d->order[k]] = true;
    return ok;
}

bool jpeg_read_surveyed_rows(JpegDecoder *d, int k, int first, int end)
{
    JpegDecoder *scan = d->surveyed[k].state;
    if (first == 0)
        jpeg_start_scan(scan);
    // A scan of one component has that component's block rows.
    int per_mcu_row = scan->scan_count == 1 ? scan->components[scan->order[0]].v : 1;
    int rows = jpeg_scan_rows(scan), from = first * per_mcu_row, to = end * per_mcu_row;
    from = from < rows ? from : rows;
    to = to < rows ? to : rows;
    int64_t decoded = 0;
    return from >= to || scan->scan_ended || jpeg_read_scan_rows(scan, from, to, nullptr, &decoded);
}
