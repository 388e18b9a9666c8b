// The integer inverse DCT (the islow transform in 12-bit fixed point) in
// SSE2, to the bit what the reference decoder computes: the same constants,
// the same rounding, the same saturation between the passes.
#include "decode/jpeg_decoder_internal.h"

#include <emmintrin.h>

static inline int fixed_12(float x)
{
    return (int)(x * 4096 + 0.5);
}

// A pair of 16-bit lanes times a pair of constants, as 32-bit sums.
#define IDCT_ROTATE(out0, out1, x, y, c0, c1)                                                                      \
    __m128i out0##_lo_in = _mm_unpacklo_epi16((x), (y));                                                           \
    __m128i out0##_hi_in = _mm_unpackhi_epi16((x), (y));                                                           \
    __m128i out0##_l = _mm_madd_epi16(out0##_lo_in, c0);                                                           \
    __m128i out0##_h = _mm_madd_epi16(out0##_hi_in, c0);                                                           \
    __m128i out1##_l = _mm_madd_epi16(out0##_lo_in, c1);                                                           \
    __m128i out1##_h = _mm_madd_epi16(out0##_hi_in, c1)

#define IDCT_WIDEN(out, in)                                                                                        \
    __m128i out##_l = _mm_srai_epi32(_mm_unpacklo_epi16(_mm_setzero_si128(), (in)), 4);                            \
    __m128i out##_h = _mm_srai_epi32(_mm_unpackhi_epi16(_mm_setzero_si128(), (in)), 4)

#define IDCT_ADD(out, a, b)                                                                                        \
    __m128i out##_l = _mm_add_epi32(a##_l, b##_l);                                                                 \
    __m128i out##_h = _mm_add_epi32(a##_h, b##_h)

#define IDCT_SUB(out, a, b)                                                                                        \
    __m128i out##_l = _mm_sub_epi32(a##_l, b##_l);                                                                 \
    __m128i out##_h = _mm_sub_epi32(a##_h, b##_h)

#define IDCT_BUTTERFLY(out0, out1, a, b, bias, s)                                                                  \
    {                                                                                                              \
        __m128i biased_l = _mm_add_epi32(a##_l, bias);                                                             \
        __m128i biased_h = _mm_add_epi32(a##_h, bias);                                                             \
        IDCT_ADD(sum, biased, b);                                                                                  \
        IDCT_SUB(dif, biased, b);                                                                                  \
        out0 = _mm_packs_epi32(_mm_srai_epi32(sum_l, s), _mm_srai_epi32(sum_h, s));                                \
        out1 = _mm_packs_epi32(_mm_srai_epi32(dif_l, s), _mm_srai_epi32(dif_h, s));                                \
    }

#define IDCT_PASS(bias, shift)                                                                                     \
    {                                                                                                              \
        IDCT_ROTATE(t2e, t3e, row2, row6, rot0_0, rot0_1);                                                         \
        __m128i sum04 = _mm_add_epi16(row0, row4);                                                                 \
        __m128i dif04 = _mm_sub_epi16(row0, row4);                                                                 \
        IDCT_WIDEN(t0e, sum04);                                                                                    \
        IDCT_WIDEN(t1e, dif04);                                                                                    \
        IDCT_ADD(x0, t0e, t3e);                                                                                    \
        IDCT_SUB(x3, t0e, t3e);                                                                                    \
        IDCT_ADD(x1, t1e, t2e);                                                                                    \
        IDCT_SUB(x2, t1e, t2e);                                                                                    \
        IDCT_ROTATE(y0o, y2o, row7, row3, rot2_0, rot2_1);                                                         \
        IDCT_ROTATE(y1o, y3o, row5, row1, rot3_0, rot3_1);                                                         \
        __m128i sum17 = _mm_add_epi16(row1, row7);                                                                 \
        __m128i sum35 = _mm_add_epi16(row3, row5);                                                                 \
        IDCT_ROTATE(y4o, y5o, sum17, sum35, rot1_0, rot1_1);                                                       \
        IDCT_ADD(x4, y0o, y4o);                                                                                    \
        IDCT_ADD(x5, y1o, y5o);                                                                                    \
        IDCT_ADD(x6, y2o, y5o);                                                                                    \
        IDCT_ADD(x7, y3o, y4o);                                                                                    \
        IDCT_BUTTERFLY(row0, row7, x0, x7, bias, shift);                                                           \
        IDCT_BUTTERFLY(row1, row6, x1, x6, bias, shift);                                                           \
        IDCT_BUTTERFLY(row2, row5, x2, x5, bias, shift);                                                           \
        IDCT_BUTTERFLY(row3, row4, x3, x4, bias, shift);                                                           \
    }

static inline void interleave16(__m128i &a, __m128i &b)
{
    __m128i t = a;
    a = _mm_unpacklo_epi16(a, b);
    b = _mm_unpackhi_epi16(t, b);
}

static inline void interleave8(__m128i &a, __m128i &b)
{
    __m128i t = a;
    a = _mm_unpacklo_epi8(a, b);
    b = _mm_unpackhi_epi8(t, b);
}

static inline __m128i constant_pair(int x, int y)
{
    return _mm_setr_epi16((short)x, (short)y, (short)x, (short)y, (short)x, (short)y, (short)x, (short)y);
}

static inline __attribute__((always_inline)) void idct_rows(uint8_t *out, int stride, const __m128i in[8])
{
    const int c0 = fixed_12(0.5411961f), c1 = fixed_12(-1.847759065f), c2 = fixed_12(0.765366865f);
    const int c3 = fixed_12(1.175875602f), c4 = fixed_12(-0.899976223f), c5 = fixed_12(-2.562915447f);
    const int c6 = fixed_12(-1.961570560f), c7 = fixed_12(0.298631336f), c8 = fixed_12(3.072711026f);
    const int c9 = fixed_12(-0.390180644f), c10 = fixed_12(2.053119869f), c11 = fixed_12(1.501321110f);
    __m128i rot0_0 = constant_pair(c0, c0 + c1), rot0_1 = constant_pair(c0 + c2, c0);
    __m128i rot1_0 = constant_pair(c3 + c4, c3), rot1_1 = constant_pair(c3, c3 + c5);
    __m128i rot2_0 = constant_pair(c6 + c7, c6), rot2_1 = constant_pair(c6, c6 + c8);
    __m128i rot3_0 = constant_pair(c9 + c10, c9), rot3_1 = constant_pair(c9, c9 + c11);
    __m128i bias_0 = _mm_set1_epi32(512);
    __m128i bias_1 = _mm_set1_epi32(65536 + (128 << 17));
    __m128i row0 = in[0], row1 = in[1], row2 = in[2], row3 = in[3];
    __m128i row4 = in[4], row5 = in[5], row6 = in[6], row7 = in[7];
    IDCT_PASS(bias_0, 10);
    interleave16(row0, row4), interleave16(row1, row5), interleave16(row2, row6), interleave16(row3, row7);
    interleave16(row0, row2), interleave16(row1, row3), interleave16(row4, row6), interleave16(row5, row7);
    interleave16(row0, row1), interleave16(row2, row3), interleave16(row4, row5), interleave16(row6, row7);
    IDCT_PASS(bias_1, 17);
    __m128i p0 = _mm_packus_epi16(row0, row1), p1 = _mm_packus_epi16(row2, row3);
    __m128i p2 = _mm_packus_epi16(row4, row5), p3 = _mm_packus_epi16(row6, row7);
    interleave8(p0, p2), interleave8(p1, p3);
    interleave8(p0, p1), interleave8(p2, p3);
    interleave8(p0, p2), interleave8(p1, p3);
    __m128i rows[8] = {p0, _mm_shuffle_epi32(p0, 0x4E), p2, _mm_shuffle_epi32(p2, 0x4E),
                       p1, _mm_shuffle_epi32(p1, 0x4E), p3, _mm_shuffle_epi32(p3, 0x4E)};
    for (int i = 0; i < 8; i++)
        _mm_storel_epi64((__m128i *)(out + (int64_t)i * stride), rows[i]);
}

void jpeg_idct_block(uint8_t *out, int stride, const int16_t data[64])
{
    __m128i in[8];
    for (int i = 0; i < 8; i++)
        in[i] = _mm_loadu_si128((const __m128i *)data + i);
    idct_rows(out, stride, in);
}

void jpeg_idct_block_dequantised(uint8_t *out, int stride, const int16_t data[64], const uint16_t quant[64])
{
    __m128i in[8];
    for (int i = 0; i < 8; i++)
        in[i] = _mm_mullo_epi16(_mm_loadu_si128((const __m128i *)data + i), _mm_loadu_si128((const __m128i *)quant + i));
    idct_rows(out, stride, in);
}
