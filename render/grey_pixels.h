// The picture's grey view: each pixel's luminance from its sRGB bytes, its
// alpha kept. The drawing paths grey the source pixels as they write them,
// so the picture and its smooth copy stay in colour.
#pragma once

#include <stdint.h>

// The pixel (alpha << 24 | red << 16 | green << 8 | blue) in grey: each
// colour byte becomes Y = (54 R + 183 G + 19 B + 128) >> 8, the Rec. 709
// weights 0.2126, 0.7152 and 0.0722 in 256ths (blue rounded up, so that the
// three sum to 256 and white stays white), rounded to nearest by the half
// added before the shift. The alpha byte is kept.
uint32_t grey_pixel(uint32_t pixel);
// grey_pixel over a row of `count` pixels: to[k] = grey_pixel(from[k]).
// `to` may be `from`; the rows may not otherwise overlap.
void grey_row(uint32_t *to, const uint32_t *from, int64_t count);
// The same over a row read backwards, as a mirror reads it:
// to[k] = grey_pixel(last[-k]). The rows may not overlap.
void grey_row_backward(uint32_t *to, const uint32_t *last, int64_t count);
