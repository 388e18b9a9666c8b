// Pictures laid on their grid anew: turned by quarter turns, mirrored, or
// both, into a new buffer. The decode stands photos upright with these, and
// a quarter turn either way is one call.
#pragma once

#include "platform/os_window.h"

// The eight ways a w x h picture can lie on its grid, by where source pixel
// (x, y) lands; the last four give an h x w picture.
enum ImageTurn : uint8_t {
    IMAGE_TURN_NONE,              // (x, y)
    IMAGE_TURN_MIRROR_LEFT_RIGHT, // (w-1-x, y)
    IMAGE_TURN_HALF,              // (w-1-x, h-1-y)
    IMAGE_TURN_MIRROR_TOP_BOTTOM, // (x, h-1-y)
    IMAGE_TURN_TRANSPOSE,         // (y, x): mirrored about the main diagonal
    IMAGE_TURN_CLOCKWISE,         // (h-1-y, x): a quarter turn clockwise
    IMAGE_TURN_TRANSVERSE,        // (h-1-y, w-1-x): mirrored about the other diagonal
    IMAGE_TURN_COUNTER_CLOCKWISE, // (y, w-1-x): a quarter turn counter-clockwise
};

// A new Image holding the source laid out as `turn` says, with the source's
// alpha flags; the source is left as it is. An empty Image (data null) when
// the source has no pixels (image_has_pixels), `turn` is none of the eight,
// or the heap refuses the new buffer.
Image image_turned(const Image *source, ImageTurn turn);
// A quarter turn, clockwise or counter-clockwise: image_turned with
// IMAGE_TURN_CLOCKWISE or IMAGE_TURN_COUNTER_CLOCKWISE.
Image image_turn(const Image *source, bool clockwise);
