// The grey rule (grey_pixel) on vector lanes, for the files whose rows
// grey pixels on their way: the four lanes of SSE2, the eight of AVX2 and
// the sixteen of AVX-512 with byte shuffles, each the rule's integer sum
// exactly, from the same weights.
#pragma once

#include <stdint.h>

static const uint32_t GREY_WEIGHT_RED = 54;
static const uint32_t GREY_WEIGHT_GREEN = 183;
static const uint32_t GREY_WEIGHT_BLUE = 19;
static const uint32_t GREY_ROUNDING = 128; // half of the weights' 256

#if defined(__SSE2__)
#include <immintrin.h>

// The lanes split each pixel into 16-bit pairs, (blue, red) and (green,
// alpha), so that two multiply-adds of pairs form the weighted sum; alpha
// weighs nothing. The rounded sum stays below 2^16, and its second byte is Y.
static const int32_t GREY_PAIR_WEIGHTS = (int32_t)(GREY_WEIGHT_RED << 16 | GREY_WEIGHT_BLUE);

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

// grey_8 on sixteen lanes.
__attribute__((target("avx512f,avx512bw"))) static inline __m512i grey_16(__m512i pixels)
{
    const __m512i pairs = _mm512_broadcast_i32x4(_mm_setr_epi8(1, 0, 1, 2, 5, 4, 5, 6, 9, 8, 9, 10, 13, 12, 13, 14));
    const __m512i weights = _mm512_set1_epi32((int32_t)(GREY_WEIGHT_RED << 24 | GREY_GREEN_WITH_RED << 16 |
                                                        GREY_WEIGHT_BLUE << 8 | GREY_GREEN_WITH_BLUE));
    const __m512i spread = _mm512_broadcast_i32x4(_mm_setr_epi8(1, 1, 1, 3, 5, 5, 5, 7, 9, 9, 9, 11, 13, 13, 13, 15));
    __m512i products = _mm512_maddubs_epi16(_mm512_shuffle_epi8(pixels, pairs), weights);
    __m512i sum = _mm512_madd_epi16(products, _mm512_set1_epi16(1));
    sum = _mm512_add_epi32(sum, _mm512_set1_epi32((int32_t)GREY_ROUNDING));
    return _mm512_shuffle_epi8(_mm512_mask_blend_epi16((__mmask32)0xAAAAAAAAu, sum, pixels), spread);
}
#endif
