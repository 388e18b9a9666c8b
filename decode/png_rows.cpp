// Unfiltering and pixel conversion of PNG rows. The filters of 3- and
// 4-byte pixels, those of 8-bit colour, run a pixel per SSE2 step; the rest
// byte by byte.
#include "decode/png_rows.h"

#include "render/image.h"

#include <immintrin.h>
#include <stdlib.h>
#include <string.h>

// ------------------------------------------------------------ filters

// A pixel of BPP bytes in the low lanes. Three-byte pixels are loaded four
// bytes at a time, the fourth being the next pixel's first (the addend's
// fourth lane is cleared), and stored three at a time: a store over the
// next pixel's first byte would stall its load. A row's last pixel is
// loaded alone, so nothing past the row is read.
template <int BPP> static inline __m128i load_pixel(const uint8_t *p, bool last)
{
    uint32_t v = 0;
    if (BPP == 4 || !last)
        memcpy(&v, p, 4);
    else
        memcpy(&v, p, 3);
    return _mm_cvtsi32_si128((int)v);
}

// An 8-bit RGBA pixel with red and blue exchanged where SWAP asks. The
// filters work bytewise, so rows unfiltered with every pixel's bytes in
// the picture's order (the row above too) come out in that order.
template <bool SWAP> static inline uint32_t exchanged(uint32_t v)
{
    return SWAP ? (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16 : v;
}

template <int BPP, bool SWAP> static inline __m128i load_filtered(const uint8_t *p, bool last)
{
    static_assert(BPP == 4 || !SWAP, "only 4-byte pixels are exchanged");
    if (!SWAP)
        return load_pixel<BPP>(p, last);
    uint32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128((int)exchanged<SWAP>(v));
}

template <int BPP> static inline void store_pixel(uint8_t *p, __m128i v, bool)
{
    uint32_t w = (uint32_t)_mm_cvtsi128_si32(v);
    if (BPP == 4) {
        memcpy(p, &w, 4);
    } else {
        uint16_t low = (uint16_t)w;
        memcpy(p, &low, 2);
        p[2] = (uint8_t)(w >> 16);
    }
}

template <int BPP> static inline __m128i pixel_lanes(void)
{
    return BPP == 4 ? _mm_set1_epi32(-1) : _mm_cvtsi32_si128(0x00FFFFFF);
}

static void unfilter_up(uint8_t *row, const uint8_t *prior, int64_t n)
{
    int64_t k = 0;
    for (; k + 16 <= n; k += 16) {
        __m128i a = _mm_loadu_si128((const __m128i *)(row + k));
        __m128i b = _mm_loadu_si128((const __m128i *)(prior + k));
        _mm_storeu_si128((__m128i *)(row + k), _mm_add_epi8(a, b));
    }
    for (; k < n; k++)
        row[k] = (uint8_t)(row[k] + prior[k]);
}

// The filters below work bytewise, so a lane past the pixel (the next
// pixel's first byte, loaded with a 3-byte one) only ever spoils itself and
// is never stored: no masking on the chain from pixel to pixel.
// Each filter reads `row` and writes `to`, which may be the same bytes.
template <int BPP, bool SWAP> static void unfilter_pixels_sub(uint8_t *to, const uint8_t *row, int64_t n)
{
    __m128i a = _mm_setzero_si128();
    auto step = [&](int64_t k, bool last) {
        a = _mm_add_epi8(load_filtered<BPP, SWAP>(row + k, last), a);
        store_pixel<BPP>(to + k, a, last);
    };
    int64_t k = 0;
    for (; k + BPP < n; k += BPP)
        step(k, false);
    step(k, true);
}

// The average filter's left neighbour is kept complemented: the filter's
// floor((a + b) / 2) is ~pavgb(~a, ~b), so the next ~a is pavgb(~a, ~b)
// minus the filtered byte, two steps on the chain from pixel to pixel.
template <int BPP, bool SWAP>
static void unfilter_pixels_average(uint8_t *to, const uint8_t *row, const uint8_t *prior, int64_t n)
{
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i not_a = ones;
    auto step = [&](int64_t k, bool last) {
        __m128i not_b = _mm_xor_si128(load_pixel<BPP>(prior + k, last), ones);
        not_a = _mm_sub_epi8(_mm_avg_epu8(not_a, not_b), load_filtered<BPP, SWAP>(row + k, last));
        store_pixel<BPP>(to + k, _mm_xor_si128(not_a, ones), last);
    };
    int64_t k = 0;
    for (; k + BPP < n; k += BPP)
        step(k, false);
    step(k, true);
}

// Two rows of the average filter at once, the second a pixel behind: each
// row's chain of pixels waits on itself, so two chains keep the processor
// twice as busy. The second row's prior is the first as just unfiltered,
// already complemented. Each step reads both rows' pixel before it writes
// either, so the second row's output may begin before the first row's
// input and lie over it.
template <int BPP, bool SWAP>
static void unfilter_average_pair(uint8_t *to, uint8_t *to2, const uint8_t *first, const uint8_t *second,
                                  const uint8_t *prior, int64_t n)
{
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i not_a = ones, not_a2 = ones;
    auto step = [&](int64_t k, bool last) {
        __m128i not_b = _mm_xor_si128(load_pixel<BPP>(prior + k, last), ones);
        __m128i d = load_filtered<BPP, SWAP>(first + k, last), d2 = load_filtered<BPP, SWAP>(second + k, last);
        not_a = _mm_sub_epi8(_mm_avg_epu8(not_a, not_b), d);
        not_a2 = _mm_sub_epi8(_mm_avg_epu8(not_a2, not_a), d2);
        store_pixel<BPP>(to + k, _mm_xor_si128(not_a, ones), last);
        store_pixel<BPP>(to2 + k, _mm_xor_si128(not_a2, ones), last);
    };
    int64_t k = 0;
    for (; k + BPP < n; k += BPP)
        step(k, false);
    step(k, true);
}

static inline __m128i absolute16(__m128i x)
{
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

static inline __m128i choose(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <int BPP, bool SWAP>
static void unfilter_pixels_paeth(uint8_t *to, const uint8_t *row, const uint8_t *prior, int64_t n)
{
    __m128i zero = _mm_setzero_si128(), a = zero, b = zero, c;
    __m128i lanes = _mm_unpacklo_epi8(pixel_lanes<BPP>(), zero);
    auto step = [&](int64_t k, bool last) {
        c = b;
        b = _mm_unpacklo_epi8(load_pixel<BPP>(prior + k, last), zero);
        __m128i d = _mm_unpacklo_epi8(load_filtered<BPP, SWAP>(row + k, last), zero);
        __m128i pa = _mm_sub_epi16(b, c), pb = _mm_sub_epi16(a, c);
        __m128i pc = absolute16(_mm_add_epi16(pa, pb));
        pa = absolute16(pa), pb = absolute16(pb);
        __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        __m128i nearest = choose(_mm_cmpeq_epi16(pa, smallest), a, choose(_mm_cmpeq_epi16(pb, smallest), b, c));
        a = _mm_add_epi8(d, _mm_and_si128(nearest, lanes)); // wraps in the low byte of each lane
        store_pixel<BPP>(to + k, _mm_packus_epi16(a, a), last);
    };
    int64_t k = 0;
    for (; k + BPP < n; k += BPP)
        step(k, false);
    step(k, true);
}

static inline int paeth(int a, int b, int c)
{
    int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

static void unfilter_bytes(int filter, uint8_t *row, const uint8_t *prior, int64_t n, int32_t bpp)
{
    int64_t k = 0;
    if (filter == 1) {
        for (k = bpp; k < n; k++)
            row[k] = (uint8_t)(row[k] + row[k - bpp]);
    } else if (filter == 3) {
        for (; k < bpp && k < n; k++)
            row[k] = (uint8_t)(row[k] + (prior[k] >> 1));
        for (; k < n; k++)
            row[k] = (uint8_t)(row[k] + ((prior[k] + row[k - bpp]) >> 1));
    } else if (filter == 4) {
        for (; k < bpp && k < n; k++)
            row[k] = (uint8_t)(row[k] + prior[k]);
        for (; k < n; k++)
            row[k] = (uint8_t)(row[k] + paeth(row[k - bpp], prior[k], prior[k - bpp]));
    }
}

bool png_unfilter_row_pair(uint8_t *first, const uint8_t *prior, int64_t row_bytes, int32_t filter_bytes)
{
    uint8_t *second = first + row_bytes + 1;
    if (first[0] != 3 || second[0] != 3 || (filter_bytes != 3 && filter_bytes != 4) || row_bytes % filter_bytes != 0)
        return false;
    if (filter_bytes == 4)
        unfilter_average_pair<4, false>(first + 1, second + 1, first + 1, second + 1, prior, row_bytes);
    else
        unfilter_average_pair<3, false>(first + 1, second + 1, first + 1, second + 1, prior, row_bytes);
    return true;
}

bool png_unfilter_row(uint8_t *row, const uint8_t *prior, int64_t row_bytes, int32_t filter_bytes)
{
    int filter = row[0];
    uint8_t *data = row + 1;
    if (filter > 4)
        return false;
    if (filter == 2) {
        unfilter_up(data, prior, row_bytes);
    } else if (filter != 0 && (filter_bytes == 3 || filter_bytes == 4) && row_bytes % filter_bytes == 0) {
        bool four = filter_bytes == 4;
        if (filter == 1)
            four ? unfilter_pixels_sub<4, false>(data, data, row_bytes)
                 : unfilter_pixels_sub<3, false>(data, data, row_bytes);
        else if (filter == 3)
            four ? unfilter_pixels_average<4, false>(data, data, prior, row_bytes)
                 : unfilter_pixels_average<3, false>(data, data, prior, row_bytes);
        else
            four ? unfilter_pixels_paeth<4, false>(data, data, prior, row_bytes)
                 : unfilter_pixels_paeth<3, false>(data, data, prior, row_bytes);
    } else {
        unfilter_bytes(filter, data, prior, row_bytes, filter_bytes);
    }
    return true;
}

// ------------------------------------------------------------ pixels

static const uint8_t GREY_SCALE[9] = {0, 0xFF, 0x55, 0, 0x11, 0, 0, 0, 0x01}; // stb_image's, per depth

static inline uint32_t pixel(const PngRowFormat *f, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return a << 24 | r << f->red_shift | g << 8 | b << f->blue_shift;
}

// Samples of 1, 2 or 4 bits, first in the high bits, to a byte each; grey
// scaled to 0-255, other types' values kept as they are, as stb_image does.
static void unpack_samples(const PngRowFormat *f, const uint8_t *from, uint8_t *to)
{
    int64_t count = (int64_t)f->width * f->channels;
    int32_t depth = f->depth, per_byte = 8 / depth;
    uint32_t mask = (1u << depth) - 1, scale = f->colour == 0 ? GREY_SCALE[depth] : 1;
    for (int64_t i = 0; i < count; i += per_byte, from++) {
        uint32_t byte = *from;
        int64_t n = count - i < per_byte ? count - i : per_byte;
        for (int64_t k = 0; k < n; k++)
            to[i + k] = (uint8_t)(scale * (byte >> (8 - depth * (k + 1)) & mask));
    }
}

// What the alpha of the pixels seen so far says, four lanes at a time.
struct AlphaLanes {
    __m128i not_opaque, translucent;
};

static inline void alpha_lanes_start(AlphaLanes *a)
{
    a->not_opaque = a->translucent = _mm_setzero_si128();
}

static inline void alpha_lanes_see(AlphaLanes *a, __m128i pixels)
{
    __m128i alpha = _mm_srli_epi32(pixels, 24);
    __m128i full = _mm_cmpeq_epi32(alpha, _mm_set1_epi32(255));
    a->not_opaque = _mm_or_si128(a->not_opaque, _mm_andnot_si128(full, _mm_set1_epi32(-1)));
    a->translucent = _mm_or_si128(a->translucent, _mm_andnot_si128(full, _mm_cmpgt_epi32(alpha, _mm_setzero_si128())));
}

// The flags of the lanes and of the pixels [from, count) past them.
static uint8_t alpha_lanes_flags(const AlphaLanes *a, const uint32_t *pixels, int64_t from, int64_t count)
{
    bool any_not_opaque = _mm_movemask_epi8(a->not_opaque) != 0, any_translucent = _mm_movemask_epi8(a->translucent) != 0;
    for (int64_t i = from; i < count; i++) {
        uint32_t alpha = pixels[i] >> 24;
        any_not_opaque |= alpha != 255;
        any_translucent |= alpha - 1 < 254;
    }
    return (uint8_t)((any_not_opaque ? IMAGE_FLAG_TRANSPARENT : 0) | (any_translucent ? IMAGE_FLAG_TRANSLUCENT : 0));
}

#if defined(__GNUC__)
#define SSSE3 __attribute__((target("ssse3")))

static bool processor_shuffles(void)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

// Eight pixels a step by byte shuffles, in either byte order, while a
// whole 16-byte load stays inside the row; returns how many it made.
SSSE3 static int64_t rgb_pixels_shuffled(const PngRowFormat *f, const uint8_t *s, uint32_t *to)
{
    const __m128i red_first = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i blue_first = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i order = f->red_shift == 0 ? red_first : blue_first, alpha = _mm_set1_epi32((int)0xFF000000u);
    int64_t i = 0, n = f->width;
    for (; i + 10 <= n; i += 8) {
        __m128i a = _mm_loadu_si128((const __m128i *)(s + 3 * i));
        __m128i b = _mm_loadu_si128((const __m128i *)(s + 3 * i + 12));
        _mm_storeu_si128((__m128i *)(to + i), _mm_or_si128(_mm_shuffle_epi8(a, order), alpha));
        _mm_storeu_si128((__m128i *)(to + i + 4), _mm_or_si128(_mm_shuffle_epi8(b, order), alpha));
    }
    return i;
}

// Four RGBA pixels a step with red and blue exchanged by one byte shuffle,
// the row above added where ABOVE asks; returns how many it made.
template <bool ABOVE>
SSSE3 static int64_t rgba_pixels_shuffled(const uint8_t *s, const uint8_t *above, uint32_t *to, int64_t n,
                                          AlphaLanes *lanes)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    AlphaLanes seen = *lanes; // in registers, not through the pointer
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i v = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(s + 4 * i)), order);
        if (ABOVE)
            v = _mm_add_epi8(v, _mm_loadu_si128((const __m128i *)(above + 4 * i)));
        _mm_storeu_si128((__m128i *)(to + i), v);
        alpha_lanes_see(&seen, v);
    }
    *lanes = seen;
    return i;
}
#else
static bool processor_shuffles(void)
{
    return false;
}

static int64_t rgb_pixels_shuffled(const PngRowFormat *, const uint8_t *, uint32_t *)
{
    return 0;
}

template <bool ABOVE>
static int64_t rgba_pixels_shuffled(const uint8_t *, const uint8_t *, uint32_t *, int64_t, AlphaLanes *)
{
    return 0;
}
#endif

static bool shuffles = processor_shuffles();

void png_rows_allow_shuffles(bool allow)
{
    shuffles = allow && processor_shuffles();
}

// Red and blue exchanged where SWAP asks, the row above added where ABOVE
// does (the up filter, `above` in the pixels' order), and the alpha flags
// found in the same pass, while the pixels are still in registers; by a
// byte shuffle where the processor has one.
template <bool SWAP, bool ABOVE>
static uint8_t rgba_pixels_over(const uint8_t *s, const uint8_t *above, uint32_t *to, int64_t n)
{
    AlphaLanes lanes;
    alpha_lanes_start(&lanes);
    const __m128i keep = _mm_set1_epi32((int)0xFF00FF00), low = _mm_set1_epi32(0xFF);
    int64_t i = SWAP && shuffles ? rgba_pixels_shuffled<ABOVE>(s, above, to, n, &lanes) : 0;
    for (; i + 4 <= n; i += 4) {
        __m128i v = _mm_loadu_si128((const __m128i *)(s + 4 * i));
        if (SWAP) {
            __m128i swapped = _mm_or_si128(_mm_and_si128(v, keep), _mm_and_si128(_mm_srli_epi32(v, 16), low));
            v = _mm_or_si128(swapped, _mm_slli_epi32(_mm_and_si128(v, low), 16));
        }
        if (ABOVE)
            v = _mm_add_epi8(v, _mm_loadu_si128((const __m128i *)(above + 4 * i)));
        _mm_storeu_si128((__m128i *)(to + i), v);
        alpha_lanes_see(&lanes, v);
    }
    int64_t tail = i;
    for (; i < n; i++) {
        uint32_t v, over = 0;
        memcpy(&v, s + 4 * i, 4);
        if (ABOVE)
            memcpy(&over, above + 4 * i, 4);
        v = exchanged<SWAP>(v);
        // Bytewise sum: the low seven bits of each byte, then the top ones.
        to[i] = ((v & 0x7F7F7F7Fu) + (over & 0x7F7F7F7Fu)) ^ ((v ^ over) & 0x80808080u);
    }
    return alpha_lanes_flags(&lanes, to, tail, n);
}

static uint8_t rgba_pixels(const PngRowFormat *f, const uint8_t *s, uint32_t *to)
{
    return f->red_shift ? rgba_pixels_over<true, false>(s, nullptr, to, f->width)
                        : rgba_pixels_over<false, false>(s, nullptr, to, f->width);
}

template <bool SWAP>
static uint8_t unfiltered_rgba_pixels(int filter, const uint8_t *row, const uint8_t *above, uint32_t *to, int64_t n)
{
    uint8_t *out = (uint8_t *)to;
    if (filter == 0)
        return rgba_pixels_over<SWAP, false>(row, above, to, n);
    if (filter == 2)
        return rgba_pixels_over<SWAP, true>(row, above, to, n);
    if (filter == 1)
        unfilter_pixels_sub<4, SWAP>(out, row, 4 * n);
    else if (filter == 3)
        unfilter_pixels_average<4, SWAP>(out, row, above, 4 * n);
    else
        unfilter_pixels_paeth<4, SWAP>(out, row, above, 4 * n);
    return png_alpha_flags(to, n);
}

bool png_unfilter_rgba_pixels(const PngRowFormat *f, const uint8_t *row, const uint32_t *above, uint32_t *to,
                              uint8_t *alpha_flags)
{
    if (row[0] > 4)
        return false;
    const uint8_t *a = (const uint8_t *)above;
    uint8_t flags = f->red_shift ? unfiltered_rgba_pixels<true>(row[0], row + 1, a, to, f->width)
                                 : unfiltered_rgba_pixels<false>(row[0], row + 1, a, to, f->width);
    if (alpha_flags)
        *alpha_flags |= flags;
    return true;
}

bool png_unfilter_rgba_pixel_pair(const PngRowFormat *f, const uint8_t *first, const uint32_t *above, uint32_t *to,
                                  uint8_t *alpha_flags)
{
    int64_t n = f->width, bytes = 4 * n;
    const uint8_t *second = first + bytes + 1, *a = (const uint8_t *)above;
    if (first[0] != 3 || second[0] != 3)
        return false;
    uint8_t *out = (uint8_t *)to, *out2 = (uint8_t *)(to + n);
    if (f->red_shift)
        unfilter_average_pair<4, true>(out, out2, first + 1, second + 1, a, bytes);
    else
        unfilter_average_pair<4, false>(out, out2, first + 1, second + 1, a, bytes);
    if (alpha_flags)
        *alpha_flags |= png_alpha_flags(to, 2 * n);
    return true;
}


// Red, green, blue a word at a time, the word's fourth byte (the next
// pixel's red) replaced by alpha; the last pixel alone, as nothing past the
// row may be read. Shuffled eight at a time where the processor can.
static void rgb_pixels(const PngRowFormat *f, const uint8_t *s, uint32_t *to)
{
    int64_t i = shuffles ? rgb_pixels_shuffled(f, s, to) : 0, n = f->width;
    if (f->red_shift == 0) {
        for (; i + 1 < n; i++) {
            uint32_t v;
            memcpy(&v, s + 3 * i, 4);
            to[i] = v | 0xFF000000u;
        }
    } else {
        for (; i + 1 < n; i++) {
            uint32_t v;
            memcpy(&v, s + 3 * i, 4);
            to[i] = 0xFF000000u | (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
        }
    }
    to[i] = pixel(f, s[3 * i], s[3 * i + 1], s[3 * i + 2], 255);
}

// One to three samples a pixel; RGBA has rgba_pixels.
static void eight_bit_pixels(const PngRowFormat *f, const uint8_t *s, uint32_t *to)
{
    int64_t n = f->width;
    if (f->channels == 1 && !f->keyed) {
        for (int64_t i = 0; i < n; i++)
            to[i] = 0xFF000000u | s[i] * 0x010101u;
    } else if (f->channels == 1) {
        for (int64_t i = 0; i < n; i++)
            to[i] = (s[i] == f->key8[0] ? 0 : 0xFF000000u) | s[i] * 0x010101u;
    } else if (f->channels == 2) {
        for (int64_t i = 0; i < n; i++)
            to[i] = (uint32_t)s[2 * i + 1] << 24 | s[2 * i] * 0x010101u;
    } else if (f->channels == 3 && !f->keyed) {
        rgb_pixels(f, s, to);
    } else {
        for (int64_t i = 0; i < n; i++, s += 3) {
            bool key = f->keyed && s[0] == f->key8[0] && s[1] == f->key8[1] && s[2] == f->key8[2];
            to[i] = pixel(f, s[0], s[1], s[2], key ? 0 : 255);
        }
    }
}

// Each 16-bit sample cut to its high byte, as stb_image cuts it; the key
// compared at full depth first.
static void sixteen_bit_pixels(const PngRowFormat *f, const uint8_t *s, uint32_t *to)
{
    int64_t n = f->width;
    int32_t c = f->channels;
    for (int64_t i = 0; i < n; i++, s += 2 * c) {
        uint32_t r = s[0], g = c >= 3 ? s[2] : r, b = c >= 3 ? s[4] : r;
        uint32_t a = c == 2 ? s[2] : c == 4 ? s[6] : 255;
        if (f->keyed) {
            bool key = ((uint32_t)s[0] << 8 | s[1]) == f->key16[0];
            if (c == 3)
                key = key && ((uint32_t)s[2] << 8 | s[3]) == f->key16[1] &&
                      ((uint32_t)s[4] << 8 | s[5]) == f->key16[2];
            a = key ? 0 : 255;
        }
        to[i] = pixel(f, r, g, b, a);
    }
}

uint8_t png_row_pixels(const PngRowFormat *f, const uint8_t *samples, uint8_t *unpacked, uint32_t *to,
                       uint8_t *alpha_flags)
{
    if (f->depth < 8) {
        unpack_samples(f, samples, unpacked);
        samples = unpacked;
    }
    if (f->depth != 16 && f->channels == 4) {
        uint8_t flags = rgba_pixels(f, samples, to);
        if (alpha_flags)
            *alpha_flags |= flags;
        return 0;
    }
    uint32_t highest = 0;
    if (f->colour == 3) {
        for (int64_t i = 0; i < f->width; i++) {
            uint32_t index = samples[i];
            highest = index > highest ? index : highest;
            to[i] = f->palette[index];
        }
    } else if (f->depth == 16) {
        sixteen_bit_pixels(f, samples, to);
    } else {
        eight_bit_pixels(f, samples, to);
    }
    if (alpha_flags)
        *alpha_flags |= png_alpha_flags(to, f->width);
    return (uint8_t)highest;
}

uint8_t png_alpha_flags(const uint32_t *pixels, int64_t count)
{
    AlphaLanes lanes;
    alpha_lanes_start(&lanes);
    int64_t i = 0;
    for (; i + 4 <= count; i += 4)
        alpha_lanes_see(&lanes, _mm_loadu_si128((const __m128i *)(pixels + i)));
    return alpha_lanes_flags(&lanes, pixels, i, count);
}
