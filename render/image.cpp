// Pixel buffers and primitives.
//
// A pixel buffer is carved from a heap block that starts with a counting
// pattern 00 01 02 ...; the buffer's size sits in the 4 bytes before `data`.
// Release walks back from data - 5 to the pattern's zero byte, so the block
// is found from the pixel pointer alone, whatever the heap's alignment.
#include "render/image.h"
#include "render/grey_pixels.h"
#include "render/image_internal.h"
#include "render/mix_rows_internal.h"
#include "render/row_bands.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ------------------------------------------------------------ pixel buffers

uint32_t image_rounded_capacity(uint32_t bytes)
{
    uint32_t p = 1;
    while (p < bytes)
        p <<= 1;
    return p;
}

static uint32_t *carve(uint8_t *block, uint32_t pattern_length, uintptr_t alignment, uint32_t stored_size)
{
    for (uint32_t i = 0; i < pattern_length; i++)
        block[i] = (uint8_t)i;
    uintptr_t at = ((uintptr_t)block + 5 + alignment - 1) & ~(alignment - 1);
    memcpy((uint8_t *)at - 4, &stored_size, 4);
    return (uint32_t *)at;
}

uint32_t *image_carve_rounded(void *block, uint32_t capacity)
{
    return carve((uint8_t *)block, 8, 8, capacity);
}

uint32_t *image_carve_exact(void *block, uint32_t size)
{
    return carve((uint8_t *)block, 4, 4, size);
}

void *image_block_start(const uint32_t *data)
{
    const int8_t *at = (const int8_t *)data - 5;
    while (*at > 0)
        at--;
    return (void *)at;
}

uint32_t image_stored_size(const uint32_t *data)
{
    uint32_t size;
    memcpy(&size, (const uint8_t *)data - 4, 4);
    return size;
}

static bool representable(int32_t width, int32_t height)
{
    return width >= 0 && height >= 0 && (int64_t)width * height <= IMAGE_MAX_PIXELS;
}

Image image_alloc(int32_t width, int32_t height)
{
    Image image;
    memset(&image, 0, sizeof(image));
    if (!representable(width, height))
        return image;
    uint32_t p = image_rounded_capacity((uint32_t)width * (uint32_t)height * 4);
    uint32_t capacity = (p % 8 == 0) ? p : 8;
    void *block = os_alloc(capacity + 12);
    if (!block)
        return image;
    image.data = image_carve_rounded(block, capacity);
    image.width = width;
    image.height = height;
    image.capacity = (int32_t)p;
    return image;
}

void image_alloc_exact(Image *image, int32_t width, int32_t height)
{
    if (!image || !representable(width, height))
        return;
    uint32_t size = (uint32_t)width * (uint32_t)height * 4;
    void *block = os_alloc(size + 8);
    if (!block)
        return;
    uint32_t *data = image_carve_exact(block, size);
    image_free(image->data);
    image->data = data;
    image->capacity = (int32_t)size;
    image->width = width;
    image->height = height;
}

void image_free(uint32_t *data)
{
    if (data)
        os_free(image_block_start(data));
}

// Whether `width` x `height` pixels really lie in the buffer: the one test
// that keeps every primitive inside its memory, whatever the record says.
bool image_has_pixels(const Image *image)
{
    return image && image->data && image->width > 0 && image->height > 0 &&
           (int64_t)image->width * image->height * 4 <= (int64_t)image->capacity;
}

void image_scan_alpha(Image *image)
{
    if (!image_has_pixels(image))
        return;
    int64_t count = (int64_t)image->width * image->height;
    for (int64_t i = 0; i < count; i++) {
        uint32_t alpha = image->data[i] >> 24;
        if (alpha == 255)
            continue;
        image->flags |= IMAGE_FLAG_TRANSPARENT;
        if (alpha != 0) {
            image->flags |= IMAGE_FLAG_TRANSLUCENT;
            return;
        }
    }
}

// ------------------------------------------------------------------ blending

uint32_t blend_pixel(uint32_t destination, uint32_t source)
{
    float a = (float)(source >> 24) / 255.0f;
    float b = (float)(destination >> 24) / 255.0f;
    // The sum is formed in double from the single-precision factors.
    float out = (float)((double)b * (1.0 - (double)a) + (double)a);
    // Only two fully transparent pixels give 0; there is nothing to mix.
    if (out <= 0.0f)
        return destination;
    float alpha = out * 255.0f;
    uint32_t result = (alpha > 255.0f ? 255u : (uint32_t)alpha) << 24;
    float w = a / out;
    for (int shift = 0; shift < 24; shift += 8) {
        float value = (float)((source >> shift) & 255) * w + (float)((destination >> shift) & 255) * (1.0f - w);
        result |= (value > 255.0f ? 255u : (uint32_t)value) << shift;
    }
    return result;
}

// ---------------------------------------------------------------------- lines

// Straight lines are half-open spans, clipped before the loop.
template <typename Plot>
static void line_vertical(Image *canvas, int32_t x, int32_t y0, int32_t y1, Plot plot)
{
    if (x < 0 || x >= canvas->width)
        return;
    int32_t from = y0 < y1 ? y0 : y1, to = y0 < y1 ? y1 : y0;
    from = from < 0 ? 0 : from;
    to = to > canvas->height ? canvas->height : to;
    for (int32_t y = from; y < to; y++)
        plot(canvas->data + (int64_t)y * canvas->width + x);
}

template <typename Plot>
static void line_horizontal(Image *canvas, int32_t x0, int32_t x1, int32_t y, Plot plot)
{
    if (y < 0 || y >= canvas->height)
        return;
    int32_t from = x0 < x1 ? x0 : x1, to = x0 < x1 ? x1 : x0;
    from = from < 0 ? 0 : from;
    to = to > canvas->width ? canvas->width : to;
    if (from < to)
        plot.run(canvas->data + (int64_t)y * canvas->width + from, to - from);
}

// Whether a walk moving by `step` along an axis has passed the canvas for good.
static inline bool left_behind(int64_t at, int64_t step, int64_t size)
{
    return step > 0 ? at >= size : at < 0;
}

// Bresenham, both ends drawn. 64-bit steps, so no coordinates overflow; a
// walk that has passed the canvas stops, since it cannot come back.
template <typename Plot>
static void line_slanted(Image *canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Plot plot)
{
    int64_t w = canvas->width, h = canvas->height;
    if ((x0 < 0 && x1 < 0) || (x0 >= w && x1 >= w) || (y0 < 0 && y1 < 0) || (y0 >= h && y1 >= h))
        return;
    int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx - dy, x = x0, y = y0;
    for (;;) {
        if (x >= 0 && x < w && y >= 0 && y < h)
            plot(canvas->data + y * w + x);
        if ((x == x1 && y == y1) || left_behind(x, sx, w) || left_behind(y, sy, h))
            return;
        int64_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

template <typename Plot>
static void walk_line(Image *canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Plot plot)
{
    if (!image_has_pixels(canvas))
        return;
    if (x0 == x1)
        line_vertical(canvas, x0, y0, y1, plot);
    else if (y0 == y1)
        line_horizontal(canvas, x0, x1, y0, plot);
    else
        line_slanted(canvas, x0, y0, x1, y1, plot);
}

// What a line does to one pixel, and to a horizontal run of them.
struct PutColour {
    uint32_t colour;
    void operator()(uint32_t *pixel) const { *pixel = colour; }
    void run(uint32_t *pixels, int64_t count) const
    {
        int64_t i = 0;
#if defined(__SSE2__)
        __m128i four = _mm_set1_epi32((int32_t)colour);
        for (; i + 4 <= count; i += 4)
            _mm_storeu_si128((__m128i *)(pixels + i), four);
#endif
        for (; i < count; i++)
            pixels[i] = colour;
    }
};

struct MixColour {
    uint32_t colour;
    void operator()(uint32_t *pixel) const { *pixel = image_mix_pixel(*pixel, colour); }
    // Through the vectorised row rule, a stack row of the colour at a time.
    void run(uint32_t *pixels, int64_t count) const
    {
        uint32_t row[64];
        for (uint32_t &pixel : row)
            pixel = colour;
        for (int64_t i = 0; i < count; i += 64)
            image_mix_row(pixels + i, row, count - i < 64 ? count - i : 64);
    }
};

void draw_line(Image *canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    walk_line(canvas, x0, y0, x1, y1, PutColour{colour});
}

void draw_line_blend(Image *canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    walk_line(canvas, x0, y0, x1, y1, MixColour{colour});
}

// ------------------------------------------------------------ rectangle copy

// The copy that survives clipping: source origin, size, canvas origin.
struct CopyRect {
    int64_t sx, sy, width, height, x, y;
};

void image_clip_source(int64_t *start, int64_t *length, int64_t size)
{
    int64_t given_end = *start + *length;
    if (*start < 0) {
        *length += *start;
        *start = 0;
    }
    if (size < given_end)
        *length = size - *start;
}

// One axis of the clip. The source edge is clipped first and does not move
// the destination; each right-edge test uses the values as they came in.
static void clip_axis(int64_t *src, int64_t *len, int64_t *dst, int64_t source_size, int64_t canvas_size)
{
    image_clip_source(src, len, source_size);
    int64_t given_dst = *dst, source_len = *len;
    if (*dst < 0) {
        *src -= *dst;
        *len += *dst;
        *dst = 0;
    }
    if (canvas_size < given_dst + source_len)
        *len = canvas_size - *dst;
}

static void copy_opaque_row(uint32_t *to, const uint32_t *from, int64_t count)
{
    // memmove: a canvas may copy from itself.
    memmove(to, from, (size_t)count * 4);
}

static void copy_keyed_row(uint32_t *to, const uint32_t *from, int64_t count)
{
    int64_t i = 0;
#if defined(__SSE2__)
    // Alpha >= 128 is the sign bit: an arithmetic shift makes the select mask.
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128((const __m128i *)(from + i));
        __m128i d = _mm_loadu_si128((const __m128i *)(to + i));
        __m128i take = _mm_srai_epi32(s, 31);
        _mm_storeu_si128((__m128i *)(to + i), _mm_or_si128(_mm_and_si128(take, s), _mm_andnot_si128(take, d)));
    }
#endif
    for (; i < count; i++)
        if (from[i] >= 0x80000000u)
            to[i] = from[i];
}

typedef void (*CopyRowProc)(uint32_t *to, const uint32_t *from, int64_t count);

// Pixels greyed at a time on the stack, ahead of a keyed write: the source
// is greyed before the rule sees it. Blended rows grey as they blend.
static const int64_t GREY_CHUNK = 256;

template <CopyRowProc write>
static void grey_then(uint32_t *to, const uint32_t *from, int64_t count)
{
    uint32_t grey[GREY_CHUNK];
    for (int64_t i = 0; i < count; i += GREY_CHUNK) {
        int64_t n = count - i < GREY_CHUNK ? count - i : GREY_CHUNK;
        grey_row(grey, from + i, n);
        write(to + i, grey, n);
    }
}

// The row writer of each mode the source's flags choose.
struct CopyModes {
    CopyRowProc opaque, keyed, blended;
};
static const CopyModes COLOUR_ROWS = {copy_opaque_row, copy_keyed_row, image_mix_row};
// Opaque rows are greyed straight into the canvas, in the pass that writes them.
static const CopyModes GREY_ROWS = {grey_row, grey_then<copy_keyed_row>, image_mix_row_grey};

// One clipped copy; bands are runs of its rows.
struct CopyJob {
    Image *canvas;
    const Image *source;
    CopyRect r;
    CopyRowProc copy_row;
    int64_t band_rows;
};

static void copy_rows(const CopyJob &job, int64_t from_row, int64_t to_row)
{
    const CopyRect &r = job.r;
    // A copy streams without help; rows with arithmetic ask for the next row.
    bool ask = job.copy_row != copy_opaque_row;
    for (int64_t i = from_row; i < to_row; i++) {
        uint32_t *to = job.canvas->data + (r.y + i) * job.canvas->width + r.x;
        const uint32_t *from = job.source->data + (r.sy + i) * job.source->width + r.sx;
        if (ask && i + 1 < to_row)
            image_ask_for_row(from + job.source->width, r.width, false);
        job.copy_row(to, from, r.width);
    }
}

static void copy_band(void *job, int32_t band, int32_t worker)
{
    (void)worker;
    const CopyJob &j = *(const CopyJob *)job;
    int64_t from_row = band * j.band_rows;
    copy_rows(j, from_row, from_row + j.band_rows < j.r.height ? from_row + j.band_rows : j.r.height);
}

static void copy_rect(RowBandPool *pool, Image *canvas, const Image *source, CopyRect r, const CopyModes &modes)
{
    if (!image_has_pixels(canvas) || !image_has_pixels(source))
        return;
    clip_axis(&r.sx, &r.width, &r.x, source->width, canvas->width);
    clip_axis(&r.sy, &r.height, &r.y, source->height, canvas->height);
    if (r.width <= 0 || r.height <= 0)
        return;
    CopyRowProc copy_row = modes.opaque;
    if (source->flags & IMAGE_FLAG_TRANSLUCENT)
        copy_row = modes.blended;
    else if (source->flags & IMAGE_FLAG_TRANSPARENT)
        copy_row = modes.keyed;
    CopyJob job = {canvas, source, r, copy_row, r.height};
    int32_t threads = row_band_pool_threads(pool);
    bool plain = copy_row == copy_opaque_row || copy_row == copy_keyed_row;
    int32_t bands = row_bands_for(r.height, r.width, plain ? ROW_BANDS_COPY_PIXELS : ROW_BANDS_ARITHMETIC_PIXELS,
                                  threads);
    if (bands == 1) {
        copy_rows(job, 0, r.height);
        return;
    }
    job.band_rows = (r.height + bands - 1) / bands;
    bands = (int32_t)((r.height + job.band_rows - 1) / job.band_rows);
    row_band_pool_run(pool, copy_band, &job, bands, threads);
}

void draw_image(Image *canvas, const Image *source, int32_t sx, int32_t sy, int32_t width, int32_t height,
                int32_t x, int32_t y)
{
    copy_rect(nullptr, canvas, source, CopyRect{sx, sy, width, height, x, y}, COLOUR_ROWS);
}

void draw_image_grey(Image *canvas, const Image *source, int32_t sx, int32_t sy, int32_t width, int32_t height,
                     int32_t x, int32_t y)
{
    copy_rect(nullptr, canvas, source, CopyRect{sx, sy, width, height, x, y}, GREY_ROWS);
}

void draw_image_banded(RowBandPool *pool, Image *canvas, const Image *source, int32_t sx, int32_t sy, int32_t width,
                       int32_t height, int32_t x, int32_t y, bool grey)
{
    copy_rect(pool, canvas, source, CopyRect{sx, sy, width, height, x, y}, grey ? GREY_ROWS : COLOUR_ROWS);
}
