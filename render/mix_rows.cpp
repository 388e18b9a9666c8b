// The per-pixel rule over rows: four lanes at a time on the SSE2 every
// x86-64 has, with SSE4.1's byte shuffles and selects where the processor
// has them, eight lanes where it has AVX2 and sixteen where it has AVX-512
// with byte shuffles (asked once, at start). Every form does blend_pixel's
// IEEE operations in its order and its precisions, and this file is built
// without contraction into fused multiply-adds, so all of them give
// blend_pixel's bytes. The backward and mapped forms read the source
// mirrored or through a column map as they blend, so a mirrored or sampled
// row is read once, straight from the picture; the grey forms grey each
// source pixel on its way to the rule.
#include "render/mix_rows_internal.h"

#include "render/grey_pixels.h"

#if defined(__SSE2__)
// GCC 12's AVX-512 intrinsics start their results from an undefined
// register, which its -O3 takes for a value maybe used uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "render/grey_lanes.h"
#endif

// The source pixel as the rule sees it: in grey first when the row is
// drawn in grey.
template <bool grey> static inline uint32_t seen(uint32_t pixel)
{
    return grey ? grey_pixel(pixel) : pixel;
}

template <bool grey> static void mix_row_plain(uint32_t *to, const uint32_t *from, int64_t count)
{
    for (int64_t i = 0; i < count; i++)
        to[i] = image_mix_pixel(to[i], seen<grey>(from[i]));
}

template <bool grey> static void mix_mapped_plain(uint32_t *to, const uint32_t *row, const int32_t *map, int64_t count)
{
    for (int64_t i = 0; i < count; i++)
        to[i] = image_mix_pixel(to[i], seen<grey>(row[map[i]]));
}

template <bool grey> static void mix_backward_plain(uint32_t *to, const uint32_t *last, int64_t count)
{
    for (int64_t k = 0; k < count; k++)
        to[k] = image_mix_pixel(to[k], seen<grey>(last[-k]));
}

// The narrow forms in grey: the source greyed a stack chunk at a time by
// the grey rows, then blended by the colour form.
static const int64_t GREY_CHUNK = 256;

template <MixRowProc mix> static void grey_then_mix(uint32_t *to, const uint32_t *from, int64_t count)
{
    uint32_t grey[GREY_CHUNK];
    for (int64_t i = 0; i < count; i += GREY_CHUNK) {
        int64_t n = count - i < GREY_CHUNK ? count - i : GREY_CHUNK;
        grey_row(grey, from + i, n);
        mix(to + i, grey, n);
    }
}

template <MixRowProc mix> static void grey_backward_then_mix(uint32_t *to, const uint32_t *last, int64_t count)
{
    uint32_t grey[GREY_CHUNK];
    for (int64_t i = 0; i < count; i += GREY_CHUNK) {
        int64_t n = count - i < GREY_CHUNK ? count - i : GREY_CHUNK;
        grey_row_backward(grey, last - i, n);
        mix(to + i, grey, n);
    }
}

template <MixRowProc mix>
static void grey_mapped_then_mix(uint32_t *to, const uint32_t *row, const int32_t *map, int64_t count)
{
    uint32_t grey[GREY_CHUNK];
    for (int64_t i = 0; i < count; i += GREY_CHUNK) {
        int64_t n = count - i < GREY_CHUNK ? count - i : GREY_CHUNK;
        for (int64_t k = 0; k < n; k++)
            grey[k] = row[map[i + k]];
        grey_row(grey, grey, n);
        mix(to + i, grey, n);
    }
}

#if defined(__SSE2__)
// ---------------------------------------------------------------- SSE2

// b * (1 - a) + a for four lanes, in double from the single-precision a and
// b, rounded back to single, as blend_pixel forms its sum.
static inline __m128 blend_sum(__m128 a, __m128 b)
{
    const __m128d one = _mm_set1_pd(1.0);
    __m128d a_low = _mm_cvtps_pd(a), b_low = _mm_cvtps_pd(b);
    __m128d a_high = _mm_cvtps_pd(_mm_movehl_ps(a, a)), b_high = _mm_cvtps_pd(_mm_movehl_ps(b, b));
    __m128d low = _mm_add_pd(_mm_mul_pd(b_low, _mm_sub_pd(one, a_low)), a_low);
    __m128d high = _mm_add_pd(_mm_mul_pd(b_high, _mm_sub_pd(one, a_high)), a_high);
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// One colour channel of four lanes: s * w + d * (1 - w), capped at 255, truncated.
static inline __m128i blend_channel(__m128i s, __m128i d, __m128 w, __m128 rest, int shift)
{
    const __m128i byte = _mm_set1_epi32(255);
    const __m128i count = _mm_cvtsi32_si128(shift);
    __m128 sc = _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(s, count), byte));
    __m128 dc = _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(d, count), byte));
    __m128 value = _mm_add_ps(_mm_mul_ps(sc, w), _mm_mul_ps(dc, rest));
    return _mm_sll_epi32(_mm_cvttps_epi32(_mm_min_ps(value, _mm_set1_ps(255.0f))), count);
}

// blend_pixel on four lanes: the same IEEE operations in the same order and
// precision (no fused multiply-add on baseline x86-64), so the bytes match.
// Capping before truncating equals blend_pixel's "255 if greater" test.
static inline __m128i blend_4(__m128i d, __m128i s)
{
    const __m128 full = _mm_set1_ps(255.0f);
    __m128 a = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(s, 24)), full);
    __m128 b = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(d, 24)), full);
    __m128 out = blend_sum(a, b);
    __m128i result = _mm_slli_epi32(_mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(out, full), full)), 24);
    __m128 w = _mm_div_ps(a, out);
    __m128 rest = _mm_sub_ps(_mm_set1_ps(1.0f), w);
    result = _mm_or_si128(result, blend_channel(s, d, w, rest, 0));
    result = _mm_or_si128(result, blend_channel(s, d, w, rest, 8));
    return _mm_or_si128(result, blend_channel(s, d, w, rest, 16));
}

// blend_4 over four opaque canvas pixels. With b = 1 the sum 1 * (1 - a) + a
// is exactly 1 in double, so out = 1, the alpha byte is 255 and w = a / 1 = a:
// the same bytes without the double step and one division.
static inline __m128i blend_4_over_opaque(__m128i d, __m128i s)
{
    __m128 a = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(s, 24)), _mm_set1_ps(255.0f));
    __m128 rest = _mm_sub_ps(_mm_set1_ps(1.0f), a);
    __m128i result = _mm_set1_epi32((int32_t)0xFF000000);
    result = _mm_or_si128(result, blend_channel(s, d, a, rest, 0));
    result = _mm_or_si128(result, blend_channel(s, d, a, rest, 8));
    return _mm_or_si128(result, blend_channel(s, d, a, rest, 16));
}

// The rule on four lanes. Lanes that take the source or keep the canvas are
// chosen by masks; the blend runs only when some lane needs it.
static inline __m128i mix_4(__m128i d, __m128i s)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi32(255);
    __m128i sa = _mm_srli_epi32(s, 24), da = _mm_srli_epi32(d, 24);
    __m128i take = _mm_or_si128(_mm_cmpeq_epi32(sa, full), _mm_cmpeq_epi32(da, zero));
    __m128i keep = _mm_andnot_si128(take, _mm_cmpeq_epi32(sa, zero));
    __m128i mixed = _mm_cmpeq_epi32(_mm_or_si128(take, keep), zero);
    __m128i result = _mm_or_si128(_mm_and_si128(take, s), _mm_and_si128(keep, d));
    if (!_mm_movemask_epi8(mixed))
        return result;
    bool opaque_canvas = _mm_movemask_epi8(_mm_cmpeq_epi32(da, full)) == 0xFFFF;
    __m128i blended = opaque_canvas ? blend_4_over_opaque(d, s) : blend_4(d, s);
    return _mm_or_si128(result, _mm_and_si128(mixed, blended));
}

static inline __m128i gather_4(const uint32_t *row, const int32_t *map)
{
    return _mm_setr_epi32((int32_t)row[map[0]], (int32_t)row[map[1]], (int32_t)row[map[2]], (int32_t)row[map[3]]);
}

static void mix_row_sse2(uint32_t *to, const uint32_t *from, int64_t count)
{
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128((const __m128i *)(from + i));
        __m128i d = _mm_loadu_si128((const __m128i *)(to + i));
        _mm_storeu_si128((__m128i *)(to + i), mix_4(d, s));
    }
    mix_row_plain<false>(to + i, from + i, count - i);
}

static inline __m128i reversed_4(const uint32_t *last, int64_t k)
{
    return _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)(last - k - 3)), _MM_SHUFFLE(0, 1, 2, 3));
}

static void mix_backward_sse2(uint32_t *to, const uint32_t *last, int64_t count)
{
    int64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        __m128i d = _mm_loadu_si128((const __m128i *)(to + k));
        _mm_storeu_si128((__m128i *)(to + k), mix_4(d, reversed_4(last, k)));
    }
    mix_backward_plain<false>(to + k, last - k, count - k);
}

static void mix_mapped_sse2(uint32_t *to, const uint32_t *row, const int32_t *map, int64_t count)
{
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i d = _mm_loadu_si128((const __m128i *)(to + i));
        _mm_storeu_si128((__m128i *)(to + i), mix_4(d, gather_4(row, map + i)));
    }
    mix_mapped_plain<false>(to + i, row, map + i, count - i);
}

// -------------------------------------------------------------- SSE4.1

#define SSE41 __attribute__((target("sse4.1")))

// Byte `channel` of each lane, widened to 32 bits, in one shuffle.
template <int channel> SSE41 static inline __m128i channel_4(__m128i v)
{
    const __m128i pick =
        _mm_setr_epi8(channel, -1, -1, -1, 4 + channel, -1, -1, -1, 8 + channel, -1, -1, -1, 12 + channel, -1, -1, -1);
    return _mm_shuffle_epi8(v, pick);
}

template <int channel> SSE41 static inline __m128i blend_channel_41(__m128i s, __m128i d, __m128 w, __m128 rest)
{
    __m128 sc = _mm_cvtepi32_ps(channel_4<channel>(s));
    __m128 dc = _mm_cvtepi32_ps(channel_4<channel>(d));
    __m128 value = _mm_add_ps(_mm_mul_ps(sc, w), _mm_mul_ps(dc, rest));
    return _mm_slli_epi32(_mm_cvttps_epi32(_mm_min_ps(value, _mm_set1_ps(255.0f))), 8 * channel);
}

SSE41 static inline __m128i blend_colours_41(__m128i result, __m128i s, __m128i d, __m128 w, __m128 rest)
{
    result = _mm_or_si128(result, blend_channel_41<0>(s, d, w, rest));
    result = _mm_or_si128(result, blend_channel_41<1>(s, d, w, rest));
    return _mm_or_si128(result, blend_channel_41<2>(s, d, w, rest));
}

// blend_4 and blend_4_over_opaque with the shuffles.
SSE41 static inline __m128i blend_4_41(__m128i d, __m128i s, bool opaque_canvas)
{
    const __m128 full = _mm_set1_ps(255.0f);
    __m128 a = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(s, 24)), full);
    if (opaque_canvas)
        return blend_colours_41(_mm_set1_epi32((int32_t)0xFF000000), s, d, a, _mm_sub_ps(_mm_set1_ps(1.0f), a));
    __m128 b = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(d, 24)), full);
    __m128 out = blend_sum(a, b);
    __m128i result = _mm_slli_epi32(_mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(out, full), full)), 24);
    __m128 w = _mm_div_ps(a, out);
    return blend_colours_41(result, s, d, w, _mm_sub_ps(_mm_set1_ps(1.0f), w));
}

SSE41 static inline __m128i mix_4_41(__m128i d, __m128i s)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi32(255);
    __m128i sa = _mm_srli_epi32(s, 24), da = _mm_srli_epi32(d, 24);
    __m128i take = _mm_or_si128(_mm_cmpeq_epi32(sa, full), _mm_cmpeq_epi32(da, zero));
    __m128i keep = _mm_andnot_si128(take, _mm_cmpeq_epi32(sa, zero));
    __m128i mixed = _mm_cmpeq_epi32(_mm_or_si128(take, keep), zero);
    __m128i result = _mm_blendv_epi8(d, s, take);
    if (_mm_testz_si128(mixed, mixed))
        return result;
    bool opaque_canvas = _mm_movemask_epi8(_mm_cmpeq_epi32(da, full)) == 0xFFFF;
    return _mm_blendv_epi8(result, blend_4_41(d, s, opaque_canvas), mixed);
}

SSE41 static void mix_row_sse41(uint32_t *to, const uint32_t *from, int64_t count)
{
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128((const __m128i *)(from + i));
        __m128i d = _mm_loadu_si128((const __m128i *)(to + i));
        _mm_storeu_si128((__m128i *)(to + i), mix_4_41(d, s));
    }
    mix_row_plain<false>(to + i, from + i, count - i);
}

SSE41 static void mix_backward_sse41(uint32_t *to, const uint32_t *last, int64_t count)
{
    int64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        __m128i d = _mm_loadu_si128((const __m128i *)(to + k));
        _mm_storeu_si128((__m128i *)(to + k), mix_4_41(d, reversed_4(last, k)));
    }
    mix_backward_plain<false>(to + k, last - k, count - k);
}

SSE41 static void mix_mapped_sse41(uint32_t *to, const uint32_t *row, const int32_t *map, int64_t count)
{
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i d = _mm_loadu_si128((const __m128i *)(to + i));
        _mm_storeu_si128((__m128i *)(to + i), mix_4_41(d, gather_4(row, map + i)));
    }
    mix_mapped_plain<false>(to + i, row, map + i, count - i);
}

// ---------------------------------------------------------------- AVX2

// How far ahead of the pixel being blended the wide forms ask for its
// source row, 2 KiB: the arithmetic between the loads holds back the reads
// that a copy would stream.
static const int64_t MIX_READ_AHEAD = 512;

#define AVX2 __attribute__((target("avx2")))

// blend_sum on eight lanes: each half widened to four doubles.
AVX2 static inline __m256 blend_sum_8(__m256 a, __m256 b)
{
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d a_low = _mm256_cvtps_pd(_mm256_castps256_ps128(a)), b_low = _mm256_cvtps_pd(_mm256_castps256_ps128(b));
    __m256d a_high = _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1));
    __m256d b_high = _mm256_cvtps_pd(_mm256_extractf128_ps(b, 1));
    __m256d low = _mm256_add_pd(_mm256_mul_pd(b_low, _mm256_sub_pd(one, a_low)), a_low);
    __m256d high = _mm256_add_pd(_mm256_mul_pd(b_high, _mm256_sub_pd(one, a_high)), a_high);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
}

template <int channel> AVX2 static inline __m256i channel_8(__m256i v)
{
    const __m256i pick = _mm256_setr_epi8(channel, -1, -1, -1, 4 + channel, -1, -1, -1, 8 + channel, -1, -1, -1,
                                          12 + channel, -1, -1, -1, channel, -1, -1, -1, 4 + channel, -1, -1, -1,
                                          8 + channel, -1, -1, -1, 12 + channel, -1, -1, -1);
    return _mm256_shuffle_epi8(v, pick);
}

// From AVX2 on the cap at 255 is left out: w and 1 - w lie in [0, 1] and
// sum to 1 within a few units in the last place, so a value stays below
// 256, and truncating one in (255, 256) gives 255 as the cap would.
// `source` is the source byte times w, already rounded.
template <int channel> AVX2 static inline __m256i blend_channel_8(__m256 source, __m256i d, __m256 rest)
{
    __m256 dc = _mm256_cvtepi32_ps(channel_8<channel>(d));
    __m256 value = _mm256_add_ps(source, _mm256_mul_ps(dc, rest));
    return _mm256_slli_epi32(_mm256_cvttps_epi32(value), 8 * channel);
}

template <int channel> AVX2 static inline __m256 source_times_8(__m256i s, __m256 w)
{
    return _mm256_mul_ps(_mm256_cvtepi32_ps(channel_8<channel>(s)), w);
}

// A grey source's three colour bytes are one, so one product serves all three.
template <bool grey>
AVX2 static inline __m256i blend_colours_8(__m256i result, __m256i s, __m256i d, __m256 w, __m256 rest)
{
    __m256 blue = source_times_8<0>(s, w);
    __m256 green = grey ? blue : source_times_8<1>(s, w), red = grey ? blue : source_times_8<2>(s, w);
    result = _mm256_or_si256(result, blend_channel_8<0>(blue, d, rest));
    result = _mm256_or_si256(result, blend_channel_8<1>(green, d, rest));
    return _mm256_or_si256(result, blend_channel_8<2>(red, d, rest));
}

template <bool grey> AVX2 static inline __m256i blend_8_over_opaque(__m256i d, __m256i s)
{
    __m256 a = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(s, 24)), _mm256_set1_ps(255.0f));
    return blend_colours_8<grey>(_mm256_set1_epi32((int32_t)0xFF000000), s, d, a,
                                 _mm256_sub_ps(_mm256_set1_ps(1.0f), a));
}

// The alpha byte needs no cap either: b * (1 - a) + a is at most 1.
template <bool grey> AVX2 static inline __m256i blend_8(__m256i d, __m256i s)
{
    const __m256 full = _mm256_set1_ps(255.0f);
    __m256 a = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(s, 24)), full);
    __m256 b = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(d, 24)), full);
    __m256 out = blend_sum_8(a, b);
    __m256i result = _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(out, full)), 24);
    __m256 w = _mm256_div_ps(a, out);
    return blend_colours_8<grey>(result, s, d, w, _mm256_sub_ps(_mm256_set1_ps(1.0f), w));
}

// The rule on eight lanes, the opaque canvas first, as the frame's is.
// There blend_8_over_opaque is the rule for every source alpha: alpha 255
// gives a = 1 and 1 - a = 0, so the source's bytes; alpha 0 the canvas's.
// The tests of whole vectors only spare it the arithmetic. With `grey`, s
// is a grey pixel.
template <bool grey> AVX2 static inline __m256i mix_8(__m256i d, __m256i s)
{
    const __m256i alpha = _mm256_set1_epi32((int32_t)0xFF000000);
    if (_mm256_testc_si256(d, alpha)) {
        if (_mm256_testz_si256(s, alpha))
            return d;
        if (_mm256_testc_si256(s, alpha))
            return s;
        return blend_8_over_opaque<grey>(d, s);
    }
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi32(255);
    __m256i sa = _mm256_srli_epi32(s, 24), da = _mm256_srli_epi32(d, 24);
    __m256i take = _mm256_or_si256(_mm256_cmpeq_epi32(sa, full), _mm256_cmpeq_epi32(da, zero));
    __m256i keep = _mm256_andnot_si256(take, _mm256_cmpeq_epi32(sa, zero));
    __m256i mixed = _mm256_cmpeq_epi32(_mm256_or_si256(take, keep), zero);
    __m256i result = _mm256_blendv_epi8(d, s, take);
    if (_mm256_testz_si256(mixed, mixed))
        return result;
    return _mm256_blendv_epi8(result, blend_8<grey>(d, s), mixed);
}

// The wide forms grey the source in their registers, on its way to the rule.
template <bool grey> AVX2 static inline __m256i seen_8(__m256i pixels)
{
    return grey ? grey_8(pixels) : pixels;
}

// A row's last pixels, fewer than a vector's lanes.
template <bool grey> SSE41 static void mix_row_rest(uint32_t *to, const uint32_t *from, int64_t count)
{
    grey ? mix_row_plain<true>(to, from, count) : mix_row_sse41(to, from, count);
}

template <bool grey> SSE41 static void mix_backward_rest(uint32_t *to, const uint32_t *last, int64_t count)
{
    grey ? mix_backward_plain<true>(to, last, count) : mix_backward_sse41(to, last, count);
}

template <bool grey>
SSE41 static void mix_mapped_rest(uint32_t *to, const uint32_t *row, const int32_t *map, int64_t count)
{
    grey ? mix_mapped_plain<true>(to, row, map, count) : mix_mapped_sse41(to, row, map, count);
}

template <bool grey> AVX2 static void mix_row_avx2(uint32_t *to, const uint32_t *from, int64_t count)
{
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        if (i % 16 == 0)
            _mm_prefetch((const char *)(from + i + MIX_READ_AHEAD), _MM_HINT_T0);
        __m256i s = seen_8<grey>(_mm256_loadu_si256((const __m256i *)(from + i)));
        __m256i d = _mm256_loadu_si256((const __m256i *)(to + i));
        _mm256_storeu_si256((__m256i *)(to + i), mix_8<grey>(d, s));
    }
    mix_row_rest<grey>(to + i, from + i, count - i);
}

// Eight map entries that all fall in a window of eight pixels, as a
// magnified row's do, are read with one load and a permute. The load takes
// the window only up to the last pixel the entries name, so it reads
// nothing past the row.
AVX2 static inline bool window_8(const uint32_t *row, const int32_t *at, __m256i *pixels)
{
    int32_t first = at[0], last = at[7];
    int32_t low = first < last ? first : last, width = first < last ? last - first : first - last;
    if (width >= 8)
        return false;
    const __m256i most = _mm256_set1_epi32(width);
    __m256i offsets = _mm256_sub_epi32(_mm256_loadu_si256((const __m256i *)at), _mm256_set1_epi32(low));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(offsets, most), most)) != -1)
        return false;
    __m256i wanted = _mm256_cmpgt_epi32(_mm256_set1_epi32(width + 1), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m256i window = _mm256_maskload_epi32((const int *)(row + low), wanted);
    *pixels = _mm256_permutevar8x32_epi32(window, offsets);
    return true;
}

// Otherwise eight loads of their own: the processor's gather instruction
// is slower than these on many of the processors that have it.
AVX2 static inline __m256i mapped_8(const uint32_t *row, const int32_t *at)
{
    __m256i pixels;
    if (window_8(row, at, &pixels))
        return pixels;
    return _mm256_setr_epi32((int32_t)row[at[0]], (int32_t)row[at[1]], (int32_t)row[at[2]], (int32_t)row[at[3]],
                             (int32_t)row[at[4]], (int32_t)row[at[5]], (int32_t)row[at[6]], (int32_t)row[at[7]]);
}

template <bool grey>
AVX2 static void mix_mapped_avx2(uint32_t *to, const uint32_t *row, const int32_t *map, int64_t count)
{
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i s = seen_8<grey>(mapped_8(row, map + i));
        __m256i d = _mm256_loadu_si256((const __m256i *)(to + i));
        _mm256_storeu_si256((__m256i *)(to + i), mix_8<grey>(d, s));
    }
    mix_mapped_rest<grey>(to + i, row, map + i, count - i);
}

template <bool grey> AVX2 static void mix_backward_avx2(uint32_t *to, const uint32_t *last, int64_t count)
{
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        if (k % 16 == 0)
            _mm_prefetch((const char *)(last - k - MIX_READ_AHEAD), _MM_HINT_T0);
        __m256i s = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i *)(last - k - 7)), reverse);
        __m256i d = _mm256_loadu_si256((const __m256i *)(to + k));
        _mm256_storeu_si256((__m256i *)(to + k), mix_8<grey>(d, seen_8<grey>(s)));
    }
    mix_backward_rest<grey>(to + k, last - k, count - k);
}

// ------------------------------------------------------------- AVX-512

// Sixteen lanes, with byte shuffles (AVX-512BW) and masks for the choices.
#define AVX512 __attribute__((target("avx512f,avx512bw")))

AVX512 static inline __m512 blend_sum_16(__m512 a, __m512 b)
{
    const __m512d one = _mm512_set1_pd(1.0);
    __m512d a_low = _mm512_cvtps_pd(_mm512_castps512_ps256(a)), b_low = _mm512_cvtps_pd(_mm512_castps512_ps256(b));
    __m512d a_high = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(a), 1)));
    __m512d b_high = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(b), 1)));
    __m256 low = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(b_low, _mm512_sub_pd(one, a_low)), a_low));
    __m256 high = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(b_high, _mm512_sub_pd(one, a_high)), a_high));
    __m512d both = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(low)), _mm256_castps_pd(high), 1);
    return _mm512_castpd_ps(both);
}

template <int channel> AVX512 static inline __m512 channel_16(__m512i v)
{
    const __m128i pick =
        _mm_setr_epi8(channel, -1, -1, -1, 4 + channel, -1, -1, -1, 8 + channel, -1, -1, -1, 12 + channel, -1, -1, -1);
    return _mm512_cvtepi32_ps(_mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(pick)));
}

// No cap at 255, as in blend_channel_8.
template <int channel> AVX512 static inline __m512i blend_channel_16(__m512 source, __m512i d, __m512 rest)
{
    __m512 value = _mm512_add_ps(source, _mm512_mul_ps(channel_16<channel>(d), rest));
    return _mm512_slli_epi32(_mm512_cvttps_epi32(value), 8 * channel);
}

// blend_colours_8 on sixteen lanes.
template <bool grey> AVX512 static inline __m512i blend_colours_16(__m512i result, __m512i s, __m512i d, __m512 w)
{
    __m512 rest = _mm512_sub_ps(_mm512_set1_ps(1.0f), w);
    __m512 blue = _mm512_mul_ps(channel_16<0>(s), w);
    __m512 green = grey ? blue : _mm512_mul_ps(channel_16<1>(s), w);
    __m512 red = grey ? blue : _mm512_mul_ps(channel_16<2>(s), w);
    result = _mm512_or_si512(result, blend_channel_16<0>(blue, d, rest));
    result = _mm512_or_si512(result, blend_channel_16<1>(green, d, rest));
    return _mm512_or_si512(result, blend_channel_16<2>(red, d, rest));
}

AVX512 static inline __m512 alpha_16(__m512i v)
{
    return _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(v, 24)), _mm512_set1_ps(255.0f));
}

template <bool grey> AVX512 static inline __m512i blend_16(__m512i d, __m512i s)
{
    __m512 a = alpha_16(s);
    __m512 out = blend_sum_16(a, alpha_16(d));
    __m512i result = _mm512_slli_epi32(_mm512_cvttps_epi32(_mm512_mul_ps(out, _mm512_set1_ps(255.0f))), 24);
    return blend_colours_16<grey>(result, s, d, _mm512_div_ps(a, out));
}

// mix_8 on sixteen lanes.
template <bool grey> AVX512 static inline __m512i mix_16(__m512i d, __m512i s)
{
    const __m512i alpha = _mm512_set1_epi32((int32_t)0xFF000000);
    __mmask16 canvas_opaque = _mm512_cmpeq_epi32_mask(_mm512_and_si512(d, alpha), alpha);
    __mmask16 source_opaque = _mm512_cmpeq_epi32_mask(_mm512_and_si512(s, alpha), alpha);
    __mmask16 source_shows = _mm512_test_epi32_mask(s, alpha);
    if (canvas_opaque == 0xFFFF) {
        if (source_shows == 0)
            return d;
        if (source_opaque == 0xFFFF)
            return s;
        return blend_colours_16<grey>(alpha, s, d, alpha_16(s));
    }
    __mmask16 take = source_opaque | _mm512_testn_epi32_mask(d, alpha);
    __mmask16 mixed = source_shows & (__mmask16)~take;
    __m512i result = _mm512_mask_blend_epi32(take, d, s);
    if (mixed == 0)
        return result;
    return _mm512_mask_mov_epi32(result, mixed, blend_16<grey>(d, s));
}

template <bool grey> AVX512 static inline __m512i seen_16(__m512i pixels)
{
    return grey ? grey_16(pixels) : pixels;
}

template <bool grey> AVX512 static void mix_row_avx512(uint32_t *to, const uint32_t *from, int64_t count)
{
    int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        _mm_prefetch((const char *)(from + i + MIX_READ_AHEAD), _MM_HINT_T0);
        __m512i s = seen_16<grey>(_mm512_loadu_si512((const void *)(from + i)));
        __m512i d = _mm512_loadu_si512((const void *)(to + i));
        _mm512_storeu_si512((void *)(to + i), mix_16<grey>(d, s));
    }
    mix_row_avx2<grey>(to + i, from + i, count - i);
}

// window_8 and mapped_8 on sixteen lanes, the window's load masked.
AVX512 static inline __m512i mapped_16(const uint32_t *row, const int32_t *at)
{
    int32_t first = at[0], last = at[15];
    int32_t low = first < last ? first : last, width = first < last ? last - first : first - last;
    if (width < 16) {
        __m512i offsets = _mm512_sub_epi32(_mm512_loadu_si512((const void *)at), _mm512_set1_epi32(low));
        if (_mm512_cmple_epu32_mask(offsets, _mm512_set1_epi32(width)) == 0xFFFF) {
            __m512i window = _mm512_maskz_loadu_epi32((__mmask16)((2u << width) - 1), (const void *)(row + low));
            return _mm512_permutexvar_epi32(offsets, window);
        }
    }
    __m256i low_half = mapped_8(row, at), high_half = mapped_8(row, at + 8);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low_half), high_half, 1);
}

template <bool grey>
AVX512 static void mix_mapped_avx512(uint32_t *to, const uint32_t *row, const int32_t *map, int64_t count)
{
    int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m512i s = seen_16<grey>(mapped_16(row, map + i));
        __m512i d = _mm512_loadu_si512((const void *)(to + i));
        _mm512_storeu_si512((void *)(to + i), mix_16<grey>(d, s));
    }
    mix_mapped_avx2<grey>(to + i, row, map + i, count - i);
}

template <bool grey> AVX512 static void mix_backward_avx512(uint32_t *to, const uint32_t *last, int64_t count)
{
    const __m512i reverse = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    int64_t k = 0;
    for (; k + 16 <= count; k += 16) {
        _mm_prefetch((const char *)(last - k - MIX_READ_AHEAD), _MM_HINT_T0);
        __m512i s = _mm512_permutexvar_epi32(reverse, _mm512_loadu_si512((const void *)(last - k - 15)));
        __m512i d = _mm512_loadu_si512((const void *)(to + k));
        _mm512_storeu_si512((void *)(to + k), mix_16<grey>(d, seen_16<grey>(s)));
    }
    mix_backward_avx2<grey>(to + k, last - k, count - k);
}

static const MixRowForm FORMS[] = {
    {"sse2", mix_row_sse2, mix_backward_sse2, mix_mapped_sse2, grey_then_mix<mix_row_sse2>,
     grey_backward_then_mix<mix_row_sse2>, grey_mapped_then_mix<mix_row_sse2>},
    {"sse4.1", mix_row_sse41, mix_backward_sse41, mix_mapped_sse41, grey_then_mix<mix_row_sse41>,
     grey_backward_then_mix<mix_row_sse41>, grey_mapped_then_mix<mix_row_sse41>},
    {"avx2", mix_row_avx2<false>, mix_backward_avx2<false>, mix_mapped_avx2<false>, mix_row_avx2<true>,
     mix_backward_avx2<true>, mix_mapped_avx2<true>},
    {"avx512", mix_row_avx512<false>, mix_backward_avx512<false>, mix_mapped_avx512<false>, mix_row_avx512<true>,
     mix_backward_avx512<true>, mix_mapped_avx512<true>},
};

static int32_t forms_run_here(void)
{
    // Asked while statics start, perhaps before the runtime has filled in
    // what the processor has.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse4.1"))
        return 1;
    if (!__builtin_cpu_supports("avx2"))
        return 2;
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? 4 : 3;
}
#else
static const MixRowForm FORMS[] = {{"plain", mix_row_plain<false>, mix_backward_plain<false>, mix_mapped_plain<false>,
                                    mix_row_plain<true>, mix_backward_plain<true>, mix_mapped_plain<true>}};

static int32_t forms_run_here(void)
{
    return 1;
}
#endif

static const int32_t form_count = forms_run_here();

const MixRowForm *mix_row_forms(int32_t *count)
{
    *count = form_count;
    return FORMS;
}

// Before the statics have started the narrowest form serves.
static const MixRowForm &chosen_form(void)
{
    return FORMS[form_count > 0 ? form_count - 1 : 0];
}

void image_mix_row(uint32_t *to, const uint32_t *from, int64_t count)
{
    chosen_form().row(to, from, count);
}

void image_mix_row_backward(uint32_t *to, const uint32_t *last, int64_t count)
{
    chosen_form().backward(to, last, count);
}

void image_mix_row_mapped(uint32_t *to, const uint32_t *row, const int32_t *map, int64_t count)
{
    chosen_form().mapped(to, row, map, count);
}

void image_mix_row_grey(uint32_t *to, const uint32_t *from, int64_t count)
{
    chosen_form().row_grey(to, from, count);
}

void image_mix_row_grey_backward(uint32_t *to, const uint32_t *last, int64_t count)
{
    chosen_form().backward_grey(to, last, count);
}

void image_mix_row_grey_mapped(uint32_t *to, const uint32_t *row, const int32_t *map, int64_t count)
{
    chosen_form().mapped_grey(to, row, map, count);
}

void image_ask_for_row(const uint32_t *first, int64_t count, bool backward)
{
#if defined(__SSE2__)
    int64_t span = count < MIX_READ_AHEAD ? count : MIX_READ_AHEAD;
    // Sixteen pixels to a cache line; the addresses are formed as numbers,
    // since a backward row's may lie before the picture's first pixel.
    uintptr_t at = (uintptr_t)first;
    for (int64_t k = 0; k < span; k += 16)
        _mm_prefetch((const char *)(backward ? at - (uintptr_t)k * 4 : at + (uintptr_t)k * 4), _MM_HINT_T0);
#else
    (void)first;
    (void)count;
    (void)backward;
#endif
}
