// The per-pixel rule over rows in each vector width the processor may
// have, for the render files and the tests that hold every form to the rule.
#pragma once

#include <stdint.h>

#include "render/image.h"

// The rule for one pixel: an opaque source or an empty canvas pixel takes
// the source whole, a transparent source leaves the pixel, any other is
// blended.
static inline uint32_t image_mix_pixel(uint32_t destination, uint32_t source)
{
    uint32_t alpha = source >> 24;
    if (alpha == 255 || (destination >> 24) == 0)
        return source;
    if (alpha == 0)
        return destination;
    return blend_pixel(destination, source);
}

typedef void (*MixRowProc)(uint32_t *to, const uint32_t *from, int64_t count);
typedef void (*MixBackwardProc)(uint32_t *to, const uint32_t *last, int64_t count);
typedef void (*MixMappedProc)(uint32_t *to, const uint32_t *row, const int32_t *map, int64_t count);

// One width of the row rule: the work of image_mix_row,
// image_mix_row_backward and image_mix_row_mapped, and of their forms in grey.
struct MixRowForm {
    const char *name;
    MixRowProc row;
    MixBackwardProc backward;
    MixMappedProc mapped;
    MixRowProc row_grey;
    MixBackwardProc backward_grey;
    MixMappedProc mapped_grey;
};

// The forms this processor runs, narrowest first; the last is the one the
// program uses. *count is set to how many there are.
const MixRowForm *mix_row_forms(int32_t *count);
// Asks the memory for the first pixels a row will read, `first` on (or back
// from it), so that the next row's reads are under way while this one is
// blended: the wide forms ask ahead within a row, but a row's start is a
// jump the processor does not foresee. Changes no pixel.
void image_ask_for_row(const uint32_t *first, int64_t count, bool backward);
