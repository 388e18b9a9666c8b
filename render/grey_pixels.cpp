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
#include "render/grey_lanes.h"
#include "render/grey_pixels_internal.h"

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
// How far ahead of the pixel being greyed its row is asked for: 2 KiB.
static const int64_t GREY_READ_AHEAD = 512;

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
