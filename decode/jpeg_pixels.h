// The JPEG decoder's last stage: a progressive file's coefficients made
// into samples, then the planes resampled and converted into the picture.
#pragma once

#include "decode/jpeg_decoder_internal.h"
#include "platform/os_window.h"

// Hands over the picture, its rows not yet converted made from the decoded
// planes; false when the heap refuses a block.
bool jpeg_make_pixels(JpegDecoder *d, Image *out);
// The picture's block and each thread's lines, made once; false when the
// heap refuses them.
bool jpeg_pixels_start(JpegDecoder *d);
// How many picture rows from the top are final once component k's plane
// holds its final samples in rows [0, plane_rows[k]).
int jpeg_rows_final(const JpegDecoder *d, const int plane_rows[4]);
// How many bands picture rows `rows` are converted in, at most `most`: at
// least eight rows a band, no more bands than line sets.
int32_t jpeg_convert_bands(const JpegDecoder *d, int rows, int32_t most);
// MCU rows a progressive file's last stage takes at a time: the stripes of
// its surveyed scans.
int jpeg_progressive_stripe_rows(const JpegDecoder *d);
// Blocks a stripe should hold, at least one MCU row (0: the usual count);
// the tests make stripes and rings of one MCU row with it.
void jpeg_set_progressive_stripe_blocks(int64_t blocks);
// Picture rows [first, end) resampled and converted, with line set
// `worker` (below d->line_sets), which no other thread uses meanwhile.
void jpeg_convert_rows(const JpegDecoder *d, int first, int end, int32_t worker);
// Part `part` of `parts` of rows [first, end), with line set `part`.
void jpeg_convert_part(const JpegDecoder *d, int first, int end, int32_t part, int32_t parts);

// One row of YCbCr samples converted to opaque pixels, red first or blue first.
typedef void (*JpegYcbcrRow)(uint32_t *out, const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int count,
                             bool blue_first);
// One row of w samples resampled to 2w, between the nearer row (weighing 3)
// and the farther; `hs` is the horizontal ratio. Gives `out`.
typedef uint8_t *(*JpegResampleRow)(uint8_t *out, const uint8_t *near, const uint8_t *far, int w, int hs);
struct JpegColourForm {
    const char *name;
    JpegYcbcrRow ycbcr_row;
    JpegResampleRow resample_hv2; // both directions by 2
};
// The resampling and colour conversion's forms this processor runs, SSE2
// first; the decoder uses the last.
const JpegColourForm *jpeg_colour_forms(int32_t *count);
