// Photos stand upright: the orientation a camera records in a JPEG's EXIF
// data, read from untrusted bytes, and the turn that applies it to the
// decoded pixels.
#pragma once

#include <stdint.h>

#include "platform/os_window.h"

// The EXIF Orientation values: how the stored pixels must be turned to show
// the scene as it stood.
enum PictureOrientation : uint8_t {
    ORIENTATION_NORMAL = 1,
    ORIENTATION_MIRRORED_LEFT_RIGHT = 2,
    ORIENTATION_TURNED_180 = 3,
    ORIENTATION_MIRRORED_TOP_BOTTOM = 4,
    ORIENTATION_TRANSPOSED = 5,
    ORIENTATION_TURN_CLOCKWISE = 6, // turned 90 degrees clockwise it is upright
    ORIENTATION_TRANSVERSE = 7,
    ORIENTATION_TURN_COUNTER_CLOCKWISE = 8,
};

// The orientation in the first Exif APP1 segment before the JPEG's frame,
// from IFD0's Orientation tag; ORIENTATION_NORMAL when the bytes do not start
// with a JPEG's start marker, have no such segment before the frame, or hold
// anything malformed or out of range where the walk reads. Reads only inside
// [bytes, bytes + length), never follows an offset out of the segment nor
// any chain of IFDs.
PictureOrientation jpeg_orientation(const uint8_t *bytes, int64_t length);
// Replaces the image's pixels with the same picture standing upright; width
// and height change places for orientations 5 to 8, the alpha flags stay.
// False when the heap refuses the new buffer; the image is then as it was.
// An image without pixels, ORIENTATION_NORMAL or a value outside 1 to 8
// leaves it alone.
bool picture_turn_upright(Image *image, PictureOrientation orientation);
