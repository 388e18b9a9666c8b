// PNG rows: unfiltering in place, and the unfiltered samples made into
// 4-byte pixels with the values stb_image gives them.
#pragma once

#include <stdint.h>

// How a row's samples become pixels.
struct PngRowFormat {
    int32_t width;        // pixels in the row (of the pass, when interlaced)
    int32_t depth;        // bits per sample: 1, 2, 4, 8 or 16
    int32_t colour;       // the header's colour type
    int32_t channels;     // samples per pixel as stored: 1 for a palette
    bool keyed;           // a tRNS colour: pixels of that colour get alpha 0
    uint8_t key8[3];      // the colour as stb_image compares it, for depths up to 8
    uint16_t key16[3];    // and for 16 bits
    const uint32_t *palette; // 256 finished pixels, for colour type 3
    int32_t red_shift, blue_shift; // where red and blue go in a pixel
};

// Undoes the row's filter in place: `row` is the filter byte and then
// `row_bytes` bytes, `prior` the unfiltered row above (zeros for a pass's
// first). False for a filter type above 4.
bool png_unfilter_row(uint8_t *row, const uint8_t *prior, int64_t row_bytes, int32_t filter_bytes);
// Both rows at once where `first` and the row after it (its filter byte
// `row_bytes` + 1 on) both use the average filter on 3- or 4-byte pixels;
// false, with nothing done, otherwise.
bool png_unfilter_row_pair(uint8_t *first, const uint8_t *prior, int64_t row_bytes, int32_t filter_bytes);
// 8-bit RGBA rows unfiltered straight into their pixels, in the format's
// byte order: `row` is the filter byte and then width x 4 bytes, `above`
// the pixels made of the row above (zeros for the first). The pair takes
// `first` and the row after it (its filter byte width x 4 + 1 on) where
// both use the average filter, into `to` and the width pixels after it;
// false, with nothing done, otherwise. The second row's pixels may lie
// over the first row's bytes where they begin no later than those: each
// pixel of both rows is read before either is written. Alpha flags as for
// png_row_pixels.
bool png_unfilter_rgba_pixels(const PngRowFormat *f, const uint8_t *row, const uint32_t *above, uint32_t *to,
                              uint8_t *alpha_flags);
bool png_unfilter_rgba_pixel_pair(const PngRowFormat *f, const uint8_t *first, const uint32_t *above, uint32_t *to,
                                  uint8_t *alpha_flags);
// Pixels from an unfiltered row (after its filter byte). `unpacked` holds
// width x channels bytes, for samples of fewer than 8 bits. Gives the
// highest palette index met, or 0; where `alpha_flags` is given, the
// pixels' IMAGE_FLAG_* for alpha are added to it (for 8-bit RGBA in the
// same pass).
uint8_t png_row_pixels(const PngRowFormat *f, const uint8_t *samples, uint8_t *unpacked, uint32_t *to,
                       uint8_t *alpha_flags);
// IMAGE_FLAG_* for the pixels' alpha, as image_scan_alpha sets them.
uint8_t png_alpha_flags(const uint32_t *pixels, int64_t count);
// Whether rows may use the processor's byte shuffles where it has them
// (they may, unless told otherwise): the tests hold the other form to the
// same pixels.
void png_rows_allow_shuffles(bool allow);
