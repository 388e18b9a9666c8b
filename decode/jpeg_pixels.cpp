// The JPEG decoder's pixels: each picture row resampled from its planes
// with the reference decoder's filters and converted with its constants
// straight into the picture's own block, opaque, in the byte order asked
// for; a progressive file's blocks transformed into rings of plane rows
// beside that. Rows and blocks are shared out over threads in bands.
#include "decode/jpeg_pixels.h"

#include "platform/os_services.h"
#include "render/image.h"
#include "decode/decode_threads.h"

#include <atomic>
#include <immintrin.h>
#include <string.h>

static const int LINE_SLACK = 32;       // bytes past a line that the resamplers' wide stores may touch
static const int CONVERT_BAND_ROWS = 8; // picture rows a conversion band takes at least

// ------------------------------------------------------------ resampling

static uint8_t *resample_v2(uint8_t *out, const uint8_t *near, const uint8_t *far, int w, int)
{
    for (int i = 0; i < w; i++)
        out[i] = (uint8_t)((3 * near[i] + far[i] + 2) >> 2);
    return out;
}

static uint8_t *resample_h2(uint8_t *out, const uint8_t *in, const uint8_t *, int w, int)
{
    if (w == 1) {
        out[0] = out[1] = in[0];
        return out;
    }
    out[0] = in[0];
    out[1] = (uint8_t)((in[0] * 3 + in[1] + 2) >> 2);
    int i = 1;
    for (; i < w - 1; i++) {
        int n = 3 * in[i] + 2;
        out[i * 2] = (uint8_t)((n + in[i - 1]) >> 2);
        out[i * 2 + 1] = (uint8_t)((n + in[i + 1]) >> 2);
    }
    out[i * 2] = (uint8_t)((in[w - 2] * 3 + in[w - 1] + 2) >> 2);
    out[i * 2 + 1] = in[w - 1];
    return out;
}

// Both directions at once; the wide loop gives what the plain one does.
static uint8_t *resample_hv2(uint8_t *out, const uint8_t *near, const uint8_t *far, int w, int)
{
    if (w == 1) {
        out[0] = out[1] = (uint8_t)((3 * near[0] + far[0] + 2) >> 2);
        return out;
    }
    int i = 0, t0, t1 = 3 * near[0] + far[0];
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(8);
    for (; i < ((w - 1) & ~7); i += 8) {
        __m128i farw = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(far + i)), zero);
        __m128i nearw = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(near + i)), zero);
        __m128i curr = _mm_add_epi16(_mm_slli_epi16(nearw, 2), _mm_sub_epi16(farw, nearw));
        __m128i prev = _mm_insert_epi16(_mm_slli_si128(curr, 2), t1, 0);
        __m128i next = _mm_insert_epi16(_mm_srli_si128(curr, 2), 3 * near[i + 8] + far[i + 8], 7);
        __m128i curb = _mm_add_epi16(_mm_slli_epi16(curr, 2), bias);
        __m128i even = _mm_add_epi16(_mm_sub_epi16(prev, curr), curb);
        __m128i odd = _mm_add_epi16(_mm_sub_epi16(next, curr), curb);
        __m128i de0 = _mm_srli_epi16(_mm_unpacklo_epi16(even, odd), 4);
        __m128i de1 = _mm_srli_epi16(_mm_unpackhi_epi16(even, odd), 4);
        _mm_storeu_si128((__m128i *)(out + i * 2), _mm_packus_epi16(de0, de1));
        t1 = 3 * near[i + 7] + far[i + 7];
    }
    t0 = t1;
    t1 = 3 * near[i] + far[i];
    out[i * 2] = (uint8_t)((3 * t1 + t0 + 8) >> 4);
    for (++i; i < w; i++) {
        t0 = t1;
        t1 = 3 * near[i] + far[i];
        out[i * 2 - 1] = (uint8_t)((3 * t0 + t1 + 8) >> 4);
        out[i * 2] = (uint8_t)((3 * t1 + t0 + 8) >> 4);
    }
    out[w * 2 - 1] = (uint8_t)((t1 + 2) >> 2);
    return out;
}

// Sixteen samples at a time from loads one sample apart: each output is
// the same exact sum the plain loop takes, so any split gives its bytes.
__attribute__((target("avx2"))) static inline __m256i weighed_16(const uint8_t *near, const uint8_t *far)
{
    __m256i n = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)near));
    __m256i f = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)far));
    return _mm256_add_epi16(_mm256_add_epi16(n, _mm256_slli_epi16(n, 1)), f);
}

__attribute__((target("avx2"))) static uint8_t *resample_hv2_avx2(uint8_t *out, const uint8_t *near,
                                                                   const uint8_t *far, int w, int hs)
{
    if (w < 2)
        return resample_hv2(out, near, far, w, hs);
    const __m256i bias = _mm256_set1_epi16(8);
    int t = 3 * near[0] + far[0];
    out[0] = (uint8_t)((4 * t + 8) >> 4);
    out[1] = (uint8_t)((3 * t + 3 * near[1] + far[1] + 8) >> 4);
    int i = 1;
    for (; i + 16 < w; i += 16) {
        __m256i curr = weighed_16(near + i, far + i), prev = weighed_16(near + i - 1, far + i - 1);
        __m256i next = weighed_16(near + i + 1, far + i + 1);
        __m256i curb = _mm256_add_epi16(_mm256_add_epi16(curr, _mm256_slli_epi16(curr, 1)), bias);
        __m256i even = _mm256_srli_epi16(_mm256_add_epi16(curb, prev), 4);
        __m256i odd = _mm256_srli_epi16(_mm256_add_epi16(curb, next), 4);
        __m256i packed = _mm256_packus_epi16(_mm256_unpacklo_epi16(even, odd), _mm256_unpackhi_epi16(even, odd));
        _mm256_storeu_si256((__m256i *)(out + i * 2), packed);
    }
    for (; i < w; i++) {
        int before = 3 * near[i - 1] + far[i - 1];
        t = 3 * near[i] + far[i];
        out[i * 2 - 1] = (uint8_t)((3 * before + t + 8) >> 4);
        out[i * 2] = (uint8_t)((3 * t + before + 8) >> 4);
    }
    out[w * 2 - 1] = (uint8_t)((t + 2) >> 2);
    return out;
}

// Other ratios repeat the nearest sample.
static uint8_t *resample_nearest(uint8_t *out, const uint8_t *near, const uint8_t *, int w, int hs)
{
    for (int i = 0; i < w; i++)
        for (int j = 0; j < hs; j++)
            out[i * hs + j] = near[i];
    return out;
}

static const JpegColourForm *widest_colour_form(void);

struct ComponentRows {
    JpegResampleRow resample; // null: the plane's own rows
    int hs, vs, w_lores;
};

static ComponentRows component_rows(const JpegDecoder *d, const JpegComponent *c)
{
    ComponentRows r;
    r.hs = d->h_max / c->h;
    r.vs = d->v_max / c->v;
    r.w_lores = (d->width + r.hs - 1) / r.hs;
    if (r.hs == 1 && r.vs == 1)
        r.resample = nullptr;
    else if (r.hs == 1 && r.vs == 2)
        r.resample = resample_v2;
    else if (r.hs == 2 && r.vs == 1)
        r.resample = resample_h2;
    else if (r.hs == 2 && r.vs == 2)
        r.resample = widest_colour_form()->resample_hv2;
    else
        r.resample = resample_nearest;
    return r;
}

// Picture row j's samples of one component. Output rows fall between
// plane rows: the nearer one weighs 3, the farther 1, clamped at the edges.
static const uint8_t *component_row(const JpegComponent *c, const ComponentRows &r, int j, uint8_t *line)
{
    int step = (r.vs >> 1) + j;
    int ystep = step % r.vs, advanced = step / r.vs;
    int row1 = advanced < c->y - 1 ? advanced : c->y - 1;
    int row0 = advanced - 1 < c->y - 1 ? advanced - 1 : c->y - 1;
    if (row0 < 0)
        row0 = 0;
    const uint8_t *line0 = jpeg_plane_row(c, row0), *line1 = jpeg_plane_row(c, row1);
    bool bottom = ystep >= (r.vs >> 1);
    const uint8_t *near = bottom ? line1 : line0, *far = bottom ? line0 : line1;
    if (!r.resample)
        return near;
    return r.resample(line, near, far, r.w_lores, r.hs);
}

// ------------------------------------------------------------ colour

static inline uint32_t pixel_of(uint32_t red, uint32_t green, uint32_t blue, bool blue_first)
{
    return blue_first ? 0xFF000000u | red << 16 | green << 8 | blue : 0xFF000000u | blue << 16 | green << 8 | red;
}

static inline int clamp_255(int x)
{
    return x < 0 ? 0 : x > 255 ? 255 : x;
}

static inline int fixed_20(float x)
{
    return (int)(x * 4096.0f + 0.5f) << 8;
}

static inline uint32_t ycbcr_pixel(int y, int cb, int cr, bool blue_first)
{
    int y_fixed = (y << 20) + (1 << 19);
    cr -= 128;
    cb -= 128;
    int r = y_fixed + cr * fixed_20(1.40200f);
    int g = y_fixed + cr * -fixed_20(0.71414f) + (int)((uint32_t)(cb * -fixed_20(0.34414f)) & 0xFFFF0000u);
    int b = y_fixed + cb * fixed_20(1.77200f);
    return pixel_of((uint32_t)clamp_255(r >> 20), (uint32_t)clamp_255(g >> 20), (uint32_t)clamp_255(b >> 20),
                    blue_first);
}

// Eight pixels at a time in 16-bit lanes, the rest one by one: the same
// split of a row and the same products as the reference decoder.
static void ycbcr_row(uint32_t *out, const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int count,
                      bool blue_first)
{
    int i = 0;
    const __m128i sign_flip = _mm_set1_epi8(-0x80), y_bias = _mm_set1_epi8((char)128), alpha = _mm_set1_epi16(255);
    const __m128i cr_0 = _mm_set1_epi16((short)(1.40200f * 4096.0f + 0.5f));
    const __m128i cr_1 = _mm_set1_epi16(-(short)(0.71414f * 4096.0f + 0.5f));
    const __m128i cb_0 = _mm_set1_epi16(-(short)(0.34414f * 4096.0f + 0.5f));
    const __m128i cb_1 = _mm_set1_epi16((short)(1.77200f * 4096.0f + 0.5f));
    for (; i + 7 < count; i += 8) {
        __m128i yw = _mm_unpacklo_epi8(y_bias, _mm_loadl_epi64((const __m128i *)(y + i)));
        __m128i crw = _mm_unpacklo_epi8(_mm_setzero_si128(),
                                        _mm_xor_si128(_mm_loadl_epi64((const __m128i *)(cr + i)), sign_flip));
        __m128i cbw = _mm_unpacklo_epi8(_mm_setzero_si128(),
                                        _mm_xor_si128(_mm_loadl_epi64((const __m128i *)(cb + i)), sign_flip));
        __m128i yws = _mm_srli_epi16(yw, 4);
        __m128i rws = _mm_add_epi16(_mm_mulhi_epi16(cr_0, crw), yws);
        __m128i gws = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(cb_0, cbw), yws), _mm_mulhi_epi16(crw, cr_1));
        __m128i bws = _mm_add_epi16(yws, _mm_mulhi_epi16(cbw, cb_1));
        __m128i rw = _mm_srai_epi16(rws, 4), gw = _mm_srai_epi16(gws, 4), bw = _mm_srai_epi16(bws, 4);
        __m128i first = blue_first ? _mm_packus_epi16(bw, rw) : _mm_packus_epi16(rw, bw);
        __m128i ga = _mm_packus_epi16(gw, alpha);
        __m128i t0 = _mm_unpacklo_epi8(first, ga), t1 = _mm_unpackhi_epi8(first, ga);
        _mm_storeu_si128((__m128i *)(out + i), _mm_unpacklo_epi16(t0, t1));
        _mm_storeu_si128((__m128i *)(out + i + 4), _mm_unpackhi_epi16(t0, t1));
    }
    for (; i < count; i++)
        out[i] = ycbcr_pixel(y[i], cb[i], cr[i], blue_first);
}

// Sixteen pixels at a time, each in the lane the 8-pixel form gives it, the
// rest as that form takes them: the same pixels go through the same products.
__attribute__((target("avx2"))) static void ycbcr_row_avx2(uint32_t *out, const uint8_t *y, const uint8_t *cb,
                                                            const uint8_t *cr, int count, bool blue_first)
{
    int i = 0;
    const __m128i sign_flip = _mm_set1_epi8(-0x80);
    const __m256i y_bias = _mm256_set1_epi16(128), alpha = _mm256_set1_epi16(255);
    const __m256i cr_0 = _mm256_set1_epi16((short)(1.40200f * 4096.0f + 0.5f));
    const __m256i cr_1 = _mm256_set1_epi16(-(short)(0.71414f * 4096.0f + 0.5f));
    const __m256i cb_0 = _mm256_set1_epi16(-(short)(0.34414f * 4096.0f + 0.5f));
    const __m256i cb_1 = _mm256_set1_epi16((short)(1.77200f * 4096.0f + 0.5f));
    for (; i + 15 < count; i += 16) {
        __m256i yw = _mm256_or_si256(_mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(y + i))), 8),
                                     y_bias);
        __m256i crw = _mm256_slli_epi16(
            _mm256_cvtepu8_epi16(_mm_xor_si128(_mm_loadu_si128((const __m128i *)(cr + i)), sign_flip)), 8);
        __m256i cbw = _mm256_slli_epi16(
            _mm256_cvtepu8_epi16(_mm_xor_si128(_mm_loadu_si128((const __m128i *)(cb + i)), sign_flip)), 8);
        __m256i yws = _mm256_srli_epi16(yw, 4);
        __m256i rws = _mm256_add_epi16(_mm256_mulhi_epi16(cr_0, crw), yws);
        __m256i gws = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(cb_0, cbw), yws), _mm256_mulhi_epi16(crw, cr_1));
        __m256i bws = _mm256_add_epi16(yws, _mm256_mulhi_epi16(cbw, cb_1));
        __m256i rw = _mm256_srai_epi16(rws, 4), gw = _mm256_srai_epi16(gws, 4), bw = _mm256_srai_epi16(bws, 4);
        __m256i first = blue_first ? _mm256_packus_epi16(bw, rw) : _mm256_packus_epi16(rw, bw);
        __m256i ga = _mm256_packus_epi16(gw, alpha);
        __m256i t0 = _mm256_unpacklo_epi8(first, ga), t1 = _mm256_unpackhi_epi8(first, ga);
        // Each 128-bit lane holds 8 pixels: 0-3 and 8-11, then 4-7 and 12-15.
        __m256i low = _mm256_unpacklo_epi16(t0, t1), high = _mm256_unpackhi_epi16(t0, t1);
        _mm256_storeu_si256((__m256i *)(out + i), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256((__m256i *)(out + i + 8), _mm256_permute2x128_si256(low, high, 0x31));
    }
    ycbcr_row(out + i, y + i, cb + i, cr + i, count - i, blue_first);
}

static const JpegColourForm COLOUR_FORMS[] = {{"sse2", ycbcr_row, resample_hv2},
                                              {"avx2", ycbcr_row_avx2, resample_hv2_avx2}};

const JpegColourForm *jpeg_colour_forms(int32_t *count)
{
    __builtin_cpu_init();
    *count = __builtin_cpu_supports("avx2") ? 2 : 1;
    return COLOUR_FORMS;
}

static const JpegColourForm *widest_colour_form(void)
{
    static const JpegColourForm *form = [] {
        int32_t count = 0;
        const JpegColourForm *forms = jpeg_colour_forms(&count);
        return &forms[count - 1];
    }();
    return form;
}

// x * y / 255, rounded as the reference rounds it.
static inline uint32_t scale_255(uint32_t x, uint32_t y)
{
    uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

static inline uint8_t channel(uint32_t pixel, int shift)
{
    return (uint8_t)(pixel >> shift);
}

// One picture row from its components' rows.
static void convert_row(const JpegDecoder *d, const uint8_t *const rows[4], uint32_t *out, bool blue_first)
{
    int w = d->width;
    const uint8_t *y = rows[0];
    if (d->component_count == 1) {
        for (int i = 0; i < w; i++)
            out[i] = 0xFF000000u | (uint32_t)y[i] * 0x010101u;
        return;
    }
    bool rgb = d->rgb_ids || (d->adobe_transform == 0 && !d->jfif);
    if (d->component_count == 3 && rgb) {
        for (int i = 0; i < w; i++)
            out[i] = pixel_of(rows[0][i], rows[1][i], rows[2][i], blue_first);
        return;
    }
    if (d->component_count == 4 && d->adobe_transform == 0) {
        for (int i = 0; i < w; i++) {
            uint32_t k = rows[3][i];
            out[i] = pixel_of(scale_255(rows[0][i], k), scale_255(rows[1][i], k), scale_255(rows[2][i], k), blue_first);
        }
        return;
    }
    widest_colour_form()->ycbcr_row(out, y, rows[1], rows[2], w, blue_first);
    if (d->component_count == 4 && d->adobe_transform == 2) {
        int red_shift = blue_first ? 16 : 0, blue_shift = blue_first ? 0 : 16;
        for (int i = 0; i < w; i++) {
            uint32_t k = rows[3][i], p = out[i];
            out[i] = pixel_of(scale_255(255u - channel(p, red_shift), k), scale_255(255u - channel(p, 8), k),
                              scale_255(255u - channel(p, blue_shift), k), blue_first);
        }
    }
}

// ------------------------------------------------------------ bands

bool jpeg_pixels_start(JpegDecoder *d)
{
    // The lines first: an abandoned decode leaves at a request for a block,
    // and the picture's block is not the fence's to free.
    if (!d->lines) {
        // No more sets than rows, so a wide picture of few rows asks for little.
        d->line_sets = d->threads < d->height ? d->threads : d->height;
        d->line_bytes = d->width + 3 + LINE_SLACK;
        d->lines = (uint8_t *)decoder_heap_alloc((uint64_t)d->line_sets * 4 * (uint64_t)d->line_bytes);
        if (!d->lines)
            return false;
    }
    if (!d->picture.data) {
        d->picture = image_alloc(d->width, d->height);
        if (!d->picture.data)
            return false;
    }
    return true;
}

int jpeg_rows_final(const JpegDecoder *d, const int plane_rows[4])
{
    // Picture row j reads plane rows up to (vs / 2 + j) / vs, clamped to the last.
    int rows = d->height;
    for (int k = 0; k < d->component_count; k++) {
        const JpegComponent *c = &d->components[k];
        if (plane_rows[k] >= c->y)
            continue;
        int vs = d->v_max / c->v, limit = plane_rows[k] * vs - (vs >> 1);
        if (limit < rows)
            rows = limit < 0 ? 0 : limit;
    }
    return rows;
}

void jpeg_convert_rows(const JpegDecoder *d, int first, int end, int32_t worker)
{
    ComponentRows rows_of[4];
    int planes = d->component_count;
    for (int k = 0; k < planes; k++)
        rows_of[k] = component_rows(d, &d->components[k]);
    uint8_t *lines = d->lines + (int64_t)worker * 4 * d->line_bytes;
    for (int j = first; j < end; j++) {
        const uint8_t *rows[4] = {};
        for (int k = 0; k < planes; k++)
            rows[k] = component_row(&d->components[k], rows_of[k], j, lines + k * d->line_bytes);
        convert_row(d, rows, d->picture.data + (int64_t)j * d->width, d->blue_first);
    }
}

void jpeg_convert_part(const JpegDecoder *d, int first, int end, int32_t part, int32_t parts)
{
    int64_t span = end - first;
    jpeg_convert_rows(d, first + (int)(span * part / parts), first + (int)(span * (part + 1) / parts), part);
}

struct PixelJob {
    JpegDecoder *d;
    int32_t bands;
    int first_row, end_row;
};

static void rows_band(void *job_pointer, int32_t band, int32_t worker)
{
    PixelJob *job = (PixelJob *)job_pointer;
    int64_t span = job->end_row - job->first_row;
    int first = job->first_row + (int)(span * band / job->bands);
    int end = job->first_row + (int)(span * (band + 1) / job->bands);
    jpeg_convert_rows(job->d, first, end, worker);
}

// A progressive file's rows a stripe of MCU rows at a time: while some
// threads transform one stripe's blocks into rings of plane rows, others
// convert the picture rows the stripes before it made final, and others
// decode the surveyed scans' blocks of the stripes after it. Whole planes
// were written once and read again, from memory the kernel first had to
// give them.
//
// About as many blocks as the second-level cache holds: a stripe's
// coefficients are read and written by every scan in turn, then
// transformed (a 6000 x 4000 file on one core 4 % faster than with
// stripes four times as large).
static const int64_t PROGRESSIVE_STRIPE_BLOCKS = 4096;
static int64_t progressive_stripe_blocks = PROGRESSIVE_STRIPE_BLOCKS;

void jpeg_set_progressive_stripe_blocks(int64_t blocks)
{
    progressive_stripe_blocks = blocks > 0 ? blocks : PROGRESSIVE_STRIPE_BLOCKS;
}

int jpeg_progressive_stripe_rows(const JpegDecoder *d)
{
    int64_t per_row = 0;
    for (int k = 0; k < d->component_count; k++)
        per_row += (int64_t)d->components[k].h * d->components[k].v * d->mcu_x;
    int64_t rows = per_row > 0 ? (progressive_stripe_blocks + per_row - 1) / per_row : 1;
    return (int)(rows < d->mcu_y ? rows : d->mcu_y > 0 ? d->mcu_y : 1);
}

struct StripeRowsJob {
    JpegDecoder *d;
    int stripe_rows; // MCU rows
    int stripes;
    int stripe;      // the one being transformed
    // Surveyed scans: step `step` decodes stripe `step` of every scan on
    // one thread, or stripe `step` - k of scan k on threads of their own.
    int step;
    bool wavefront;
    int32_t first_scan, decode_bands;
    int32_t transform_bands; // 0 once every stripe is
    int convert_first, convert_end;
    int32_t convert_bands;
    std::atomic<bool> failed; // by any decoding thread
};

// Band `part` of each component's block rows in the stripe, dequantised and transformed.
static void transform_stripe_part(const StripeRowsJob *job, int32_t part)
{
    const JpegDecoder *d = job->d;
    JpegIdctPair pair = jpeg_idct_form()->pair;
    for (int n = 0; n < d->component_count; n++) {
        const JpegComponent *c = &d->components[n];
        int wide = (c->x + 7) >> 3, high = (c->y + 7) >> 3;
        int top = job->stripe * job->stripe_rows * c->v, bottom = top + job->stripe_rows * c->v;
        int64_t span = (bottom < high ? bottom : high) - top;
        if (span <= 0)
            continue;
        int first = top + (int)(span * part / job->transform_bands);
        int end = top + (int)(span * (part + 1) / job->transform_bands);
        const uint16_t *quant = d->quant[c->quant_table];
        for (int j = first; j < end; j++) {
            uint8_t *out = jpeg_plane_row(c, j * 8);
            const int16_t *data = jpeg_coefficient_row(c, j);
            int i = 0;
            for (; i + 1 < wide; i += 2)
                pair(out + i * 8, c->width, data + 64 * i, quant, out + i * 8 + 8, c->width, data + 64 * i + 64, quant);
            if (i < wide)
                jpeg_idct_block_dequantised(out + i * 8, c->width, data + 64 * i, quant);
        }
    }
}

// Surveyed scans [first, end)'s blocks of a stripe; the first scan starts
// the stripe's part of the ring from zeros.
static bool decode_stripe(const StripeRowsJob *job, int stripe, int first_scan, int end_scan)
{
    JpegDecoder *d = job->d;
    for (int k = 0; k < d->component_count && first_scan == 0; k++) {
        const JpegComponent *c = &d->components[k];
        int rows = job->stripe_rows * c->v;
        size_t bytes = (size_t)rows * (size_t)c->blocks_wide * 64 * sizeof(int16_t);
        if (c->coefficient_rows)
            memset(jpeg_coefficient_row(c, stripe * rows), 0, bytes);
    }
    int first = stripe * job->stripe_rows, end = first + job->stripe_rows;
    bool ok = true;
    for (int k = first_scan; k < end_scan && ok; k++)
        ok = jpeg_read_surveyed_rows(d, k, first, end < d->mcu_y ? end : d->mcu_y);
    return ok;
}

static void decode_band(StripeRowsJob *job, int32_t band)
{
    bool ok;
    if (job->wavefront) {
        int k = job->first_scan + band;
        ok = decode_stripe(job, job->step - k, k, k + 1);
    } else {
        ok = decode_stripe(job, job->step, 0, job->d->surveyed_count);
    }
    if (!ok)
        job->failed = true;
}

static void stripe_rows_band(void *job_pointer, int32_t band, int32_t)
{
    StripeRowsJob *job = (StripeRowsJob *)job_pointer;
    if (band < job->decode_bands) {
        decode_band(job, band);
        return;
    }
    band -= job->decode_bands;
    if (band < job->transform_bands) {
        transform_stripe_part(job, band);
        return;
    }
    jpeg_convert_part(job->d, job->convert_first, job->convert_end, band - job->transform_bands, job->convert_bands);
}

// Picture rows final once MCU rows [0, done) are transformed.
static int rows_final_after(const JpegDecoder *d, int done)
{
    int plane_rows[4] = {};
    for (int k = 0; k < d->component_count; k++)
        plane_rows[k] = done >= d->mcu_y ? d->components[k].y : done * d->components[k].v * 8;
    return jpeg_rows_final(d, plane_rows);
}

int32_t jpeg_convert_bands(const JpegDecoder *d, int rows, int32_t most)
{
    int32_t bands = rows / CONVERT_BAND_ROWS;
    bands = bands < most ? bands : most;
    bands = bands < d->line_sets ? bands : d->line_sets;
    return bands < 1 && rows > 0 ? 1 : bands;
}

// The scans each step decodes: stripe `step` of every scan, or of scan k
// stripe `step` - k, while there is one.
static void set_decode_bands(StripeRowsJob *job)
{
    const JpegDecoder *d = job->d;
    job->first_scan = job->decode_bands = 0;
    if (!d->surveys)
        return;
    if (!job->wavefront) {
        job->decode_bands = job->step < job->stripes ? 1 : 0;
        return;
    }
    int first = job->step - job->stripes + 1, end = job->step + 1;
    job->first_scan = first > 0 ? first : 0;
    end = end < d->surveyed_count ? end : d->surveyed_count;
    job->decode_bands = end > job->first_scan ? end - job->first_scan : 0;
}

// A ring of `stripes` stripes of coefficients, which the surveyed scans'
// decoders are then told of.
static bool make_surveyed_coefficients(JpegDecoder *d, int stripes)
{
    if (!jpeg_make_coefficients(d, stripes))
        return false;
    for (int k = 0; k < d->surveyed_count; k++)
        for (int i = 0; i < d->component_count; i++) {
            d->surveyed[k].state->components[i].coefficients = d->components[i].coefficients;
            d->surveyed[k].state->components[i].coefficient_rows = d->components[i].coefficient_rows;
        }
    return true;
}

// Three stripes of rings: the one being transformed, the one whose rows are
// converted, and the rows above that its upsampling reads.
static bool make_progressive_rows(JpegDecoder *d)
{
    StripeRowsJob job = {};
    job.d = d;
    job.stripe_rows = jpeg_progressive_stripe_rows(d);
    int stripes = (d->mcu_y + job.stripe_rows - 1) / job.stripe_rows, ring_rows[4] = {};
    for (int k = 0; k < d->component_count; k++)
        ring_rows[k] = 3 * job.stripe_rows * 8 * d->components[k].v;
    if (!jpeg_make_planes(d, ring_rows) || !jpeg_pixels_start(d))
        return false;
    int32_t threads = d->threads;
    job.stripes = stripes;
    job.wavefront = d->surveys && threads > 1 && d->surveyed_count > 1;
    // Surveyed scans: each step's stripes are decoded while the stripe all
    // scans have done is transformed; on one thread a stripe by every scan
    // at once, so it stays in the cache, on more a scan a stripe behind the
    // one before it.
    int lag = !d->surveys ? 0 : job.wavefront ? d->surveyed_count : 1;
    if (d->surveys && !make_surveyed_coefficients(d, lag + 1))
        return false;
    for (job.step = 0; job.step <= stripes + lag; job.step++) {
        if (jpeg_abandoned())
            return false;
        job.stripe = job.step - lag;
        set_decode_bands(&job);
        job.transform_bands = job.stripe >= 0 && job.stripe < stripes ? threads : 0;
        job.convert_first = d->picture_rows;
        job.convert_end = job.stripe > 0 ? rows_final_after(d, job.stripe * job.stripe_rows) : d->picture_rows;
        job.convert_bands = jpeg_convert_bands(d, job.convert_end - job.convert_first, threads);
        int32_t bands = job.decode_bands + job.transform_bands + job.convert_bands;
        if (bands > 0)
            row_band_pool_run(decode_band_pool(), stripe_rows_band, &job, bands, threads);
        if (job.failed)
            return !(d->survey_failed = true);
        d->picture_rows = job.convert_end;
    }
    return true;
}

static int32_t band_count(int64_t rows, int32_t threads)
{
    int64_t bands = threads > 1 ? (int64_t)threads * 4 : 1;
    return (int32_t)(bands < rows ? bands : rows < 1 ? 1 : rows);
}

bool jpeg_make_pixels(JpegDecoder *d, Image *out)
{
    if (d->progressive) {
        if (!make_progressive_rows(d))
            return false;
        *out = d->picture;
        d->picture = Image{};
        return true;
    }
    int32_t threads = d->threads;
    // A file without scans has planes of zeros.
    if (!d->planes_made && !jpeg_make_planes(d, nullptr))
        return false;
    PixelJob job = {};
    job.d = d;
    // The stripes are spent: the picture's block takes their place.
    for (int i = 0; i < 2; i++) {
        decoder_heap_free(d->stripes[i]);
        d->stripes[i] = nullptr;
    }
    if (!jpeg_pixels_start(d))
        return false;
    job.first_row = d->picture_rows;
    job.end_row = d->height;
    job.bands = band_count(job.end_row - job.first_row, threads);
    int32_t workers = threads < job.bands ? threads : job.bands;
    row_band_pool_run(decode_band_pool(), rows_band, &job, job.bands, workers < d->line_sets ? workers : d->line_sets);
    *out = d->picture;
    d->picture = Image{};
    return true;
}
