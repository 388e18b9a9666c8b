// The grey view as the tests read it: each colour byte the luminance
// 0.2126 R + 0.7152 G + 0.0722 B in 256ths (54, 183 and 19), rounded to
// nearest; alpha as it was.
#pragma once

#include <stdint.h>

#include "platform/os_window.h"

inline uint32_t model_grey(uint32_t pixel)
{
    uint32_t r = pixel >> 16 & 255, g = pixel >> 8 & 255, b = pixel & 255;
    uint32_t y = (54 * r + 183 * g + 19 * b + 128) / 256;
    return (pixel & 0xFF000000u) | y << 16 | y << 8 | y;
}

// Every pixel of the image in grey, in place.
inline void model_grey_image(Image *image)
{
    for (int64_t i = 0; i < (int64_t)image->width * image->height; i++)
        image->data[i] = model_grey(image->data[i]);
}
