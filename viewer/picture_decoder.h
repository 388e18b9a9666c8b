// Encoded pictures held in memory, decoded into Images.
#pragma once

#include "platform/os_window.h"

// Decodes PNG, JPEG, BMP, GIF (first frame), PSD, TGA, HDR, PIC or PNM bytes
// into a new Image of 4-byte pixels in the Image byte order, with its alpha
// flags; the caller owns its pixels. False, with *out untouched, for bytes
// that are not a picture, or that the checks in viewer/picture_guard.h
// refuse as unsafe or out of proportion; nothing is printed then, except the
// decoder's own assertion line when one fails.
bool decode_picture(const uint8_t *bytes, int64_t length, Image *out);
// As decode_picture, with each pixel's bytes left in the decoder's order:
// red, green, blue, alpha. The interface sheet is kept that way.
bool decode_picture_in_decoder_order(const uint8_t *bytes, int64_t length, Image *out);
