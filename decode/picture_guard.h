// The checks that stand between untrusted bytes and the image decoder.
// stb_image trusts what a file declares: table sizes, picture sizes, the
// structure of compressed data. These checks refuse what would make it write
// or read outside its buffers, loop without end, or spend memory and time out
// of proportion to the picture they make, before it sees the bytes.
#pragma once

#include <stdint.h>

#include "render/image.h"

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

static const int64_t PICTURE_MAX_PIXELS = IMAGE_MAX_PIXELS;
// A picture whose pixels take more than a PICTURE_MEMORY_SHARE-th of the
// installed memory is too large, which leaves the rest of the machine to the
// other programs and the view's own copies.
static const uint64_t PICTURE_MEMORY_SHARE = 4;

// What a decode may cost is bounded by the picture it makes, not by its
// input's length: a picture that compresses well costs no less to show.
// Work is counted in steps of about a quarter of a nanosecond of a release
// build on the decoder's cores, each format's loops weighed by what its
// decoder spends on them (our PNG and JPEG decoders, stb_image for the
// rest). Any decode may do PICTURE_FREE_WORK (about 0.1 s) and
// PICTURE_WORK_PER_PIXEL (about 10 ns) more for each pixel of its picture;
// more than that is work out of proportion to the picture, refused.
static const uint64_t PICTURE_FREE_WORK = (uint64_t)400 << 20;
static const uint64_t PICTURE_WORK_PER_PIXEL = 40;
// Memory a decode of honest data holds beside its picture stays within
// PICTURE_FREE_MEMORY and a quarter of the picture's own bytes for the
// pictures our decoders make but interlaced and 16-bit colour PNGs, whose
// rows are held whole beside it (bench/decoder_limits.sh measures it).
static const uint64_t PICTURE_FREE_MEMORY = (uint64_t)64 << 20;
static const uint64_t PICTURE_MEMORY_PER_PIXEL = 5; // bytes: the picture's 4 and a quarter more
static const uint64_t PICTURE_WORKING_SLACK = (uint64_t)1 << 20; // bytes: state records, palettes, line buffers

// The work and the memory a decode making this many pixels may cost.
uint64_t picture_work_allowance(int64_t pixels);
uint64_t picture_memory_allowance(int64_t pixels);
// Whether a picture of this size fits what the program shows: at most
// PICTURE_MAX_PIXELS, its pixels within the share of the memory.
bool picture_size_within_limits(int64_t width, int64_t height);

// Whose costs a decode weighs: the program's own PNG and JPEG decoders
// with stb_image for the rest, or stb_image for every format (the reference).
enum PictureDecoders : uint8_t {
    DECODERS_OWN,
    DECODERS_STB,
};

// What the guard makes of a declared size.
enum PictureVerdict : uint8_t {
    VERDICT_ACCEPTED,
    VERDICT_TOO_LARGE,         // past the size limits
    VERDICT_SHORT,             // fewer bytes than any picture of that size needs
    VERDICT_OUT_OF_PROPORTION, // more work than a picture of that size costs
};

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
// negative for top-down BMPs): positive, within the size limits, no more
// than the format could hold in that many bytes (for HDR, also the
// run-length structure), and work within the allowance for the picture's
// pixels. A GIF's first frame must cover a sixteenth of its screen at
// least, and its codes give pixels for a sixteenth of the screen beyond the
// first megapixel.
PictureVerdict picture_size_verdict(const uint8_t *bytes, int64_t length, int64_t width, int64_t height,
                                    PictureDecoders decoders = DECODERS_OWN);
bool picture_size_acceptable(const uint8_t *bytes, int64_t length, int64_t width, int64_t height);
// Checks of the data itself, once its size and cost are acceptable, for
// what the decoder would make undefined: a JPEG scan whose codes run past
// its data or whose DC values pass what the decoder's products hold (every
// scan is read as the decoder reads it), a PSD colour darker than its white
// matte allows.
bool picture_data_acceptable(const uint8_t *bytes, int64_t length, int64_t width, int64_t height);
// Bytes stb_image (or our JPEG decoder) may hold at once while decoding a
// picture of this size from these bytes: what a real one of its format
// needs. Our PNG decoder weighs its own (png_decoder_bytes).
uint64_t picture_decode_budget(const uint8_t *bytes, int64_t length, int64_t width, int64_t height,
                               PictureDecoders decoders = DECODERS_OWN);
// The JPEG decoder's work over every scan, in picture_guard.h's units, or
// UINT64_MAX where the walk refuses; and whether every scan's data reads
// as the decoder reads it without running past its end.
uint64_t jpeg_decode_work(const uint8_t *bytes, int64_t length);
bool jpeg_data_acceptable(const uint8_t *bytes, int64_t length);
// The JPEG decoder's blocks at their peak for the frame these bytes declare
// (component planes, a progressive file's coefficients, the finished
// pixels), or 0 for no frame. The pixels take `channels` bytes each, as
// many as the decoder is asked for; 0 for those decode/picture_decoder.cpp
// asks for, which picture_decode_budget gives: 1 for grey, 4 for colour.
uint64_t jpeg_decoder_bytes(const uint8_t *bytes, int64_t length, int channels);
// Our JPEG decoder's two stripes of a baseline scan's coefficients beside
// those (the one being read and the one being transformed), or 0.
uint64_t jpeg_stripe_bytes(const uint8_t *bytes, int64_t length);
