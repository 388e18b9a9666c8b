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
static const int64_t PICTURE_SMALL_INPUT = (int64_t)64 << 10; // bytes: inputs held to the free allowances alone

// What a decode may cost is weighed against the input's length, not its
// pixels: a few bytes may declare work only in proportion to what their
// format can make of them, and a large file may use memory in proportion to
// its size. Work is counted in steps of about a quarter of a nanosecond of
// a release build: the decoder's inner loops per byte inflated, sample
// unpacked, coefficient, block visited, pixel an LZW chain gives, each
// weighed by what stb_image spends on it. Any input may do PICTURE_FREE_WORK
// (about 0.2 s), which keeps every input of PICTURE_SMALL_INPUT bytes or
// fewer within a quarter of a second, and PICTURE_WORK_PER_BYTE more per
// byte (half a microsecond), more than real pictures of any format need.
static const uint64_t PICTURE_FREE_WORK = (uint64_t)800 << 20;
static const uint64_t PICTURE_WORK_PER_BYTE = 2048;
// Memory, the decoder's blocks and the picture together at their peak: any
// input may hold PICTURE_FREE_MEMORY (enough for a 35-megapixel page scan
// in a few kilobytes, and within 256 MiB for the whole process), a larger
// one PICTURE_MEMORY_PER_BYTE per byte, and none more than a
// PICTURE_MEMORY_SHARE-th of the installed memory, which leaves the rest of
// the machine to the other programs and the view's own copies.
static const uint64_t PICTURE_FREE_MEMORY = (uint64_t)224 << 20;
static const uint64_t PICTURE_MEMORY_PER_BYTE = 256;
static const uint64_t PICTURE_MEMORY_SHARE = 4;
static const uint64_t PICTURE_WORKING_SLACK = (uint64_t)1 << 20; // bytes: state records, palettes, line buffers

// The work and the memory an input of this many bytes may cost.
uint64_t picture_work_allowance(int64_t length);
uint64_t picture_memory_allowance(int64_t length);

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
// negative for top-down BMPs): positive, at most PICTURE_MAX_PIXELS, no more
// than the format could hold in that many bytes (for HDR, also the
// run-length structure), and a decode whose work and memory are within the
// allowances for the input's length. A GIF's first frame must cover a
// sixteenth of its screen at least, and its codes give pixels for a
// sixteenth of the screen beyond the first megapixel.
bool picture_size_acceptable(const uint8_t *bytes, int64_t length, int64_t width, int64_t height);
// Whether the bytes could hold a picture of the declared size at all: false
// for data cut short or damaged, where the decoder would make up the rest.
bool picture_data_sufficient(const uint8_t *bytes, int64_t length, int64_t width, int64_t height);
// Checks of the data itself, once its size and cost are acceptable, for
// what the decoder would make undefined: a JPEG scan whose codes run past
// its data or whose DC values pass what the decoder's products hold (every
// scan is read as the decoder reads it), a PSD colour darker than its white
// matte allows.
bool picture_data_acceptable(const uint8_t *bytes, int64_t length, int64_t width, int64_t height);
// Bytes the decoder may hold at once while decoding a picture of this size
// from these bytes: what a real one of its format needs, which
// picture_size_acceptable has weighed against the memory allowance.
uint64_t picture_decode_budget(const uint8_t *bytes, int64_t length, int64_t width, int64_t height);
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
