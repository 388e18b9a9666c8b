// The checks that stand between untrusted bytes and the image decoder.
// stb_image trusts what a file declares: table sizes, picture sizes, the
// structure of compressed data. These checks refuse what would make it write
// or read outside its buffers, loop without end, or spend memory and time out
// of proportion to the bytes it was given, before it sees the bytes.
#pragma once

#include <stdint.h>

// The format the decoder will take the bytes for, in the order it tries them.
enum PictureFormat : uint8_t {
    PICTURE_UNKNOWN,
    PICTURE_PNG,
    PICTURE_BMP,
    PICTURE_GIF,
    PICTURE_PSD,
    PICTURE_PIC,
    PICTURE_JPEG,
    PICTURE_PNM,
    PICTURE_HDR,
    PICTURE_TGA,
};

static const int64_t PICTURE_MAX_PIXELS = (int64_t)1 << 28; // what an Image can hold
// The decoder spends time and memory by the pixel, so the pixels an input may
// declare grow with its length: any input may have 2^23 (4096 x 2048), and
// 128 more for each of its bytes. Real pictures stay far below 128 pixels a
// byte, except nearly blank ones: screenshots and scans. PNG and JPEG data
// bound their own pixels per byte (deflate's best ratio, a JPEG's bits per
// block, both checked), so those may declare up to 2^25 pixels in any
// length, and any size above PICTURE_SMALL_INPUT bytes.
static const int64_t PICTURE_FREE_PIXELS = (int64_t)1 << 23;
static const int64_t PICTURE_PIXELS_PER_BYTE = 128;
static const int64_t PICTURE_SELF_BOUNDED_PIXELS = (int64_t)1 << 25;
static const int64_t PICTURE_SMALL_INPUT = (int64_t)64 << 10; // bytes
static const uint64_t PICTURE_WORKING_BUDGET = (uint64_t)512 << 20; // bytes the decoder may hold besides the picture
static const uint64_t PICTURE_WORKING_SLACK = (uint64_t)1 << 20;    // bytes: state records, palettes, line buffers

// Recognised by the decoder's own tests, in its order.
PictureFormat picture_format(const uint8_t *bytes, int64_t length);

// Checks that need no decoder call; the decoder's own header readers are not
// safe before them. Refuses inputs of 2 GiB or more, formats the decoder does
// not know, any JPEG whose marker structure fails jpeg_stream_acceptable, and
// PNM headers of 16-bit samples or of numbers that overflow the decoder's ints.
bool picture_header_acceptable(const uint8_t *bytes, int64_t length);
// The JPEG marker structure, walked as the decoder walks it.
bool jpeg_stream_acceptable(const uint8_t *bytes, int64_t length);
// Checks of the size the decoder's header reader found (height may be
// negative for top-down BMPs): positive, at most PICTURE_MAX_PIXELS, within
// the allowance for the input's length, and no more than the format could
// hold in that many bytes; for HDR, also the run-length structure.
bool picture_size_acceptable(const uint8_t *bytes, int64_t length, int64_t width, int64_t height);
// Whether the bytes could hold a picture of the declared size at all: false
// for data cut short or damaged, where the decoder would make up the rest.
bool picture_data_sufficient(const uint8_t *bytes, int64_t length, int64_t width, int64_t height);
// Bytes the decoder may hold at once while decoding a picture of this size
// from these bytes: what a real one of its format needs, and never more
// than PICTURE_WORKING_BUDGET besides the picture itself.
uint64_t picture_decode_budget(const uint8_t *bytes, int64_t length, int64_t width, int64_t height);
