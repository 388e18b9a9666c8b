// The smooth copy, made the way stb_image_resize (version 1) makes it, so
// that every byte comes out the same, but faster.
//
// Sameness: the filter tables are worked out by the library's own steps in
// the library's own single and double precisions, quirks included (a range
// one longer than its group spills into the next group, and the library
// reads it back from there; the normalisation sums in contributor order).
// Each output value is then the very sum the library forms: the same
// products added in the same order, starting from zero. This file is built
// without floating-point contraction, so no fused multiply-add rounds
// differently, and one SSE2 register holds one pixel's four channels, which
// never meet. The horizontal pass runs first, as in the library; a vertical
// reduction adds each input row into the output rows it reaches, in input
// order (the library's ring of output rows), a vertical enlargement gathers
// each output row from a ring of input rows.
//
// Speed: the taps of every output pixel are laid out once as one run of
// source pixels with its weights; four source rows are decoded (without a
// division) and resampled across together, so each weight serves four
// pixels; and bands of output rows go to several threads, each band keeping
// only its own few rows of floats.
#include "render/smooth_resize.h"

#include "platform/os_services.h"
#include "render/image.h"
#include "render/row_bands.h"

#include <atomic>
#include <emmintrin.h>
#include <math.h>
#include <string.h>

static const float FILTER_SUPPORT = 2.0f;   // both filters reach two pixels of the wider spacing
static const float FILTER_SHIFT = 0.0f;     // the library's offset for a whole-picture resize
static const int32_t SPARE_GROUPS = 2;      // coefficient groups after the last, for spilled ranges
static const int32_t ENLARGE_TAPS_MAX = 16; // rows one output row of an enlargement may read
static const int32_t REDUCE_ROWS_MAX = 8;   // output rows one pass over a resampled row adds into
static const int32_t BANDS_PER_THREAD = 2;  // more bands than threads evens out uneven cores
static const uint64_t BLOCK_MAX = 0xFFFFFFF0u; // bytes: what one heap block can be asked for

// ------------------------------------------------------------- the filters

static float kernel_catmull_rom(float x)
{
    x = (float)fabs(x);
    if (x < 1.0f)
        return 1 - x * x * (2.5f - 1.5f * x);
    else if (x < 2.0f)
        return 2 - x * (4 + x * (0.5f * x - 2.5f));
    return 0.0f;
}

static float kernel_mitchell(float x)
{
    x = (float)fabs(x);
    if (x < 1.0f)
        return (16 + x * x * (21 * x - 36)) / 18;
    else if (x < 2.0f)
        return (32 + x * (-60 + x * (36 - 7 * x))) / 18;
    return 0.0f;
}

// One axis of the resize, as the library tabulates it. For an enlargement
// contributor n is output sample n and n0..n1 are input samples; for a
// reduction contributor n is input sample n - margin and n0..n1 are output
// samples.
struct AxisFilter {
    int32_t input, output;
    float scale;             // output / input in single precision
    bool enlarge;            // scale above 1
    int32_t width;           // coefficients per contributor
    int32_t margin;          // input samples the filter reaches past each edge
    int32_t contributors;
    int32_t *n0, *n1;
    float *coefficients;     // `width` per contributor, then SPARE_GROUPS groups
    int64_t coefficient_count;
};

static void *block_alloc(int64_t bytes)
{
    if (bytes <= 0 || (uint64_t)bytes > BLOCK_MAX)
        return nullptr;
    return os_alloc((uint32_t)bytes);
}

static void block_free(void *block)
{
    if (block)
        os_free(block);
}

// A block whose start, *aligned, is 16-byte aligned for aligned SSE loads,
// whatever the heap's own alignment; free *block.
static bool aligned_block_alloc(int64_t bytes, void **block, float **aligned)
{
    *block = block_alloc(bytes + 15);
    *aligned = (float *)(((uintptr_t)*block + 15) & ~(uintptr_t)15);
    return *block != nullptr;
}

static float *coefficient_at(const AxisFilter *f, int64_t contributor, int64_t index)
{
    return f->coefficients + contributor * f->width + index;
}

// Sizes the tables like the library; false when a block is refused.
static bool axis_alloc(AxisFilter *f, int32_t input, int32_t output)
{
    f->input = input;
    f->output = output;
    f->scale = ((float)output / input) / (1.0f - 0.0f);
    f->enlarge = f->scale > 1;
    int32_t pixel_width = f->enlarge ? (int32_t)ceil(FILTER_SUPPORT * 2)
                                     : (int32_t)ceil(FILTER_SUPPORT * 2 / f->scale);
    f->margin = pixel_width / 2;
    f->width = (int32_t)ceil(FILTER_SUPPORT * 2);
    f->contributors = f->enlarge ? output : input + f->margin * 2;
    f->coefficient_count = ((int64_t)f->contributors + SPARE_GROUPS) * f->width;
    // The largest block first, so a size past every block asks for nothing.
    f->coefficients = (float *)block_alloc(f->coefficient_count * 4);
    if (!f->coefficients)
        return false;
    f->n0 = (int32_t *)block_alloc((int64_t)f->contributors * 4);
    f->n1 = (int32_t *)block_alloc((int64_t)f->contributors * 4);
    if (!f->n0 || !f->n1)
        return false;
    // The library works in zeroed memory.
    memset(f->coefficients, 0, (size_t)f->coefficient_count * 4);
    return true;
}

static void axis_free(AxisFilter *f)
{
    block_free(f->n0);
    block_free(f->n1);
    block_free(f->coefficients);
}

// Whether `count` coefficients from contributor n stay inside the table.
static bool group_fits(const AxisFilter *f, int64_t n, int64_t count)
{
    return count <= 0 || n * f->width + count <= f->coefficient_count;
}

// An enlargement's output sample n: the input samples it reads and their weights.
static bool enlarge_contributor(AxisFilter *f, int32_t n)
{
    float radius = FILTER_SUPPORT * f->scale;
    float center = (float)n + 0.5f;
    float lower = center - radius, upper = center + radius;
    float in_lower = (lower + FILTER_SHIFT) / f->scale;
    float in_upper = (upper + FILTER_SHIFT) / f->scale;
    float in_center = (center + FILTER_SHIFT) / f->scale;
    int32_t first = (int32_t)floor(in_lower + 0.5);
    int32_t last = (int32_t)floor(in_upper - 0.5);
    if (!group_fits(f, n, (int64_t)last - first + 1))
        return false;
    float *group = coefficient_at(f, n, 0);
    float total = 0;
    f->n0[n] = first;
    f->n1[n] = last;
    for (int32_t i = 0; i <= last - first; i++) {
        float in_pixel_center = (float)(i + first) + 0.5f;
        group[i] = kernel_catmull_rom(in_center - in_pixel_center);
        // A zero first weight moves the start on instead of being kept.
        if (i == 0 && !group[i]) {
            f->n0[n] = ++first;
            i--;
            continue;
        }
        total += group[i];
    }
    float filter_scale = 1 / total;
    for (int32_t i = 0; i <= last - first; i++)
        group[i] *= filter_scale;
    for (int32_t i = last - first; i >= 0; i--) {
        if (group[i])
            break;
        f->n1[n] = f->n0[n] + i - 1;
    }
    return true;
}

// A reduction's input sample n - margin: the output samples it reaches.
static bool reduce_contributor(AxisFilter *f, int32_t n)
{
    float radius = FILTER_SUPPORT / f->scale;
    float center = (float)(n - f->margin) + 0.5f;
    float lower = center - radius, upper = center + radius;
    float out_lower = lower * f->scale - FILTER_SHIFT;
    float out_upper = upper * f->scale - FILTER_SHIFT;
    float out_center = center * f->scale - FILTER_SHIFT;
    int32_t first = (int32_t)floor(out_lower + 0.5);
    int32_t last = (int32_t)floor(out_upper - 0.5);
    if (!group_fits(f, n, (int64_t)last - first + 1))
        return false;
    float *group = coefficient_at(f, n, 0);
    f->n0[n] = first;
    f->n1[n] = last;
    for (int32_t i = 0; i <= last - first; i++) {
        float out_pixel_center = (float)(i + first) + 0.5f;
        float x = out_pixel_center - out_center;
        group[i] = kernel_mitchell(x) * f->scale;
    }
    for (int32_t i = last - first; i >= 0; i--) {
        if (group[i])
            break;
        f->n1[n] = f->n0[n] + i - 1;
    }
    return true;
}

// The contributors the library's normalisation visits for output sample i,
// in its order: from the first until one starts beyond i. With the starts in
// order (they always are; checked) the walk can begin where ranges of the
// widest span could first reach i instead of at contributor 0.
struct NormaliseWalk {
    bool ordered;
    int32_t span; // most n1 - n0 of any contributor
    int32_t from; // first contributor whose start is at least i - span
    int32_t to;   // first contributor whose start is beyond i
};

static void walk_start(const AxisFilter *f, NormaliseWalk *w)
{
    w->ordered = true;
    w->span = 0;
    for (int32_t j = 0; j < f->contributors; j++) {
        if (j > 0 && f->n0[j] < f->n0[j - 1])
            w->ordered = false;
        if (f->n1[j] - f->n0[j] > w->span)
            w->span = f->n1[j] - f->n0[j];
    }
    w->from = 0;
    w->to = 0;
}

static void walk_to(const AxisFilter *f, NormaliseWalk *w, int32_t i)
{
    if (!w->ordered) {
        w->from = 0;
        w->to = f->contributors;
        return;
    }
    while (w->from < f->contributors && f->n0[w->from] < (int64_t)i - w->span)
        w->from++;
    if (w->to < w->from)
        w->to = w->from;
    while (w->to < f->contributors && f->n0[w->to] <= i)
        w->to++;
}

// Scales (or, with `scale` null, adds up) the weights output sample i gets.
static float normalise_pass(AxisFilter *f, const NormaliseWalk *w, int32_t i, const float *scale)
{
    float total = 0;
    for (int32_t j = w->from; j < w->to; j++) {
        if (i >= f->n0[j] && i <= f->n1[j]) {
            float *c = coefficient_at(f, j, i - f->n0[j]);
            if (scale)
                *c *= *scale;
            else
                total += *c;
        } else if (i < f->n0[j]) {
            break;
        }
    }
    return total;
}

// Drops leading zero weights and outputs before 0, as the library does after
// normalising (its copy leaves the tail of a shortened group as it was).
static void trim_contributor(AxisFilter *f, int32_t j)
{
    int64_t skip = 0;
    while (j * (int64_t)f->width + skip < f->coefficient_count && *coefficient_at(f, j, skip) == 0)
        skip++;
    f->n0[j] += (int32_t)skip;
    while (f->n0[j] < 0) {
        f->n0[j]++;
        skip++;
    }
    int32_t range = f->n1[j] - f->n0[j] + 1;
    int32_t max = range < f->width ? range : f->width;
    for (int32_t i = 0; i < max; i++) {
        if (i + skip >= f->width)
            break;
        *coefficient_at(f, j, i) = *coefficient_at(f, j, i + skip);
    }
}

static void normalise_reduction(AxisFilter *f)
{
    NormaliseWalk w;
    walk_start(f, &w);
    for (int32_t i = 0; i < f->output; i++) {
        walk_to(f, &w, i);
        float scale = 1 / normalise_pass(f, &w, i, nullptr);
        normalise_pass(f, &w, i, &scale);
    }
    for (int32_t j = 0; j < f->contributors; j++)
        trim_contributor(f, j);
    for (int32_t j = 0; j < f->contributors; j++)
        if (f->n1[j] > f->output - 1)
            f->n1[j] = f->output - 1;
}

static bool axis_calculate(AxisFilter *f)
{
    for (int32_t n = 0; n < f->contributors; n++)
        if (!(f->enlarge ? enlarge_contributor(f, n) : reduce_contributor(f, n)))
            return false;
    if (!f->enlarge)
        normalise_reduction(f);
    return true;
}

static int32_t clamp_index(int64_t i, int32_t size)
{
    return i < 0 ? 0 : i >= size ? size - 1 : (int32_t)i;
}

// --------------------------------------------------- the horizontal taps

// One output pixel of a row: `count` source pixels from `first` (which may
// lie in the clamped margins), weighted by the taps from `weights` on in
// tap_weights, where each weight is stored four times over, one for each
// channel, so that it is multiplied in straight from memory.
struct PixelTaps {
    int32_t first;
    int32_t count;
    int32_t weights;
};

struct BandBuffers;

struct ResizeJob {
    const uint8_t *source;
    uint8_t *target;
    int32_t source_w, source_h, target_w, target_h;
    AxisFilter across, down;
    PixelTaps *taps;
    void *tap_block;
    float *tap_weights;
    int32_t pad_left, pad_right;   // decoded copies of the edge pixels
    int32_t *first_contributor;    // vertical reductions: per output row, its first
    int32_t *last_contributor;     // and last contributor, -1 for none
    int32_t ring_rows;             // resampled source rows a band keeps
    int32_t sum_rows;              // output rows a band sums at once (reductions)
    int32_t band_rows;
    BandBuffers *buffers; // one set for each thread working on the job
    int32_t workers;
    std::atomic<uint8_t> failed;
};

// An enlargement: output pixel x reads its contributor's samples in order.
static void count_taps_enlarging(ResizeJob *job)
{
    const AxisFilter *f = &job->across;
    for (int32_t x = 0; x < job->target_w; x++) {
        job->taps[x].first = f->n0[x];
        job->taps[x].count = f->n1[x] >= f->n0[x] ? f->n1[x] - f->n0[x] + 1 : 0;
    }
}

// A reduction: output pixel x gathers, in contributor order, every input
// sample whose range holds x. They form one run; a gap, should the library
// ever leave one, gets weight 0, which adds nothing to the sums.
static void count_taps_reducing(ResizeJob *job)
{
    const AxisFilter *f = &job->across;
    for (int32_t x = 0; x < job->target_w; x++)
        job->taps[x].count = 0;
    for (int32_t j = 0; j < f->contributors; j++) {
        for (int32_t x = f->n0[j] < 0 ? 0 : f->n0[j]; x <= f->n1[j] && x < job->target_w; x++) {
            PixelTaps *t = &job->taps[x];
            if (t->count == 0)
                t->first = j - f->margin;
            t->count = j - f->margin - t->first + 1;
        }
    }
}

static void set_tap_weight(ResizeJob *job, int64_t tap, float weight)
{
    _mm_storeu_ps(job->tap_weights + 4 * tap, _mm_set1_ps(weight));
}

static void fill_taps(ResizeJob *job)
{
    const AxisFilter *f = &job->across;
    if (f->enlarge) {
        for (int32_t x = 0; x < job->target_w; x++)
            for (int32_t t = 0; t < job->taps[x].count; t++)
                set_tap_weight(job, (int64_t)job->taps[x].weights + t, *coefficient_at(f, x, t));
        return;
    }
    for (int32_t j = 0; j < f->contributors; j++) {
        for (int32_t x = f->n0[j] < 0 ? 0 : f->n0[j]; x <= f->n1[j] && x < job->target_w; x++) {
            const PixelTaps *t = &job->taps[x];
            set_tap_weight(job, (int64_t)t->weights + (j - f->margin - t->first), *coefficient_at(f, j, x - f->n0[j]));
        }
    }
}

static bool build_taps(ResizeJob *job)
{
    const AxisFilter *f = &job->across;
    job->taps = (PixelTaps *)block_alloc((int64_t)job->target_w * (int64_t)sizeof(PixelTaps));
    if (!job->taps)
        return false;
    if (f->enlarge)
        count_taps_enlarging(job);
    else
        count_taps_reducing(job);
    int64_t total = 0;
    int64_t low = 0, high = job->source_w;
    for (int32_t x = 0; x < job->target_w; x++) {
        PixelTaps *t = &job->taps[x];
        if (f->enlarge && !group_fits(f, x, t->count))
            return false;
        t->weights = (int32_t)total;
        total += t->count;
        if (t->count > 0 && t->first < low)
            low = t->first;
        if (t->count > 0 && (int64_t)t->first + t->count > high)
            high = (int64_t)t->first + t->count;
        if (total > INT32_MAX)
            return false;
    }
    job->pad_left = (int32_t)-low;
    job->pad_right = (int32_t)(high - job->source_w);
    if (!aligned_block_alloc((total > 0 ? total : 1) * 16, &job->tap_block, &job->tap_weights))
        return false;
    memset(job->tap_weights, 0, (size_t)total * 16);
    fill_taps(job);
    return true;
}

// ------------------------------------------------------ pixel arithmetic

// The library decodes a byte b as b / 255.0f. A division is slow; b / 256
// (exact) plus b times the rest of 1/255 gives the same float for every b,
// which the compiler checks below.
static constexpr float DECODE_HIGH = 1.0f / 256;
static constexpr float DECODE_LOW = (float)(1.0 / 255 - 1.0 / 256);

static constexpr bool decoding_matches_division(void)
{
    for (int32_t b = 0; b < 256; b++)
        if ((float)b * DECODE_HIGH + (float)b * DECODE_LOW != (float)b / 255.0f)
            return false;
    return true;
}
static_assert(decoding_matches_division(), "decoding must give the library's b / 255.0f");

static inline __m128 decode_channels(__m128i channels)
{
    __m128 b = _mm_cvtepi32_ps(channels);
    return _mm_add_ps(_mm_mul_ps(b, _mm_set1_ps(DECODE_HIGH)), _mm_mul_ps(b, _mm_set1_ps(DECODE_LOW)));
}

static inline __m128 decode_pixel(const uint8_t *pixel)
{
    int32_t bytes;
    memcpy(&bytes, pixel, 4);
    __m128i zero = _mm_setzero_si128();
    return decode_channels(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero));
}

// Four pixels from one load, `stride` floats apart.
static inline void decode_pixels4(const uint8_t *pixels, float *out, int32_t stride)
{
    __m128i zero = _mm_setzero_si128();
    __m128i bytes = _mm_loadu_si128((const __m128i *)pixels);
    __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
    _mm_storeu_ps(out, decode_channels(_mm_unpacklo_epi16(low, zero)));
    _mm_storeu_ps(out + stride, decode_channels(_mm_unpackhi_epi16(low, zero)));
    _mm_storeu_ps(out + 2 * stride, decode_channels(_mm_unpacklo_epi16(high, zero)));
    _mm_storeu_ps(out + 3 * stride, decode_channels(_mm_unpackhi_epi16(high, zero)));
}

// Saturated, times 255 in single precision, then floor(v + 0.5) as the
// library's double-precision rounding gives it (in single precision, v + 0.5
// rounds up the values just below 0.5).
static inline __m128i encode_pixel(__m128 v)
{
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    v = _mm_mul_ps(v, _mm_set1_ps(255.0f));
    __m128i whole = _mm_cvttps_epi32(v);
    __m128 fraction = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
    return _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))));
}

static inline void store_pixel(uint8_t *out, __m128 v)
{
    __m128i c = encode_pixel(v);
    c = _mm_packs_epi32(c, c);
    int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(c, c));
    memcpy(out, &bytes, 4);
}

static inline void store_pixels4(uint8_t *out, __m128 a, __m128 b, __m128 c, __m128 d)
{
    __m128i low = _mm_packs_epi32(encode_pixel(a), encode_pixel(b));
    __m128i high = _mm_packs_epi32(encode_pixel(c), encode_pixel(d));
    _mm_storeu_si128((__m128i *)out, _mm_packus_epi16(low, high));
}

static void encode_row(const float *row, uint8_t *out, int32_t pixels)
{
    int32_t x = 0;
    for (; x + 4 <= pixels; x += 4) {
        const float *p = row + 4 * x;
        store_pixels4(out + 4 * x, _mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8), _mm_loadu_ps(p + 12));
    }
    for (; x < pixels; x++)
        store_pixel(out + 4 * x, _mm_loadu_ps(row + 4 * x));
}

// --------------------------------------------------- the horizontal pass
//
// Four source rows are resampled together, interleaved pixel by pixel, so
// that each weight is loaded once for all four and each output pixel has
// four independent sums (one per row) to overlap.

static const int32_t ROWS_AT_ONCE = 4;
static const int32_t DECODE_AHEAD = 32; // pixels decoded past what the next outputs read: a few kB

// Decoded pixels [from, to) of the rows, counted from the left end of the
// margin, which repeats the edge pixels; pixel p of row r at byte 16 (4p + r).
static void decode_span(const ResizeJob *job, const uint8_t *const *rows, int32_t from, int32_t to, float *decoded)
{
    int32_t middle_end = job->pad_left + job->source_w < to ? job->pad_left + job->source_w : to;
    for (int32_t r = 0; r < ROWS_AT_ONCE; r++) {
        const uint8_t *row = rows[r];
        float *out = decoded + 4 * r;
        int32_t p = from;
        for (; p < to && p < job->pad_left; p++)
            _mm_store_ps(out + 16 * p, decode_pixel(row));
        for (; p + 4 <= middle_end; p += 4)
            decode_pixels4(row + 4 * (p - job->pad_left), out + 16 * p, 16);
        for (; p < middle_end; p++)
            _mm_store_ps(out + 16 * p, decode_pixel(row + 4 * (p - job->pad_left)));
        for (; p < to; p++)
            _mm_store_ps(out + 16 * p, decode_pixel(row + 4 * (job->source_w - 1)));
    }
}

// One output pixel of the four rows: each row's products added to zero one
// after another, in order.
static inline void tap_sums(const float *samples, const float *weights, int32_t count, float *const *out, int32_t x)
{
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
    for (int32_t t = 0; t < count; t++) {
        __m128 w = _mm_load_ps(weights + 4 * t);
        const float *s = samples + 16 * t;
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(s), w));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(s + 4), w));
        a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_load_ps(s + 8), w));
        a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_load_ps(s + 12), w));
    }
    _mm_storeu_ps(out[0] + 4 * x, a0);
    _mm_storeu_ps(out[1] + 4 * x, a1);
    _mm_storeu_ps(out[2] + 4 * x, a2);
    _mm_storeu_ps(out[3] + 4 * x, a3);
}

// Two output pixels with the same number of taps: eight sums in flight.
static inline void tap_sums2(const float *s, const float *w, const float *u, const float *v, int32_t count,
                             float *const *out, int32_t x)
{
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
    __m128 b0 = _mm_setzero_ps(), b1 = _mm_setzero_ps(), b2 = _mm_setzero_ps(), b3 = _mm_setzero_ps();
    for (int32_t t = 0; t < count; t++) {
        __m128 ws = _mm_load_ps(w + 4 * t), wu = _mm_load_ps(v + 4 * t);
        const float *p = s + 16 * t, *q = u + 16 * t;
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(p), ws));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(p + 4), ws));
        a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_load_ps(p + 8), ws));
        a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_load_ps(p + 12), ws));
        b0 = _mm_add_ps(b0, _mm_mul_ps(_mm_load_ps(q), wu));
        b1 = _mm_add_ps(b1, _mm_mul_ps(_mm_load_ps(q + 4), wu));
        b2 = _mm_add_ps(b2, _mm_mul_ps(_mm_load_ps(q + 8), wu));
        b3 = _mm_add_ps(b3, _mm_mul_ps(_mm_load_ps(q + 12), wu));
    }
    _mm_storeu_ps(out[0] + 4 * x, a0);
    _mm_storeu_ps(out[1] + 4 * x, a1);
    _mm_storeu_ps(out[2] + 4 * x, a2);
    _mm_storeu_ps(out[3] + 4 * x, a3);
    _mm_storeu_ps(out[0] + 4 * x + 4, b0);
    _mm_storeu_ps(out[1] + 4 * x + 4, b1);
    _mm_storeu_ps(out[2] + 4 * x + 4, b2);
    _mm_storeu_ps(out[3] + 4 * x + 4, b3);
}

// Where output pixels [x, x + n) stop reading, counted like decode_span.
static int32_t taps_end(const ResizeJob *job, int32_t x, int32_t n)
{
    int32_t end = 0;
    for (int32_t i = x; i < x + n; i++) {
        const PixelTaps *t = &job->taps[i];
        if (t->count > 0 && job->pad_left + t->first + t->count > end)
            end = job->pad_left + t->first + t->count;
    }
    return end;
}

// Source rows y .. y + count - 1 (count at most four) resampled across into
// out[0 .. count - 1]; missing rows repeat the last one into its own output.
// The rows are decoded just ahead of the pixels that read them, so that the
// decoding overlaps the multiply-adds.
static void resample_rows(const ResizeJob *job, int32_t y, int32_t count, float *decoded, float *const *outs)
{
    const uint8_t *rows[ROWS_AT_ONCE];
    float *out[ROWS_AT_ONCE];
    for (int32_t r = 0; r < ROWS_AT_ONCE; r++) {
        int32_t i = r < count ? r : count - 1;
        rows[r] = job->source + (size_t)(y + i) * job->source_w * 4;
        out[r] = outs[i];
    }
    const float *middle = decoded + 16 * job->pad_left;
    const float *weights = job->tap_weights;
    int32_t decoded_to = 0, padded = job->pad_left + job->source_w + job->pad_right;
    for (int32_t x = 0; x < job->target_w;) {
        const PixelTaps *t = job->taps + x;
        bool pair = x + 1 < job->target_w && t[1].count == t[0].count;
        int32_t end = taps_end(job, x, pair ? 2 : 1);
        if (end > decoded_to) {
            int32_t to = end + DECODE_AHEAD < padded ? end + DECODE_AHEAD : padded;
            decode_span(job, rows, decoded_to, to, decoded);
            decoded_to = to;
        }
        if (pair) {
            tap_sums2(middle + 16 * t[0].first, weights + 4 * t[0].weights, middle + 16 * t[1].first,
                      weights + 4 * t[1].weights, t[0].count, out, x);
            x += 2;
        } else {
            tap_sums(middle + 16 * t[0].first, weights + 4 * t[0].weights, t[0].count, out, x);
            x += 1;
        }
    }
}

// ------------------------------------------------------- the vertical pass

// What one band works in: the decoded source rows, a ring of resampled
// source rows (ring_rows of target_w pixels of floats, with the source row
// each holds), and the output rows being summed (sum_rows, reductions).
struct BandBuffers {
    void *block;
    float *decoded;
    float *ring;
    float *sums;
    int32_t *ring_tags;
};

static int64_t decoded_floats(const ResizeJob *job)
{
    return ((int64_t)job->pad_left + job->source_w + job->pad_right) * 4 * ROWS_AT_ONCE;
}

static int64_t band_bytes(const ResizeJob *job)
{
    int64_t rows = ((int64_t)job->ring_rows + job->sum_rows) * job->target_w * 16;
    return decoded_floats(job) * 4 + rows + (int64_t)job->ring_rows * 4;
}

static bool band_buffers_alloc(const ResizeJob *job, BandBuffers *b)
{
    // Every part below is a multiple of 16 bytes, so all stay aligned.
    if (!aligned_block_alloc(band_bytes(job), &b->block, &b->decoded))
        return false;
    b->ring = b->decoded + decoded_floats(job);
    b->sums = b->ring + 4 * (int64_t)job->ring_rows * job->target_w;
    b->ring_tags = (int32_t *)(b->sums + 4 * (int64_t)job->sum_rows * job->target_w);
    return true;
}

// The calling thread's buffers, made on its first band and kept for the
// others it takes (a large block is costly to map and to give back). The
// ring starts empty for every band.
static BandBuffers *band_buffers(ResizeJob *job, int32_t worker)
{
    BandBuffers *b = &job->buffers[worker];
    if (!b->block && !band_buffers_alloc(job, b))
        return nullptr;
    for (int32_t s = 0; s < job->ring_rows; s++)
        b->ring_tags[s] = -1;
    return b;
}

static float *ring_row(const ResizeJob *job, const BandBuffers *b, int32_t y)
{
    return b->ring + (int64_t)(y % job->ring_rows) * job->target_w * 4;
}

// Source row y resampled across, in the ring: made, with up to three rows
// after it (none past `last`), when it is not there yet.
static const float *ensure_row(const ResizeJob *job, const BandBuffers *b, int32_t y, int32_t last)
{
    if (b->ring_tags[y % job->ring_rows] != y) {
        int32_t count = last - y + 1 < ROWS_AT_ONCE ? last - y + 1 : ROWS_AT_ONCE;
        float *outs[ROWS_AT_ONCE];
        for (int32_t r = 0; r < count; r++) {
            outs[r] = ring_row(job, b, y + r);
            b->ring_tags[(y + r) % job->ring_rows] = y + r;
        }
        resample_rows(job, y, count, b->decoded, outs);
    }
    return ring_row(job, b, y);
}

static inline void add_weighted(float *sum, __m128 value, __m128 weight)
{
    _mm_storeu_ps(sum, _mm_add_ps(_mm_loadu_ps(sum), _mm_mul_ps(value, weight)));
}

// Adds the row, times each weight, into each of `count` sums: four sums at a
// time, so that every value is loaded once for all four.
static void add_weighted_rows(float *const *sums, const float *weights, int32_t count, const float *row,
                              int64_t floats)
{
    int32_t r = 0;
    for (; r + 4 <= count; r += 4) {
        float *s0 = sums[r], *s1 = sums[r + 1], *s2 = sums[r + 2], *s3 = sums[r + 3];
        __m128 w0 = _mm_set1_ps(weights[r]), w1 = _mm_set1_ps(weights[r + 1]);
        __m128 w2 = _mm_set1_ps(weights[r + 2]), w3 = _mm_set1_ps(weights[r + 3]);
        for (int64_t i = 0; i < floats; i += 4) {
            __m128 v = _mm_loadu_ps(row + i);
            add_weighted(s0 + i, v, w0);
            add_weighted(s1 + i, v, w1);
            add_weighted(s2 + i, v, w2);
            add_weighted(s3 + i, v, w3);
        }
    }
    for (; r < count; r++) {
        __m128 w = _mm_set1_ps(weights[r]);
        for (int64_t i = 0; i < floats; i += 4)
            add_weighted(sums[r] + i, _mm_loadu_ps(row + i), w);
    }
}

static float *sum_row(const ResizeJob *job, const BandBuffers *b, int32_t row)
{
    return b->sums + (int64_t)(row % job->sum_rows) * job->target_w * 4;
}

// The band's span of contributors, in order; false when none reaches it.
static bool band_contributors(const ResizeJob *job, int32_t r0, int32_t r1, int32_t *first, int32_t *last)
{
    *first = INT32_MAX;
    *last = -1;
    for (int32_t k = r0; k < r1; k++) {
        if (job->last_contributor[k] < 0)
            continue;
        if (job->first_contributor[k] < *first)
            *first = job->first_contributor[k];
        if (job->last_contributor[k] > *last)
            *last = job->last_contributor[k];
    }
    return *last >= 0;
}

// Encodes, in order, the band's rows from *next that no contributor after
// `done` reaches, and clears their sums for the rows that follow.
static void finish_rows(const ResizeJob *job, const BandBuffers *b, int32_t *next, int32_t r1, int32_t done)
{
    while (*next < r1 && job->last_contributor[*next] <= done) {
        float *sum = sum_row(job, b, *next);
        encode_row(sum, job->target + (size_t)*next * job->target_w * 4, job->target_w);
        memset(sum, 0, (size_t)job->target_w * 16);
        (*next)++;
    }
}

// Contributor j's resampled row into the band's output rows from..to.
static void add_contributor(const ResizeJob *job, const BandBuffers *b, int32_t j, int32_t from, int32_t to,
                            const float *row)
{
    const AxisFilter *f = &job->down;
    float *sums[REDUCE_ROWS_MAX];
    int32_t count = 0;
    for (int32_t k = from; k <= to; k++) {
        sums[count++] = sum_row(job, b, k);
        if (count == REDUCE_ROWS_MAX || k == to) {
            add_weighted_rows(sums, coefficient_at(f, j, k + 1 - count - f->n0[j]), count, row,
                              (int64_t)job->target_w * 4);
            count = 0;
        }
    }
}

// A vertical reduction: each input row, resampled across, is added into
// every output row of the band that it reaches, in input order.
static void band_reduce(const ResizeJob *job, const BandBuffers *b, int32_t r0, int32_t r1)
{
    const AxisFilter *f = &job->down;
    memset(b->sums, 0, (size_t)job->sum_rows * job->target_w * 16);
    int32_t next = r0, first, last;
    if (band_contributors(job, r0, r1, &first, &last)) {
        int32_t last_row = clamp_index((int64_t)last - f->margin, job->source_h);
        for (int32_t j = first; j <= last; j++) {
            int32_t from = f->n0[j] > r0 ? f->n0[j] : r0;
            int32_t to = f->n1[j] < r1 - 1 ? f->n1[j] : r1 - 1;
            if (from <= to) {
                int32_t y = clamp_index((int64_t)j - f->margin, job->source_h);
                add_contributor(job, b, j, from, to, ensure_row(job, b, y, last_row));
            }
            finish_rows(job, b, &next, r1, j);
        }
    }
    finish_rows(job, b, &next, r1, INT32_MAX);
}

// Output row k of an enlargement: its input rows' products, added in order.
static void gather_row(const float *const *rows, const float *weights, int32_t taps, int32_t pixels, uint8_t *out)
{
    int32_t x = 0;
    for (; x + 4 <= pixels; x += 4) {
        __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps(), c = _mm_setzero_ps(), d = _mm_setzero_ps();
        for (int32_t t = 0; t < taps; t++) {
            const float *r = rows[t] + 4 * x;
            __m128 w = _mm_set1_ps(weights[t]);
            a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(r), w));
            b = _mm_add_ps(b, _mm_mul_ps(_mm_loadu_ps(r + 4), w));
            c = _mm_add_ps(c, _mm_mul_ps(_mm_loadu_ps(r + 8), w));
            d = _mm_add_ps(d, _mm_mul_ps(_mm_loadu_ps(r + 12), w));
        }
        store_pixels4(out + 4 * x, a, b, c, d);
    }
    for (; x < pixels; x++) {
        __m128 a = _mm_setzero_ps();
        for (int32_t t = 0; t < taps; t++)
            a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(rows[t] + 4 * x), _mm_set1_ps(weights[t])));
        store_pixel(out + 4 * x, a);
    }
}

// A vertical enlargement: each output row gathers from the ring of
// resampled input rows, each of which is resampled once per band.
static void band_enlarge(const ResizeJob *job, const BandBuffers *b, int32_t r0, int32_t r1)
{
    const AxisFilter *f = &job->down;
    int32_t last_row = 0;
    for (int32_t k = r0; k < r1; k++)
        if (f->n1[k] >= f->n0[k] && clamp_index(f->n1[k], job->source_h) > last_row)
            last_row = clamp_index(f->n1[k], job->source_h);
    const float *rows[ENLARGE_TAPS_MAX];
    for (int32_t k = r0; k < r1; k++) {
        int32_t taps = f->n1[k] >= f->n0[k] ? f->n1[k] - f->n0[k] + 1 : 0;
        for (int32_t t = 0; t < taps; t++)
            rows[t] = ensure_row(job, b, clamp_index((int64_t)f->n0[k] + t, job->source_h), last_row);
        gather_row(rows, coefficient_at(f, k, 0), taps, job->target_w, job->target + (size_t)k * job->target_w * 4);
    }
}

static void resize_band(void *job_pointer, int32_t band, int32_t worker)
{
    ResizeJob *job = (ResizeJob *)job_pointer;
    int32_t r0 = band * job->band_rows;
    int32_t r1 = r0 + job->band_rows < job->target_h ? r0 + job->band_rows : job->target_h;
    BandBuffers *b = band_buffers(job, worker);
    if (!b) {
        job->failed = 1;
        return;
    }
    if (job->down.enlarge)
        band_enlarge(job, b, r0, r1);
    else
        band_reduce(job, b, r0, r1);
}

// ---------------------------------------------------------------- the plan

// Vertical reductions: which contributors reach each output row, and how
// many rows must be open at once. Rows are finished in order, so row k may
// reuse the slot of row k - slots only once every row up to that one is
// complete, before k's first contributor.
static bool plan_reduction_rows(ResizeJob *job)
{
    const AxisFilter *f = &job->down;
    int32_t h = job->target_h;
    job->first_contributor = (int32_t *)block_alloc((int64_t)h * 4);
    job->last_contributor = (int32_t *)block_alloc((int64_t)h * 4);
    int32_t *complete = (int32_t *)block_alloc((int64_t)h * 4);
    bool made = job->first_contributor && job->last_contributor && complete;
    if (made) {
        for (int32_t k = 0; k < h; k++) {
            job->first_contributor[k] = INT32_MAX;
            job->last_contributor[k] = -1;
        }
        for (int32_t j = 0; j < f->contributors; j++) {
            for (int32_t k = f->n0[j] < 0 ? 0 : f->n0[j]; k <= f->n1[j] && k < h; k++) {
                if (job->first_contributor[k] == INT32_MAX)
                    job->first_contributor[k] = j;
                job->last_contributor[k] = j;
            }
        }
        for (int32_t k = 0; k < h; k++) {
            int32_t before = k > 0 ? complete[k - 1] : -1;
            complete[k] = job->last_contributor[k] > before ? job->last_contributor[k] : before;
        }
        job->sum_rows = 1;
        for (int32_t k = 0; k < h; k++)
            while (k - job->sum_rows >= 0 && job->first_contributor[k] != INT32_MAX &&
                   complete[k - job->sum_rows] >= job->first_contributor[k])
                job->sum_rows++;
        // Contributors come in order, and so do their rows.
        job->ring_rows = ROWS_AT_ONCE;
    }
    block_free(complete);
    return made;
}

// Vertical enlargements: the most distinct input rows one output row reads.
static bool plan_enlargement_rows(ResizeJob *job)
{
    const AxisFilter *f = &job->down;
    int32_t span_most = 1;
    for (int32_t k = 0; k < job->target_h; k++) {
        if (f->n1[k] < f->n0[k])
            continue;
        if (f->n1[k] - f->n0[k] + 1 > ENLARGE_TAPS_MAX || !group_fits(f, k, f->n1[k] - f->n0[k] + 1))
            return false;
        int32_t span = clamp_index(f->n1[k], job->source_h) - clamp_index(f->n0[k], job->source_h) + 1;
        if (span > span_most)
            span_most = span;
    }
    // A row made with the three after it must not push out a row the same
    // output row still reads.
    job->ring_rows = span_most + ROWS_AT_ONCE - 1;
    job->sum_rows = 0;
    return true;
}

static bool plan_job(ResizeJob *job)
{
    if (!axis_alloc(&job->across, job->source_w, job->target_w) || !axis_calculate(&job->across))
        return false;
    if (!axis_alloc(&job->down, job->source_h, job->target_h) || !axis_calculate(&job->down))
        return false;
    if (!build_taps(job))
        return false;
    return job->down.enlarge ? plan_enlargement_rows(job) : plan_reduction_rows(job);
}

static void job_free(ResizeJob *job)
{
    axis_free(&job->across);
    axis_free(&job->down);
    block_free(job->taps);
    block_free(job->tap_block);
    block_free(job->first_contributor);
    block_free(job->last_contributor);
    for (int32_t w = 0; job->buffers && w < job->workers; w++)
        block_free(job->buffers[w].block);
    block_free(job->buffers);
}

static bool run_bands(ResizeJob *job, RowBandPool *pool, int32_t bands, int32_t threads)
{
    int32_t workers = threads < bands ? threads : bands;
    if (workers > ROW_BAND_HELPERS_MAX + 1)
        workers = ROW_BAND_HELPERS_MAX + 1;
    if (workers < 1)
        workers = 1;
    job->buffers = (BandBuffers *)block_alloc((int64_t)workers * (int64_t)sizeof(BandBuffers));
    if (!job->buffers)
        return false;
    memset(job->buffers, 0, (size_t)workers * sizeof(BandBuffers));
    job->workers = workers;
    if (bands == 1)
        resize_band(job, 0, 0);
    else
        row_band_pool_run(pool, resize_band, job, bands, workers);
    return !job->failed;
}

bool image_smooth_resize(const Image *source, Image *target, RowBandPool *pool, int32_t threads)
{
    if (!image_has_pixels(source) || !image_has_pixels(target))
        return false;
    ResizeJob job{};
    job.source = (const uint8_t *)source->data;
    job.target = (uint8_t *)target->data;
    job.source_w = source->width;
    job.source_h = source->height;
    job.target_w = target->width;
    job.target_h = target->height;
    job.failed = 0;
    if (threads > row_band_pool_threads(pool))
        threads = row_band_pool_threads(pool);
    bool made = plan_job(&job);
    if (made) {
        int32_t bands = threads > 1 ? threads * BANDS_PER_THREAD : 1;
        if (bands > job.target_h)
            bands = job.target_h;
        job.band_rows = (job.target_h + bands - 1) / bands;
        bands = (job.target_h + job.band_rows - 1) / job.band_rows;
        made = run_bands(&job, pool, bands, threads);
    }
    job_free(&job);
    return made;
}
