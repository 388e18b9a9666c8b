// Mirrored copies and nearest-neighbour sampling into a view rectangle.
//
// Each view column's source x is worked out once per call and each row's
// source y once per row, with exactly the precisions of the per-pixel
// formulas, so no pixel pays a division. The mapping of each axis is
// monotonic, so the columns that hit the source form one span, which is
// copied, copied backwards or gathered, or, when the source has alpha,
// blended by the rule as it is read. In grey, the span is greyed on its way
// to the canvas, or, when the source has alpha, on its way to the rule.
// Bands of rows go to the pool's helpers.
#include "render/scaled_image.h"

#include "render/grey_pixels.h"
#include "render/image.h"
#include "render/mix_rows_internal.h"
#include "render/row_bands.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int32_t truncate_to_int32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return (int32_t)value;
}

// --------------------------------------------------------------- axis maps

enum : uint8_t {
    AXIS_COPY,          // k + offset, single precision
    AXIS_COPY_MIRRORED, // size - (k + offset), single precision
    AXIS_ZOOM,          // k / zoom + offset, double rounded to single
    AXIS_ZOOM_MIRRORED, // size - (k / zoom + offset), double rounded to single
};

struct AxisMap {
    uint8_t rule;
    int32_t size; // of the source along this axis
    float offset;
    double zoom;
};

// The source index for view index k, or -1 for none.
static int32_t source_index(const AxisMap &m, int64_t k)
{
    float at;
    switch (m.rule) {
    case AXIS_COPY: at = (float)k + m.offset; break;
    case AXIS_COPY_MIRRORED: at = (float)m.size - ((float)k + m.offset); break;
    case AXIS_ZOOM: at = (float)((double)(float)k / m.zoom + (double)m.offset); break;
    default: at = (float)((double)m.size - ((double)(float)k / m.zoom + (double)m.offset)); break;
    }
    // Below 0, at or past the size (truncation toward zero keeps [0, size)
    // inside), and NaN: no source pixel.
    if (!((double)at >= 0.0 && (double)at < (double)m.size))
        return -1;
    return (int32_t)at;
}

// ------------------------------------------------------------- row writers

static const int32_t BAND = 2048; // view columns mapped at a time

// How the hit columns of a band read the source row.
// A halved row reads every other pixel of its source run.
enum : uint8_t { RUN_FORWARD, RUN_BACKWARD, RUN_EVERY_OTHER, RUN_GATHER, RUN_SPARSE };

struct Band {
    int32_t map[BAND]; // source x per column, -1 for none
    int32_t from, to;  // the hit columns, half-open
    uint8_t run;
};

static void classify(Band *band, int32_t count)
{
    band->from = 0;
    while (band->from < count && band->map[band->from] < 0)
        band->from++;
    band->to = count;
    while (band->to > band->from && band->map[band->to - 1] < 0)
        band->to--;
    bool forward = true, backward = true, halved = true, dense = true;
    for (int32_t k = band->from; k + 1 < band->to; k++) {
        int32_t a = band->map[k], b = band->map[k + 1];
        forward &= b == a + 1;
        backward &= b == a - 1;
        halved &= b == a + 2;
        dense &= b >= 0;
    }
    band->run = forward    ? RUN_FORWARD
                : backward ? RUN_BACKWARD
                : halved   ? RUN_EVERY_OTHER
                : dense    ? RUN_GATHER
                           : RUN_SPARSE;
}

static void copy_backward(uint32_t *to, const uint32_t *last, int64_t count)
{
    int64_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4) {
        __m128i four = _mm_loadu_si128((const __m128i *)(last - k - 3));
        _mm_storeu_si128((__m128i *)(to + k), _mm_shuffle_epi32(four, _MM_SHUFFLE(0, 1, 2, 3)));
    }
#endif
    for (; k < count; k++)
        to[k] = last[-k];
}

// How far ahead a halved row asks for its source: 4 KiB, the processor's
// own prefetch falling behind a read that skips half of what it brings.
static const uintptr_t EVERY_OTHER_READ_AHEAD = 4096;

// to[k] = from[2 k]. The vectors stop one step early, so that none reads
// the pixel after the run's last.
static void copy_every_other(uint32_t *to, const uint32_t *from, int64_t count)
{
    int64_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 < count; k += 4) {
        if (k % 8 == 0)
            _mm_prefetch((const char *)((uintptr_t)(from + 2 * k) + EVERY_OTHER_READ_AHEAD), _MM_HINT_T0);
        __m128 low = _mm_loadu_ps((const float *)(from + 2 * k));
        __m128 high = _mm_loadu_ps((const float *)(from + 2 * k + 4));
        _mm_storeu_ps((float *)(to + k), _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    }
#endif
    for (; k < count; k++)
        to[k] = from[2 * k];
}

// A halved row through the rule, a quarter of its band at a time by way of
// `scratch`, so that its source is still being asked for while a part blends.
static void mix_every_other(uint32_t *out, const uint32_t *from, int64_t count, uint32_t *scratch, bool grey)
{
    const int64_t part = BAND / 4;
    for (int64_t i = 0; i < count; i += part) {
        int64_t n = count - i < part ? count - i : part;
        copy_every_other(scratch, from + 2 * i, n);
        (grey ? image_mix_row_grey : image_mix_row)(out + i, scratch, n);
    }
}

// The band's source pixels of one row, in view order, written to `out`.
static void fetch(uint32_t *out, const Band &band, const uint32_t *row)
{
    int64_t count = band.to - band.from;
    const int32_t *map = band.map + band.from;
    if (band.run == RUN_FORWARD)
        memcpy(out, row + map[0], (size_t)count * 4);
    else if (band.run == RUN_BACKWARD)
        copy_backward(out, row + map[0], count);
    else if (band.run == RUN_EVERY_OTHER)
        copy_every_other(out, row + map[0], count);
    else
        for (int64_t k = 0; k < count; k++)
            out[k] = row[map[k]];
}

// One row of a band: `to` is the canvas pixel of the band's column 0.
static void write_row(uint32_t *to, const Band &band, const uint32_t *row, bool opaque, uint32_t *scratch)
{
    int64_t count = band.to - band.from;
    uint32_t *out = to + band.from;
    if (band.run == RUN_SPARSE) {
        for (int32_t k = band.from; k < band.to; k++)
            if (band.map[k] >= 0)
                image_mix_row(to + k, row + band.map[k], 1);
    } else if (opaque) {
        // The rule copies every pixel of an opaque source.
        fetch(out, band, row);
    } else if (band.run == RUN_FORWARD) {
        image_mix_row(out, row + band.map[band.from], count);
    } else if (band.run == RUN_BACKWARD) {
        // Blended as it is read, with no stack row between.
        image_mix_row_backward(out, row + band.map[band.from], count);
    } else if (band.run == RUN_EVERY_OTHER) {
        // Shuffled into a stack row faster than the gather reads it.
        mix_every_other(out, row + band.map[band.from], count, scratch, false);
    } else {
        image_mix_row_mapped(out, row, band.map + band.from, count);
    }
}

// fetch with each pixel greyed on its way to `out`. A magnified span reads
// each source pixel several times, so its source run is greyed once into
// `scratch` and gathered from there; any other gathered span is gathered
// into `scratch` and greyed from there, and `out` may then be `scratch`.
static void fetch_grey(uint32_t *out, const Band &band, const uint32_t *row, uint32_t *scratch)
{
    int64_t count = band.to - band.from;
    const int32_t *map = band.map + band.from;
    if (band.run == RUN_FORWARD) {
        grey_row(out, row + map[0], count);
    } else if (band.run == RUN_BACKWARD) {
        grey_row_backward(out, row + map[0], count);
    } else if (band.run == RUN_EVERY_OTHER) {
        // Greyed in place, in the grey rows' widest lanes, while still in
        // the first level of cache.
        copy_every_other(out, row + map[0], count);
        grey_row(out, out, count);
    } else {
        // The map is monotonic: its ends bound the run it reads.
        int32_t low = map[0] < map[count - 1] ? map[0] : map[count - 1];
        int64_t run = (int64_t)(map[0] < map[count - 1] ? map[count - 1] : map[0]) - low + 1;
        if (out != scratch && run < count) {
            grey_row(scratch, row + low, run);
            for (int64_t k = 0; k < count; k++)
                out[k] = scratch[map[k] - low];
        } else {
            fetch(scratch, band, row);
            grey_row(out, scratch, count);
        }
    }
}

// write_row with the source's pixels in grey before the rule sees them.
static void write_row_grey(uint32_t *to, const Band &band, const uint32_t *row, bool opaque, uint32_t *scratch)
{
    if (band.run == RUN_SPARSE) {
        for (int32_t k = band.from; k < band.to; k++)
            if (band.map[k] >= 0) {
                uint32_t grey = grey_pixel(row[band.map[k]]);
                image_mix_row(to + k, &grey, 1);
            }
    } else if (opaque) {
        fetch_grey(to + band.from, band, row, scratch);
    } else if (band.run == RUN_FORWARD) {
        image_mix_row_grey(to + band.from, row + band.map[band.from], band.to - band.from);
    } else if (band.run == RUN_BACKWARD) {
        image_mix_row_grey_backward(to + band.from, row + band.map[band.from], band.to - band.from);
    } else if (band.run == RUN_EVERY_OTHER) {
        mix_every_other(to + band.from, row + band.map[band.from], band.to - band.from, scratch, true);
    } else {
        image_mix_row_grey_mapped(to + band.from, row, band.map + band.from, band.to - band.from);
    }
}

// The next source row's first pixels asked for while this row is drawn,
// in the order the band reads them.
static void ask_for_row(const Band &band, const uint32_t *row)
{
    int32_t first = band.map[band.from], last = band.map[band.to - 1];
    image_ask_for_row(row + first, (int64_t)(first < last ? last - first : first - last) + 1, last < first);
}

// One call's work: the clipped canvas area and what each of its pixels
// reads. Bands are runs of canvas rows.
struct MappedJob {
    Image *canvas;
    Rect view;
    const Image *source;
    AxisMap columns, rows;
    bool grey, opaque;
    int64_t x0, x1, y0, y1;
    int64_t band_rows;
};

static void draw_mapped_rows(const MappedJob &job, int64_t y0, int64_t y1)
{
    Image *canvas = job.canvas;
    const Image *source = job.source;
    Band band;
    uint32_t scratch[BAND];
    for (int64_t bx = job.x0; bx < job.x1; bx += BAND) {
        int32_t count = (int32_t)(job.x1 - bx < BAND ? job.x1 - bx : BAND);
        for (int32_t k = 0; k < count; k++)
            band.map[k] = source_index(job.columns, bx + k - job.view.x);
        classify(&band, count);
        if (band.from >= band.to)
            continue;
        int32_t previous = -1;
        int32_t sy = y0 < y1 ? source_index(job.rows, y0 - job.view.y) : -1;
        for (int64_t y = y0; y < y1; y++) {
            int32_t next = y + 1 < y1 ? source_index(job.rows, y + 1 - job.view.y) : -1;
            if (next >= 0 && next != sy && band.run != RUN_SPARSE)
                ask_for_row(band, source->data + (int64_t)next * source->width);
            uint32_t *to = canvas->data + y * canvas->width + bx;
            if (sy >= 0 && job.opaque && sy == previous && band.run != RUN_SPARSE)
                memcpy(to + band.from, to - canvas->width + band.from, (size_t)(band.to - band.from) * 4);
            else if (sy >= 0)
                (job.grey ? write_row_grey : write_row)(to, band, source->data + (int64_t)sy * source->width,
                                                        job.opaque, scratch);
            previous = sy;
            sy = next;
        }
    }
}

static void draw_mapped_band(void *job, int32_t band, int32_t worker)
{
    (void)worker;
    const MappedJob &j = *(const MappedJob *)job;
    int64_t y0 = j.y0 + band * j.band_rows;
    int64_t y1 = y0 + j.band_rows < j.y1 ? y0 + j.band_rows : j.y1;
    draw_mapped_rows(j, y0, y1);
}

static void draw_mapped(RowBandPool *pool, Image *canvas, Rect view, const Image *source, const AxisMap &columns,
                        const AxisMap &rows, bool grey)
{
    if (!image_has_pixels(canvas) || !image_has_pixels(source))
        return;
    MappedJob job = {canvas, view, source, columns, rows, grey, false, 0, 0, 0, 0, 0};
    job.x0 = view.x > 0 ? view.x : 0;
    job.y0 = view.y > 0 ? view.y : 0;
    int64_t x1 = (int64_t)view.x + view.width, y1 = (int64_t)view.y + view.height;
    job.x1 = x1 < canvas->width ? x1 : canvas->width;
    job.y1 = y1 < canvas->height ? y1 : canvas->height;
    if (job.x1 <= job.x0 || job.y1 <= job.y0)
        return;
    // An opaque source writes without reading the canvas, so a row that
    // repeats the previous one's source row can copy the canvas row above.
    job.opaque = !(source->flags & (IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT));
    int32_t threads = row_band_pool_threads(pool);
    int64_t least = job.opaque && !grey ? ROW_BANDS_COPY_PIXELS : ROW_BANDS_ARITHMETIC_PIXELS;
    int32_t bands = row_bands_for(job.y1 - job.y0, job.x1 - job.x0, least, threads);
    if (bands == 1) {
        draw_mapped_rows(job, job.y0, job.y1);
        return;
    }
    job.band_rows = (job.y1 - job.y0 + bands - 1) / bands;
    bands = (int32_t)((job.y1 - job.y0 + job.band_rows - 1) / job.band_rows);
    row_band_pool_run(pool, draw_mapped_band, &job, bands, threads);
}

// ------------------------------------------------------------------ drawing

static void draw_copy(RowBandPool *pool, Image *canvas, Rect view, const Image *source, float ox, float oy,
                      bool mirror_x, bool mirror_y, bool grey)
{
    if (!source)
        return;
    AxisMap columns = {mirror_x ? AXIS_COPY_MIRRORED : AXIS_COPY, source->width, ox, 1.0};
    AxisMap rows = {mirror_y ? AXIS_COPY_MIRRORED : AXIS_COPY, source->height, oy, 1.0};
    draw_mapped(pool, canvas, view, source, columns, rows, grey);
}

void draw_image_flip_h(RowBandPool *pool, Image *canvas, Rect view, const Image *source, float ox, float oy, bool grey)
{
    draw_copy(pool, canvas, view, source, ox, oy, true, false, grey);
}

void draw_image_flip_v(RowBandPool *pool, Image *canvas, Rect view, const Image *source, float ox, float oy, bool grey)
{
    draw_copy(pool, canvas, view, source, ox, oy, false, true, grey);
}

void draw_image_flip_hv(RowBandPool *pool, Image *canvas, Rect view, const Image *source, float ox, float oy, bool grey)
{
    draw_copy(pool, canvas, view, source, ox, oy, true, true, grey);
}

void draw_image_sampled(RowBandPool *pool, Image *canvas, Rect view, const Image *source, double zoom, float pan_x,
                        float pan_y, bool flip_h, bool flip_v, bool grey)
{
    // A zoom that is not a positive number shows nothing anywhere.
    if (!source || !(zoom > 0.0) || zoom > 1e300)
        return;
    AxisMap columns = {flip_h ? AXIS_ZOOM_MIRRORED : AXIS_ZOOM, source->width, pan_x, zoom};
    AxisMap rows = {flip_v ? AXIS_ZOOM_MIRRORED : AXIS_ZOOM, source->height, pan_y, zoom};
    draw_mapped(pool, canvas, view, source, columns, rows, grey);
}
