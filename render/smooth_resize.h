// The smooth copy of a picture at another size: byte for byte what
// stb_image_resize's stbir_resize_uint8 makes with 4 channels, in a fraction
// of its time.
#pragma once

#include "platform/os_window.h"

struct RowBandPool;

// Resamples the source's width x height pixels into the target's width x
// height, both with packed rows, exactly as stbir_resize_uint8(source, sw,
// sh, 0, target, tw, th, 0, 4) does: per axis the Mitchell filter for
// reductions and scale 1 and Catmull-Rom for enlargements, edges clamped,
// linear values, and the four bytes of a pixel filtered each on its own.
// `threads` threads share the rows: the caller and helpers of `pool` (1 or
// less, or a null pool: the caller alone). False when either image has no
// pixels or memory was refused; the target's pixels are then unspecified.
bool image_smooth_resize(const Image *source, Image *target, RowBandPool *pool, int32_t threads);
