// The integer inverse DCT (the islow transform in 12-bit fixed point) in
// SSE2 and, two blocks at once, AVX2, to the bit what the reference decoder
// computes: the same constants, the same rounding, the same saturation
// between the passes.
#include "decode/jpeg_decoder_internal.h"

#include <immintrin.h>

static inline int fixed_12(float x)
{
    return (int)(x * 4096 + 0.5);
}

#define IDCT_VECTOR __m128i
#define IDCT_OP(op) _mm_##op
#define IDCT_ZERO _mm_setzero_si128()
#define IDCT_FORM(name) name##_sse2
#define IDCT_TARGET
#include "decode/jpeg_idct_rows.h"
#undef IDCT_VECTOR
#undef IDCT_OP
#undef IDCT_ZERO
#undef IDCT_FORM
#undef IDCT_TARGET

#define IDCT_VECTOR __m256i
#define IDCT_OP(op) _mm256_##op
#define IDCT_ZERO _mm256_setzero_si256()
#define IDCT_FORM(name) name##_avx2
#define IDCT_TARGET __attribute__((target("avx2")))
#include "decode/jpeg_idct_rows.h"

static void store_rows_sse2(uint8_t *out, int stride, const __m128i rows[8])
{
    for (int i = 0; i < 8; i++)
        _mm_storel_epi64((__m128i *)(out + (int64_t)i * stride), rows[i]);
}

static void dequantise_sse2(__m128i in[8], const int16_t data[64], const uint16_t quant[64])
{
    for (int i = 0; i < 8; i++)
        in[i] = _mm_mullo_epi16(_mm_loadu_si128((const __m128i *)data + i), _mm_loadu_si128((const __m128i *)quant + i));
}

void jpeg_idct_block_dequantised(uint8_t *out, int stride, const int16_t data[64], const uint16_t quant[64])
{
    __m128i in[8], rows[8];
    dequantise_sse2(in, data, quant);
    idct_rows_sse2(rows, in);
    store_rows_sse2(out, stride, rows);
}

static void idct_pair_sse2(uint8_t *out0, int stride0, const int16_t *data0, const uint16_t *quant0, uint8_t *out1,
                           int stride1, const int16_t *data1, const uint16_t *quant1)
{
    jpeg_idct_block_dequantised(out0, stride0, data0, quant0);
    jpeg_idct_block_dequantised(out1, stride1, data1, quant1);
}

// The first block's rows all go out before the second's, so a block written
// twice in a row keeps the later one.
__attribute__((target("avx2"))) static void store_pair_avx2(uint8_t *out0, int stride0, uint8_t *out1, int stride1,
                                                             const __m256i rows[8])
{
    for (int i = 0; i < 8; i++)
        _mm_storel_epi64((__m128i *)(out0 + (int64_t)i * stride0), _mm256_castsi256_si128(rows[i]));
    for (int i = 0; i < 8; i++)
        _mm_storel_epi64((__m128i *)(out1 + (int64_t)i * stride1), _mm256_extracti128_si256(rows[i], 1));
}

__attribute__((target("avx2"))) static __m256i two_rows_avx2(const void *row0, const void *row1)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)row0)),
                                   _mm_loadu_si128((const __m128i *)row1), 1);
}

__attribute__((target("avx2"))) static void idct_pair_avx2(uint8_t *out0, int stride0, const int16_t *data0,
                                                            const uint16_t *quant0, uint8_t *out1, int stride1,
                                                            const int16_t *data1, const uint16_t *quant1)
{
    __m256i in[8], rows[8];
    for (int i = 0; i < 8; i++)
        in[i] = _mm256_mullo_epi16(two_rows_avx2(data0 + 8 * i, data1 + 8 * i),
                                   two_rows_avx2(quant0 + 8 * i, quant1 + 8 * i));
    idct_rows_avx2(rows, in);
    store_pair_avx2(out0, stride0, out1, stride1, rows);
}

static const JpegIdctForm FORMS[] = {
    {"sse2", idct_pair_sse2},
    {"avx2", idct_pair_avx2},
};

const JpegIdctForm *jpeg_idct_forms(int32_t *count)
{
    // Asked while statics start, perhaps before the runtime has filled in
    // what the processor has.
    __builtin_cpu_init();
    *count = __builtin_cpu_supports("avx2") ? 2 : 1;
    return FORMS;
}

const JpegIdctForm *jpeg_idct_form(void)
{
    static const JpegIdctForm *form = [] {
        int32_t count = 0;
        const JpegIdctForm *forms = jpeg_idct_forms(&count);
        return &forms[count - 1];
    }();
    return form;
}
