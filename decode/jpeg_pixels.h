// The JPEG decoder's last stage: a progressive file's coefficients made
// into samples, then the planes resampled and converted into the picture.
#pragma once

#include "decode/jpeg_decoder_internal.h"
#include "platform/os_window.h"

// Makes a new Image from the decoded planes; false when the heap refuses it.
bool jpeg_make_pixels(JpegDecoder *d, Image *out, bool blue_first, int32_t threads);
