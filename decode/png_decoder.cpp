// PNG decoding: the chunks read in stb_image's order and with its checks,
// the data chunks inflated where they lie into exactly the rows' bytes
// (in the picture's own block, behind the pixels, where they fit), each row
// unfiltered in place and made into pixels in the picture's block.
#include "decode/png_decoder.h"

#include "decode/decode_threads.h"
#include "decode/inflate.h"
#include "decode/png_rows.h"
#include "platform/os_services.h"
#include "render/image.h"
#include "render/image_internal.h"
#include "render/row_bands.h"

#include <new>
#include <string.h>

static const uint32_t PNG_MAX_DIMENSION = 1u << 24; // stb_image's STBI_MAX_DIMENSIONS
static const int64_t PNG_OVERLAP_BYTES = (int64_t)4 << 20; // inflated bytes worth a second thread

static uint32_t be32_at(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static constexpr uint32_t chunk_type(const char *t)
{
    return (uint32_t)(uint8_t)t[0] << 24 | (uint32_t)(uint8_t)t[1] << 16 | (uint32_t)(uint8_t)t[2] << 8 |
           (uint32_t)(uint8_t)t[3];
}

static bool read_header_chunk(const uint8_t *d, uint32_t length, PngFile *f)
{
    if (length != 13)
        return false;
    f->width = be32_at(d);
    f->height = be32_at(d + 4);
    f->depth = d[8];
    f->colour = d[9];
    f->interlace = d[12];
    if (f->width > PNG_MAX_DIMENSION || f->height > PNG_MAX_DIMENSION)
        return false;
    int32_t depth = f->depth, colour = f->colour;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
        return false;
    if (colour > 6 || (colour == 3 && depth == 16) || (colour != 3 && (colour & 1)))
        return false;
    if (d[10] != 0 || d[11] != 0 || f->interlace > 1 || f->width == 0 || f->height == 0)
        return false;
    f->channels = colour == 3 ? 1 : (colour & 2 ? 3 : 1) + (colour & 4 ? 1 : 0);
    // stb_image's own ceiling of 2^30 bytes is never below the guard's
    // size limits, which say "too large" with the size itself.
    return true;
}

static bool read_palette_chunk(const uint8_t *d, uint32_t length, PngFile *f)
{
    if (length > 256 * 3 || length % 3 != 0)
        return false;
    f->palette_colours = (int32_t)(length / 3);
    for (int32_t i = 0; i < f->palette_colours; i++) {
        memcpy(f->palette + 4 * i, d + 3 * i, 3);
        f->palette[4 * i + 3] = 255;
    }
    if (f->palette_colours > f->palette_written)
        f->palette_written = f->palette_colours;
    return true;
}

static bool read_transparency_chunk(const uint8_t *d, uint32_t length, PngFile *f)
{
    static const uint8_t GREY_SCALE[17] = {0, 0xFF, 0x55, 0, 0x11, 0, 0, 0, 0x01};
    if (f->compressed > 0)
        return false; // after the data
    if (f->colour == 3) {
        if (f->palette_colours == 0 || length > (uint32_t)f->palette_colours)
            return false;
        f->palette_alpha = true;
        for (uint32_t i = 0; i < length; i++)
            f->palette[4 * i + 3] = d[i];
        return true;
    }
    if (!(f->channels & 1) || length != (uint32_t)f->channels * 2)
        return false;
    f->keyed = true;
    for (int32_t k = 0; k < f->channels; k++) {
        uint32_t value = (uint32_t)d[2 * k] << 8 | d[2 * k + 1];
        f->key16[k] = (uint16_t)value;
        f->key8[k] = (uint8_t)((value & 255) * GREY_SCALE[f->depth]);
    }
    return true;
}

// One chunk's effect; false where stb_image gives up. `first` is true
// until the header chunk.
static bool read_chunk(uint32_t type, const uint8_t *d, uint32_t length, bool *first, PngFile *f)
{
    if (type == chunk_type("CgBI")) {
        f->apple = true;
        return true;
    }
    if (type == chunk_type("IHDR")) {
        if (!*first)
            return false;
        *first = false;
        return read_header_chunk(d, length, f);
    }
    if (*first)
        return false;
    if (type == chunk_type("PLTE"))
        return read_palette_chunk(d, length, f);
    if (type == chunk_type("tRNS"))
        return read_transparency_chunk(d, length, f);
    if (type == chunk_type("IDAT")) {
        if (f->colour == 3 && f->palette_colours == 0)
            return false;
        f->compressed += length;
        f->data_chunks++;
        return true;
    }
    return (type & (1u << 29)) != 0; // ancillary chunks are skipped, critical ones refused
}

bool png_read_file(const uint8_t *bytes, int64_t length, PngFile *f)
{
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    memset(f, 0, sizeof(*f));
    for (int i = 0; i < 256; i++)
        f->palette[4 * i + 3] = 255;
    f->bytes = bytes;
    f->length = length;
    if (!bytes || length < 8 || memcmp(bytes, SIGNATURE, 8) != 0)
        return false;
    bool first = true;
    for (int64_t at = 8;;) {
        if (at + 8 > length)
            return false;
        uint32_t size = be32_at(bytes + at), type = be32_at(bytes + at + 4);
        if (type == chunk_type("IEND"))
            return !first && f->compressed > 0;
        // A chunk without room for itself and its check bytes leaves the
        // next chunk's header past the end.
        if ((int64_t)size > length - at - 12)
            return false;
        if (!read_chunk(type, bytes + at + 8, size, &first, f))
            return false;
        at += 12 + (int64_t)size;
    }
}

// ------------------------------------------------------------ passes

struct Pass {
    int32_t x0, y0, dx, dy;
};

static const Pass WHOLE_PICTURE[1] = {{0, 0, 1, 1}};
static const Pass ADAM7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

static int64_t pass_width(const PngFile *f, const Pass &p)
{
    return ((int64_t)f->width - p.x0 + p.dx - 1) / p.dx;
}

static int64_t pass_height(const PngFile *f, const Pass &p)
{
    return ((int64_t)f->height - p.y0 + p.dy - 1) / p.dy;
}

static int64_t row_bytes(const PngFile *f, int64_t width)
{
    return ((int64_t)f->channels * width * f->depth + 7) >> 3;
}

static int64_t inflated_bytes(const PngFile *f)
{
    const Pass *passes = f->interlace ? ADAM7 : WHOLE_PICTURE;
    int64_t total = 0;
    for (int p = 0; p < (f->interlace ? 7 : 1); p++) {
        int64_t w = pass_width(f, passes[p]), h = pass_height(f, passes[p]);
        if (w > 0 && h > 0)
            total += (row_bytes(f, w) + 1) * h;
    }
    return total;
}

// ------------------------------------------------------------ the decode

// Where the rows have got to: rows are unfiltered in place, so only bytes
// the inflater can no longer copy from (a window behind its output) are
// touched while it runs.
struct RowCursor {
    int32_t pass;
    int64_t row;         // in the pass
    int64_t at;          // the row's filter byte in the inflated bytes
    const uint8_t *prior; // the unfiltered row above, or zeros
};

static const int64_t DEFLATE_WINDOW = 32768;

struct PngJob {
    const PngFile *file;
    InflateJob inflate;
    Image image;
    PngRowFormat format;
    uint32_t palette[256];
    uint8_t *zero_row, *unpacked;
    uint32_t *pass_pixels;
    bool has_alpha;
    const std::atomic<uint8_t> *abandon;
    RowCursor cursor;
    // Filled in by the rows.
    uint8_t flags;
    uint8_t highest_index;
    bool rows_failed;
    // The inflating's progress, for rows on another thread.
    Lock lock;
    Condition grew;
    int64_t available; // guarded by lock
    bool finished;     // guarded by lock
    int64_t inflated;  // the inflater's result, once finished
};

// A row's pixels, unfiltered first unless `unfiltered`.
static void one_row(PngJob *job, const Pass &p, int64_t width, int64_t bytes, bool unfiltered)
{
    const PngFile *f = job->file;
    RowCursor *c = &job->cursor;
    uint8_t *row = job->inflate.output + c->at;
    int32_t filter_bytes = f->depth < 8 ? 1 : f->channels * (f->depth / 8);
    if (!unfiltered && !png_unfilter_row(row, c->prior, bytes, filter_bytes)) {
        job->rows_failed = true;
        return;
    }
    job->format.width = (int32_t)width;
    uint32_t *to = job->image.data + (p.y0 + c->row * p.dy) * (int64_t)f->width;
    bool scattered = p.dx > 1;
    uint32_t *pixels = scattered ? job->pass_pixels : to;
    uint8_t highest = png_row_pixels(&job->format, row + 1, job->unpacked, pixels, job->has_alpha ? &job->flags : nullptr);
    if (highest > job->highest_index)
        job->highest_index = highest;
    if (scattered)
        for (int64_t i = 0; i < width; i++)
            to[p.x0 + i * p.dx] = pixels[i];
    c->prior = row + 1;
}

// 8-bit RGBA rows not interlaced go straight from their bytes to their
// pixels, each unfiltered against the pixels above it: one row, or two
// where `two_fit`.
static void rgba_rows(PngJob *job, int64_t bytes, bool two_fit)
{
    RowCursor *c = &job->cursor;
    int64_t width = job->file->width;
    const uint8_t *row = job->inflate.output + c->at;
    const uint32_t *above = (const uint32_t *)c->prior;
    uint32_t *to = job->image.data + c->row * width;
    job->format.width = (int32_t)width;
    bool pair = two_fit && png_unfilter_rgba_pixel_pair(&job->format, row, above, to, &job->flags);
    if (!pair && !png_unfilter_rgba_pixels(&job->format, row, above, to, &job->flags)) {
        job->rows_failed = true;
        return;
    }
    int64_t rows = pair ? 2 : 1;
    c->prior = (const uint8_t *)(to + (rows - 1) * width);
    c->at += rows * (bytes + 1);
    c->row += rows;
}

// The rows whose bytes all lie below `limit`, from where the cursor stands.
// True once every row is done.
static bool rows_below(PngJob *job, int64_t limit)
{
    const PngFile *f = job->file;
    const Pass *passes = f->interlace ? ADAM7 : WHOLE_PICTURE;
    int32_t count = f->interlace ? 7 : 1;
    RowCursor *c = &job->cursor;
    while (c->pass < count && !job->rows_failed) {
        const Pass &p = passes[c->pass];
        int64_t w = pass_width(f, p), h = pass_height(f, p);
        if (w <= 0 || h <= 0 || c->row >= h) {
            c->pass++, c->row = 0, c->prior = job->zero_row;
            continue;
        }
        int64_t bytes = row_bytes(f, w);
        if (c->at + bytes + 1 > limit)
            return false;
        bool two_fit = c->row + 1 < h && c->at + 2 * (bytes + 1) <= limit;
        if (!f->interlace && f->depth == 8 && f->channels == 4) {
            rgba_rows(job, bytes, two_fit);
            continue;
        }
        // Two rows unfiltered together where both can be; then each made into pixels.
        bool pair = two_fit && f->depth == 8 &&
                    png_unfilter_row_pair(job->inflate.output + c->at, c->prior, bytes, f->channels);
        for (int k = 0; k < (pair ? 2 : 1) && !job->rows_failed; k++) {
            one_row(job, p, w, bytes, pair);
            c->at += bytes + 1;
            c->row++;
        }
    }
    return true;
}

// On one thread the rows follow the inflating a window behind, while the
// bytes are still in the cache.
// An abandoned decode stops at the inflater's next progress.
static bool still_wanted(const PngJob *job)
{
    return !job->abandon || !*job->abandon;
}

static bool rows_as_inflated(void *context, int64_t made)
{
    rows_below((PngJob *)context, made - DEFLATE_WINDOW);
    return still_wanted((PngJob *)context);
}

static bool tell_progress(void *context, int64_t made)
{
    PngJob *job = (PngJob *)context;
    os_enter_lock(&job->lock);
    job->available = made;
    os_leave_lock(&job->lock);
    os_wake_condition(&job->grew);
    return still_wanted(job);
}

static void inflate_all(PngJob *job)
{
    int64_t made = inflate_stream(&job->inflate);
    os_enter_lock(&job->lock);
    job->inflated = made;
    job->finished = true;
    os_leave_lock(&job->lock);
    os_wake_condition(&job->grew);
}

// The rows on a thread of their own, each as soon as the inflater has
// moved a window past it.
static void follow_inflating(PngJob *job)
{
    int64_t done_below = 0;
    for (;;) {
        os_enter_lock(&job->lock);
        while (!(job->available > done_below || job->finished))
            os_wait_condition(&job->grew, &job->lock);
        done_below = job->available;
        bool finished = job->finished;
        bool complete = finished && job->inflated == job->inflate.output_capacity;
        int64_t limit = complete ? job->inflated : job->available - DEFLATE_WINDOW;
        os_leave_lock(&job->lock);
        if (finished && !complete)
            return;
        if (complete)
            done_below = INT64_MAX;
        if (rows_below(job, limit) || job->rows_failed || done_below == INT64_MAX)
            return;
    }
}

// Band 0 inflates, band 1 follows it row by row. Bands are taken in order,
// so one thread alone inflates everything before it starts the rows.
static void overlapped_band(void *context, int32_t band, int32_t)
{
    PngJob *job = (PngJob *)context;
    if (band == 0)
        inflate_all(job);
    else
        follow_inflating(job);
}

static void set_up_format(PngJob *job, bool blue_first)
{
    const PngFile *f = job->file;
    PngRowFormat *r = &job->format;
    r->depth = f->depth;
    r->colour = f->colour;
    r->channels = f->channels;
    r->keyed = f->keyed;
    memcpy(r->key8, f->key8, sizeof(r->key8));
    memcpy(r->key16, f->key16, sizeof(r->key16));
    r->red_shift = blue_first ? 16 : 0;
    r->blue_shift = blue_first ? 0 : 16;
    for (int i = 0; i < 256; i++) {
        const uint8_t *c = f->palette + 4 * i;
        uint32_t alpha = f->palette_alpha ? c[3] : 255;
        job->palette[i] = alpha << 24 | (uint32_t)c[0] << r->red_shift | (uint32_t)c[1] << 8 |
                          (uint32_t)c[2] << r->blue_shift;
    }
    r->palette = job->palette;
    job->has_alpha = f->keyed || f->channels == 2 || f->channels == 4 || (f->colour == 3 && f->palette_alpha);
}

// The data chunks where they lie, as the inflater's segments.
static InflateSegment *data_segments(const PngFile *f)
{
    InflateSegment *segments =
        (InflateSegment *)decoder_heap_alloc((uint64_t)f->data_chunks * sizeof(InflateSegment));
    int32_t n = 0;
    for (int64_t at = 8; segments && at + 8 <= f->length && n < f->data_chunks;) {
        uint32_t size = be32_at(f->bytes + at), type = be32_at(f->bytes + at + 4);
        if (type == chunk_type("IEND"))
            break;
        if (type == chunk_type("IDAT"))
            segments[n++] = InflateSegment{f->bytes + at + 8, (int64_t)size};
        at += 12 + (int64_t)size;
    }
    return segments;
}

// Where in the picture's own block the inflated rows can lie, or -1: each
// row's pixels, written once the row is unfiltered, must end before that
// row's bytes begin (its successor still needs it), and all must fit the
// block's capacity. Pixel rows and inflated rows grow at different rates,
// so the tightest row is the first or the last. Not for interlaced
// pictures, whose passes write pixels all over the block.
static int64_t rows_in_picture_at(const PngFile *f, int64_t inflated)
{
    if (f->interlace)
        return -1;
    int64_t w = f->width, h = f->height, stride = row_bytes(f, w) + 1, pixels = 4 * w * h;
    uint32_t capacity = image_rounded_capacity((uint32_t)pixels);
    int64_t first = 4 * w, last = pixels - (h - 1) * stride;
    int64_t at = ((first > last ? first : last) + 15) & ~(int64_t)15;
    return capacity % 8 == 0 && at + inflated <= (int64_t)capacity ? at : -1;
}

uint64_t png_decoder_bytes(const PngFile *f)
{
    int64_t inflated = inflated_bytes(f);
    uint64_t rows = rows_in_picture_at(f, inflated) >= 0 ? 0 : (uint64_t)inflated;
    uint64_t lines = (uint64_t)row_bytes(f, f->width) + 16 + (uint64_t)f->width * (uint64_t)f->channels + 16 +
                     (f->interlace ? (uint64_t)f->width * 4 : 0);
    return sizeof(PngJob) + (uint64_t)f->data_chunks * sizeof(InflateSegment) + rows + lines;
}

static bool allocate_job(PngJob *job, int64_t inflated, bool in_picture)
{
    const PngFile *f = job->file;
    int64_t widest = row_bytes(f, f->width) + 16;
    job->inflate.segments = data_segments(f);
    job->inflate.segment_count = f->data_chunks;
    job->inflate.output = in_picture ? nullptr : (uint8_t *)decoder_heap_alloc((uint64_t)inflated);
    job->zero_row = (uint8_t *)decoder_heap_alloc((uint64_t)widest);
    job->unpacked = (uint8_t *)decoder_heap_alloc((uint64_t)f->width * (uint64_t)f->channels + 16);
    job->pass_pixels = f->interlace ? (uint32_t *)decoder_heap_alloc((uint64_t)f->width * 4) : nullptr;
    return job->inflate.segments && (job->inflate.output || in_picture) && job->zero_row && job->unpacked &&
           (job->pass_pixels || !f->interlace);
}

static void release_job(PngJob *job, bool in_picture)
{
    decoder_heap_free((void *)job->inflate.segments);
    if (!in_picture)
        decoder_heap_free(job->inflate.output);
    decoder_heap_free(job->zero_row);
    decoder_heap_free(job->unpacked);
    decoder_heap_free(job->pass_pixels);
    os_delete_condition(&job->grew);
    os_delete_lock(&job->lock);
    job->~PngJob();
    decoder_heap_free(job);
}

PngOutcome png_decode_file(const PngFile *f, bool blue_first, int32_t threads, Image *out, bool *palette_overrun,
                           const std::atomic<uint8_t> *abandon)
{
    // A sample of 1, 2 or 4 bits must fit a byte with its pixel's others.
    if (f->depth < 8 && f->channels * f->depth > 8)
        return PNG_DAMAGED;
    if ((uint64_t)f->width * f->height > (uint64_t)IMAGE_MAX_PIXELS)
        return PNG_NO_MEMORY;
    void *record = decoder_heap_alloc(sizeof(PngJob));
    if (!record)
        return PNG_NO_MEMORY;
    PngJob *job = new (record) PngJob();
    os_create_lock(&job->lock);
    os_create_condition(&job->grew);
    job->file = f;
    job->abandon = abandon;
    int64_t inflated = inflated_bytes(f);
    // Inflated rows in the picture's block, behind the pixels made from them,
    // where they fit: no block of their own to fill and give back.
    int64_t in_picture_at = rows_in_picture_at(f, inflated);
    bool in_picture = in_picture_at >= 0;
    if (!allocate_job(job, inflated, in_picture)) {
        release_job(job, in_picture);
        return PNG_NO_MEMORY;
    }
    job->inflate.output_capacity = inflated;
    job->inflate.zlib_header = !f->apple;
    set_up_format(job, blue_first);
    // The picture's block is the last thing made: nothing after it can
    // leave the decode on a refused block while it is held.
    job->image = image_alloc((int32_t)f->width, (int32_t)f->height);
    if (!job->image.data) {
        release_job(job, in_picture);
        return PNG_NO_MEMORY;
    }
    if (in_picture)
        job->inflate.output = (uint8_t *)job->image.data + in_picture_at;
    job->cursor.prior = job->zero_row;
    job->inflate.progress_context = job;
    bool rows_done;
    if (threads > 1 && inflated >= PNG_OVERLAP_BYTES) {
        job->inflate.progress = tell_progress;
        row_band_pool_run(decode_band_pool(), overlapped_band, job, 2, 2);
        rows_done = job->cursor.pass >= (f->interlace ? 7 : 1);
    } else {
        job->inflate.progress = rows_as_inflated;
        inflate_all(job);
        rows_done = job->inflated == inflated && rows_below(job, inflated);
    }
    bool decoded = job->inflated == inflated && rows_done && !job->rows_failed;
    if (palette_overrun)
        *palette_overrun = f->colour == 3 && job->highest_index >= f->palette_written;
    Image image = job->image;
    image.flags |= job->flags;
    release_job(job, in_picture);
    if (!decoded) {
        image_free(image.data);
        return PNG_DAMAGED;
    }
    *out = image;
    return PNG_DECODED;
}
