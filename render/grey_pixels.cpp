// Grey pixels: the one luminance rule, and its lane-parallel forms for rows.
//
// A grey row is drawn where a colour row is a plain copy, so its arithmetic
// and its reads decide what grey costs. Rows take eight lanes at a time
// where the processor has AVX2 (asked once), and otherwise the four of the
// SSE2 every x86-64 has; every form computes the rule's integer sum
// exactly, from the same weights. A copy streams on its own, but arithmetic
// between the loads holds the reads back, so the rows ask for their source
// a little ahead.
#include "render/grey_pixels.h"
#include "render/grey_pixels_internal.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

static const uint32_t GREY_WEIGHT_RED = 54;
static const uint32_t GREY_WEIGHT_GREEN = 183;
static const uint32_t GREY_WEIGHT_BLUE = 19;
static const uint32_t GREY_ROUNDING = 128; // half of the weights' 256

static bool processor_has_avx2(void)
{
#if defined(__SSE2__)
    // Asked while statics start, perhaps before the runtime has filled in
    // what the processor has.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool grey_rows_wide = processor_has_avx2();

uint32_t grey_pixel(uint32_t pixel)
{
    uint32_t y = (GREY_WEIGHT_RED * (pixel >> 16 & 255) + GREY_WEIGHT_GREEN * (pixel >> 8 & 255) +
                  GREY_WEIGHT_BLUE * (pixel & 255) + GREY_ROUNDING) >> 8;
    return (pixel & 0xFF000000u) | y * 0x010101u;
}

#if defined(__SSE2__)
// The lanes split each pixel into 16-bit pairs, (blue, red) and (green,
// alpha), so that two multiply-adds of pairs form the weighted sum; alpha
// weighs nothing. The rounded sum stays below 2^16, and its second byte is Y.
static const int32_t GREY_PAIR_WEIGHTS = (int32_t)(GREY_WEIGHT_RED << 16 | GREY_WEIGHT_BLUE);
// How far ahead of the pixel being greyed its row is asked for: 2 KiB.
static const int64_t GREY_READ_AHEAD = 512;

static inline __m128i grey_4(__m128i pixels)
{
    __m128i blue_red = _mm_and_si128(pixels, _mm_set1_epi32(0x00FF00FF));
    __m128i green_alpha = _mm_srli_epi16(pixels, 8);
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(blue_red, _mm_set1_epi32(GREY_PAIR_WEIGHTS)),
                                _mm_madd_epi16(green_alpha, _mm_set1_epi32((int32_t)GREY_WEIGHT_GREEN)));
    __m128i y = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32((int32_t)GREY_ROUNDING)), 8);
    __m128i grey = _mm_or_si128(_mm_or_si128(y, _mm_slli_epi32(y, 8)), _mm_slli_epi32(y, 16));
    return _mm_or_si128(grey, _mm_and_si128(pixels, _mm_set1_epi32((int32_t)0xFF000000u)));
}

// The same sum on eight lanes, from byte products. The multiply-add of
// bytes takes signed weights below 128 and sums pairs into signed 16 bits,
// so green's weight is split between the pair it shares with blue (109 of
// it, 109 + 19 = 128) and the one it shares with red (74, 74 + 54 = 128):
// neither sum passes 128 * 255. The pairs' sum is then rounded as the rule
// rounds; the source's upper half (alpha, red) takes the place of the sum's,
// which is zero, and a byte shuffle spreads Y over the colour bytes.
static const uint32_t GREY_GREEN_WITH_BLUE = 109;
static const uint32_t GREY_GREEN_WITH_RED = GREY_WEIGHT_GREEN - GREY_GREEN_WITH_BLUE;

__attribute__((target("avx2"))) static inline __m256i grey_8(__m256i pixels)
{
    // Bytes blue, green, red, alpha become green, blue, green, red.
    const __m256i pairs = _mm256_setr_epi8(1, 0, 1, 2, 5, 4, 5, 6, 9, 8, 9, 10, 13, 12, 13, 14, 1, 0, 1, 2, 5, 4, 5, 6,
                                           9, 8, 9, 10, 13, 12, 13, 14);
    const __m256i weights = _mm256_set1_epi32((int32_t)(GREY_WEIGHT_RED << 24 | GREY_GREEN_WITH_RED << 16 |
                                                        GREY_WEIGHT_BLUE << 8 | GREY_GREEN_WITH_BLUE));
    const __m256i spread = _mm256_setr_epi8(1, 1, 1, 3, 5, 5, 5, 7, 9, 9, 9, 11, 13, 13, 13, 15, 1, 1, 1, 3, 5, 5, 5, 7,
                                            9, 9, 9, 11, 13, 13, 13, 15);
    __m256i products = _mm256_maddubs_epi16(_mm256_shuffle_epi8(pixels, pairs), weights);
    __m256i sum = _mm256_madd_epi16(products, _mm256_set1_epi16(1));
    sum = _mm256_add_epi32(sum, _mm256_set1_epi32((int32_t)GREY_ROUNDING));
    return _mm256_shuffle_epi8(_mm256_blend_epi16(sum, pixels, 0xAA), spread);
}

// Sixteen pixels, one cache line of source, a step. A row's last pixels
// that fill no whole step are done by one step that ends at the row's end
// and so overlaps pixels already done, rather than one at a time: greying a
// grey pixel again leaves it as it is, so a row greyed in place comes out
// the same.
__attribute__((target("avx2"))) static void grey_row_avx2(uint32_t *to, const uint32_t *from, int64_t count)
{
    int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        _mm_prefetch((const char *)(from + i + GREY_READ_AHEAD), _MM_HINT_T0);
        __m256i first = _mm256_loadu_si256((const __m256i *)(from + i));
        __m256i second = _mm256_loadu_si256((const __m256i *)(from + i + 8));
        _mm256_storeu_si256((__m256i *)(to + i), grey_8(first));
        _mm256_storeu_si256((__m256i *)(to + i + 8), grey_8(second));
    }
    if (i < count && count >= 8) {
        if (i + 8 < count)
            _mm256_storeu_si256((__m256i *)(to + i), grey_8(_mm256_loadu_si256((const __m256i *)(from + i))));
        int64_t end = count - 8;
        _mm256_storeu_si256((__m256i *)(to + end), grey_8(_mm256_loadu_si256((const __m256i *)(from + end))));
        return;
    }
    for (; i < count; i++)
        to[i] = grey_pixel(from[i]);
}

__attribute__((target("avx2"))) static void grey_row_backward_avx2(uint32_t *to, const uint32_t *last, int64_t count)
{
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        if (k % 16 == 0)
            _mm_prefetch((const char *)(last - k - GREY_READ_AHEAD), _MM_HINT_T0);
        __m256i eight = _mm256_loadu_si256((const __m256i *)(last - k - 7));
        _mm256_storeu_si256((__m256i *)(to + k), grey_8(_mm256_permutevar8x32_epi32(eight, reverse)));
    }
    if (k < count && count >= 8) {
        // The last step overlaps, as in grey_row_avx2.
        __m256i eight = _mm256_loadu_si256((const __m256i *)(last - count + 1));
        _mm256_storeu_si256((__m256i *)(to + count - 8), grey_8(_mm256_permutevar8x32_epi32(eight, reverse)));
        return;
    }
    for (; k < count; k++)
        to[k] = grey_pixel(last[-k]);
}

#endif

void grey_row(uint32_t *to, const uint32_t *from, int64_t count)
{
    int64_t i = 0;
#if defined(__SSE2__)
    if (grey_rows_wide) {
        grey_row_avx2(to, from, count);
        return;
    }
    for (; i + 4 <= count; i += 4) {
        if (i % 16 == 0)
            _mm_prefetch((const char *)(from + i + GREY_READ_AHEAD), _MM_HINT_T0);
        _mm_storeu_si128((__m128i *)(to + i), grey_4(_mm_loadu_si128((const __m128i *)(from + i))));
    }
#endif
    for (; i < count; i++)
        to[i] = grey_pixel(from[i]);
}

void grey_row_backward(uint32_t *to, const uint32_t *last, int64_t count)
{
    int64_t k = 0;
#if defined(__SSE2__)
    if (grey_rows_wide) {
        grey_row_backward_avx2(to, last, count);
        return;
    }
    for (; k + 4 <= count; k += 4) {
        __m128i four = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)(last - k - 3)), _MM_SHUFFLE(0, 1, 2, 3));
        _mm_storeu_si128((__m128i *)(to + k), grey_4(four));
    }
#endif
    for (; k < count; k++)
        to[k] = grey_pixel(last[-k]);
}
