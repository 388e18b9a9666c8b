// PNG files decoded straight into an Image: every file stb_image reads, to
// the pixels it gives them. Blocks come from the decoder heap, so a fence
// around the decode budgets them (platform/os_services.h).
#pragma once

#include "platform/os_window.h"

#include <atomic>

// What the chunks up to the end chunk say, read as stb_image reads them.
struct PngFile {
    const uint8_t *bytes;
    int64_t length;
    uint32_t width, height;
    int32_t depth, colour, interlace;
    int32_t channels;        // samples per pixel as stored: 1 for a palette
    bool apple;              // a CgBI chunk: the data is bare DEFLATE, without zlib's header
    bool palette_alpha;      // a tRNS chunk gave the palette alpha
    int32_t palette_colours; // colours of the last PLTE chunk
    int32_t palette_written; // entries any PLTE chunk wrote; the rest stb_image never sets
    uint8_t palette[256 * 4];
    bool keyed;              // a tRNS colour for grey or RGB
    uint8_t key8[3];
    uint16_t key16[3];
    int64_t compressed;      // bytes of all data chunks
    int32_t data_chunks;
};

enum PngOutcome : uint8_t {
    PNG_DECODED,
    PNG_DAMAGED,   // data short, damaged, or with an unknown filter
    PNG_NO_MEMORY, // a block refused
};

// False for a file stb_image refuses before its pixels (but for its size,
// which the guard weighs): no signature, a bad or missing header chunk, a
// chunk past the end, a critical chunk it does not know, bad PLTE or tRNS
// chunks, no data, no end chunk.
bool png_read_file(const uint8_t *bytes, int64_t length, PngFile *file);
// The decoder's heap blocks for this file at their peak, beside the
// picture's own: the inflated rows where they do not fit behind its pixels,
// a few rows, the data chunks' records. For a file of at most 2^28 pixels.
uint64_t png_decoder_bytes(const PngFile *file);
// Decodes into a new Image of 4-byte pixels, blue first (an Image's order)
// or red first (the decoder order), with its alpha flags. With `threads`
// above 1 a large picture's rows are unfiltered on a second thread while
// the data inflates. `palette_overrun`, when given, says whether an index
// passed every colour the file wrote, whose pixels stb_image leaves to
// chance (here they are opaque black). A decode whose `abandon` flag
// becomes non-zero stops within a few hundred kilobytes and gives
// PNG_DAMAGED.
PngOutcome png_decode_file(const PngFile *file, bool blue_first, int32_t threads, Image *out,
                           bool *palette_overrun = nullptr, const std::atomic<uint8_t> *abandon = nullptr);
