// The inverse DCT's arithmetic over a vector of 16-bit lanes, included
// once per vector width by decode/jpeg_idct.cpp with IDCT_VECTOR (the
// type), IDCT_OP(op) (the intrinsic of that width), IDCT_ZERO, IDCT_FORM
// (names of that width) and IDCT_TARGET defined. Wider vectors carry one
// block per 128-bit lane, as every operation used keeps to its lane.

// A pair of 16-bit lanes times a pair of constants, as 32-bit sums.
#ifndef IDCT_ROTATE
#define IDCT_ROTATE(out0, out1, x, y, c0, c1)                                                                      \
    IDCT_VECTOR out0##_lo_in = IDCT_OP(unpacklo_epi16)((x), (y));                                                           \
    IDCT_VECTOR out0##_hi_in = IDCT_OP(unpackhi_epi16)((x), (y));                                                           \
    IDCT_VECTOR out0##_l = IDCT_OP(madd_epi16)(out0##_lo_in, c0);                                                           \
    IDCT_VECTOR out0##_h = IDCT_OP(madd_epi16)(out0##_hi_in, c0);                                                           \
    IDCT_VECTOR out1##_l = IDCT_OP(madd_epi16)(out0##_lo_in, c1);                                                           \
    IDCT_VECTOR out1##_h = IDCT_OP(madd_epi16)(out0##_hi_in, c1)

// Placing the sample in the top half of a 32-bit lane and shifting right by 4 sign-extends it and
// multiplies it by 4096 in one go: 3 becomes 3 << 16 = 196608, then 12288. That is the scale of
// the products IDCT_ROTATE makes with the 12-bit constants, so the two can be added directly.
#define IDCT_WIDEN(out, in)                                                                                        \
    IDCT_VECTOR out##_l = IDCT_OP(srai_epi32)(IDCT_OP(unpacklo_epi16)(IDCT_ZERO, (in)), 4);                            \
    IDCT_VECTOR out##_h = IDCT_OP(srai_epi32)(IDCT_OP(unpackhi_epi16)(IDCT_ZERO, (in)), 4)

// Works on a value split into `_l` and `_h` halves and declares both halves of the result, so
// `out` must be a name not yet used in the scope.
#define IDCT_ADD(out, a, b)                                                                                        \
    IDCT_VECTOR out##_l = IDCT_OP(add_epi32)(a##_l, b##_l);                                                                 \
    IDCT_VECTOR out##_h = IDCT_OP(add_epi32)(a##_h, b##_h)

#define IDCT_SUB(out, a, b)                                                                                        \
    IDCT_VECTOR out##_l = IDCT_OP(sub_epi32)(a##_l, b##_l);                                                                 \
    IDCT_VECTOR out##_h = IDCT_OP(sub_epi32)(a##_h, b##_h)

// Produces a + b and a - b for two mirrored rows. The bias goes into `a` once and so rounds both
// results. The packing saturates to 16 bits and puts the `_l` and `_h` halves back in the lane
// order the unpacking took them from. The braces keep the temporaries local, which lets one pass
// use the macro four times.
#define IDCT_BUTTERFLY(out0, out1, a, b, bias, s)                                                                  \
    {                                                                                                              \
        IDCT_VECTOR biased_l = IDCT_OP(add_epi32)(a##_l, bias);                                                             \
        IDCT_VECTOR biased_h = IDCT_OP(add_epi32)(a##_h, bias);                                                             \
        IDCT_ADD(sum, biased, b);                                                                                  \
        IDCT_SUB(dif, biased, b);                                                                                  \
        out0 = IDCT_OP(packs_epi32)(IDCT_OP(srai_epi32)(sum_l, s), IDCT_OP(srai_epi32)(sum_h, s));                                \
        out1 = IDCT_OP(packs_epi32)(IDCT_OP(srai_epi32)(dif_l, s), IDCT_OP(srai_epi32)(dif_h, s));                                \
    }

// One 8-point transform down each lane, replacing row0 to row7 in place; the rows and the rot
// constants are taken by name from the caller's scope. Even rows give x0 to x3 and odd rows x4 to
// x7, all computed before a butterfly overwrites a row. The sums of two rows are 16-bit adds that
// wrap, so saturating adds there would change the result for extreme input.
#define IDCT_PASS(bias, shift)                                                                                     \
    {                                                                                                              \
        IDCT_ROTATE(t2e, t3e, row2, row6, rot0_0, rot0_1);                                                         \
        IDCT_VECTOR sum04 = IDCT_OP(add_epi16)(row0, row4);                                                                 \
        IDCT_VECTOR dif04 = IDCT_OP(sub_epi16)(row0, row4);                                                                 \
        IDCT_WIDEN(t0e, sum04);                                                                                    \
        IDCT_WIDEN(t1e, dif04);                                                                                    \
        IDCT_ADD(x0, t0e, t3e);                                                                                    \
        IDCT_SUB(x3, t0e, t3e);                                                                                    \
        IDCT_ADD(x1, t1e, t2e);                                                                                    \
        IDCT_SUB(x2, t1e, t2e);                                                                                    \
        IDCT_ROTATE(y0o, y2o, row7, row3, rot2_0, rot2_1);                                                         \
        IDCT_ROTATE(y1o, y3o, row5, row1, rot3_0, rot3_1);                                                         \
        IDCT_VECTOR sum17 = IDCT_OP(add_epi16)(row1, row7);                                                                 \
        IDCT_VECTOR sum35 = IDCT_OP(add_epi16)(row3, row5);                                                                 \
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
#endif

// The transform of the blocks in `in` (a block per 128-bit lane), each
// sample row i of a block left in the low 8 bytes of its lane of out[i].
IDCT_TARGET static inline void IDCT_FORM(interleave16)(IDCT_VECTOR &a, IDCT_VECTOR &b)
{
    // The old `a` is kept because the high half still needs it after `a` is overwritten.
    IDCT_VECTOR t = a;
    a = IDCT_OP(unpacklo_epi16)(a, b);
    b = IDCT_OP(unpackhi_epi16)(t, b);
}

IDCT_TARGET static inline void IDCT_FORM(interleave8)(IDCT_VECTOR &a, IDCT_VECTOR &b)
{
    IDCT_VECTOR t = a;
    a = IDCT_OP(unpacklo_epi8)(a, b);
    b = IDCT_OP(unpackhi_epi8)(t, b);
}

// Puts x in the low and y in the high 16 bits of each 32-bit lane, matching the order in which
// IDCT_ROTATE interleaves its two inputs. The casts to 16 bits keep a negative x from spilling its
// sign into y: (1, -1) gives 0xFFFF0001.
IDCT_TARGET static inline IDCT_VECTOR IDCT_FORM(constant_pair)(int x, int y)
{
    return IDCT_OP(set1_epi32)((int)((uint32_t)(uint16_t)y << 16 | (uint16_t)x));
}

// Takes coefficients already dequantised, transforms columns, transposes, transforms rows, then
// narrows to bytes and transposes back.
IDCT_TARGET static inline __attribute__((always_inline)) void IDCT_FORM(idct_rows)(IDCT_VECTOR out[8], const IDCT_VECTOR in[8])
{
    // The conversion adds 0.5 and truncates toward zero, so 0.5411961 gives 2217, but -1.847759065
    // gives -7567 from -7568.42. Rounding negatives to nearest would alter the output bits.
    const int c0 = fixed_12(0.5411961f), c1 = fixed_12(-1.847759065f), c2 = fixed_12(0.765366865f);
    const int c3 = fixed_12(1.175875602f), c4 = fixed_12(-0.899976223f), c5 = fixed_12(-2.562915447f);
    const int c6 = fixed_12(-1.961570560f), c7 = fixed_12(0.298631336f), c8 = fixed_12(3.072711026f);
    const int c9 = fixed_12(-0.390180644f), c10 = fixed_12(2.053119869f), c11 = fixed_12(1.501321110f);
    // Each pair folds a shared product into one multiply-add: c0 * (row2 + row6) + c1 * row6
    // becomes row2 * c0 + row6 * (c0 + c1). The order within a pair must follow the argument order
    // in IDCT_PASS, and each folded sum must fit in 16 signed bits.
    IDCT_VECTOR rot0_0 = IDCT_FORM(constant_pair)(c0, c0 + c1), rot0_1 = IDCT_FORM(constant_pair)(c0 + c2, c0);
    IDCT_VECTOR rot1_0 = IDCT_FORM(constant_pair)(c3 + c4, c3), rot1_1 = IDCT_FORM(constant_pair)(c3, c3 + c5);
    IDCT_VECTOR rot2_0 = IDCT_FORM(constant_pair)(c6 + c7, c6), rot2_1 = IDCT_FORM(constant_pair)(c6, c6 + c8);
    IDCT_VECTOR rot3_0 = IDCT_FORM(constant_pair)(c9 + c10, c9), rot3_1 = IDCT_FORM(constant_pair)(c9, c9 + c11);
    // Half of 1 << 10, to round. Shifting by 10 rather than 12 leaves two extra bits of precision
    // for the second pass: a lone first coefficient of 16 becomes 64.
    IDCT_VECTOR bias_0 = IDCT_OP(set1_epi32)(512);
    // Half of 1 << 17, plus 128 at that scale to centre the samples. The 17 bits remove the 12 of
    // the constants, the two kept by the first pass and the division by 8: 64 comes out as 2 + 128
    // = 130.
    IDCT_VECTOR bias_1 = IDCT_OP(set1_epi32)(65536 + (128 << 17));
    IDCT_VECTOR row0 = in[0], row1 = in[1], row2 = in[2], row3 = in[3];
    IDCT_VECTOR row4 = in[4], row5 = in[5], row6 = in[6], row7 = in[7];
    IDCT_PASS(bias_0, 10);
    // Three rounds of interleaving, on rows 4, 2 and then 1 apart, transpose the 8x8 block, so
    // that row i holds what was column i. The rounds depend on this order.
    IDCT_FORM(interleave16)(row0, row4), IDCT_FORM(interleave16)(row1, row5), IDCT_FORM(interleave16)(row2, row6), IDCT_FORM(interleave16)(row3, row7);
    IDCT_FORM(interleave16)(row0, row2), IDCT_FORM(interleave16)(row1, row3), IDCT_FORM(interleave16)(row4, row6), IDCT_FORM(interleave16)(row5, row7);
    IDCT_FORM(interleave16)(row0, row1), IDCT_FORM(interleave16)(row2, row3), IDCT_FORM(interleave16)(row4, row5), IDCT_FORM(interleave16)(row6, row7);
    IDCT_PASS(bias_1, 17);
    // Unsigned saturation clamps the samples to 0 to 255, so 300 becomes 255 and -5 becomes 0.
    // Each vector now carries two rows per lane.
    IDCT_VECTOR p0 = IDCT_OP(packus_epi16)(row0, row1), p1 = IDCT_OP(packus_epi16)(row2, row3);
    IDCT_VECTOR p2 = IDCT_OP(packus_epi16)(row4, row5), p3 = IDCT_OP(packus_epi16)(row6, row7);
    // The same three-round transpose on bytes, undoing the earlier one. It ends with output rows
    // 0-1 in p0, 2-3 in p2, 4-5 in p1 and 6-7 in p3, hence the order of the assignments below.
    IDCT_FORM(interleave8)(p0, p2), IDCT_FORM(interleave8)(p1, p3);
    IDCT_FORM(interleave8)(p0, p1), IDCT_FORM(interleave8)(p2, p3);
    IDCT_FORM(interleave8)(p0, p2), IDCT_FORM(interleave8)(p1, p3);
    // 0x4E swaps the 8-byte halves of each lane, bringing the odd row down to where the stores
    // read it. The upper half of each result is just the neighbouring row.
    out[0] = p0, out[1] = IDCT_OP(shuffle_epi32)(p0, 0x4E), out[2] = p2, out[3] = IDCT_OP(shuffle_epi32)(p2, 0x4E);
    out[4] = p1, out[5] = IDCT_OP(shuffle_epi32)(p1, 0x4E), out[6] = p3, out[7] = IDCT_OP(shuffle_epi32)(p3, 0x4E);
}
