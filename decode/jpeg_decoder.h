// Our own JPEG decoder: baseline and progressive, 1, 3 or 4 components,
// every whole sampling ratio and restart intervals, giving exactly the
// pixels stb_image gives. Its bytes must first pass the checks of
// decode/picture_guard.h, which weigh what a decode may cost; the decoder
// itself checks every length and offset it reads.
#pragma once

#include <stdint.h>

#include "platform/os_window.h"

// A baseline scan is read in stripes of at most this many blocks (1 MiB of
// coefficients), or one row of MCUs where that is more.
static const int64_t JPEG_STRIPE_MAX_BLOCKS = 8192;

// The frame's size, read as the decode reads it; false where no frame
// header is found or it is malformed.
bool jpeg_read_size(const uint8_t *bytes, int64_t length, int *width, int *height);
enum JpegResult : uint8_t {
    JPEG_DECODED,
    JPEG_DAMAGED,   // where the reference decoder fails too, or the data runs out before its blocks do
    JPEG_NO_MEMORY, // the heap (or the fence's budget) refused a block
};

// Decodes into a new Image of opaque 4-byte pixels, red first or, with
// blue_first, in an Image's order, its work shared by up to `threads`
// threads. Its working blocks come from the decoder heap, so a fence
// budgets them; *out is set only when the result is JPEG_DECODED.
JpegResult jpeg_decode(const uint8_t *bytes, int64_t length, Image *out, bool blue_first, int32_t threads);
