// What the render module's own files, the resampling worker and the tests
// share beyond render/image.h: the layout of a pixel buffer's heap block and
// the source clip of rectangle copies.
#pragma once

#include <stdint.h>

// ------------------------------------------------------------ buffer layout

// The power of two image_alloc gives as capacity for this many bytes (1 for 0).
uint32_t image_rounded_capacity(uint32_t bytes);
// The size stored in the 4 bytes before `data`.
uint32_t image_stored_size(const uint32_t *data);
// Lays out a rounded-form block of capacity + 12 bytes (capacity a multiple
// of 8) or an exact-form block of size + 8 bytes; returns the pixel pointer.
uint32_t *image_carve_rounded(void *block, uint32_t capacity);
uint32_t *image_carve_exact(void *block, uint32_t size);
// The heap block a pixel pointer was carved from.
void *image_block_start(const uint32_t *data);

// ----------------------------------------------------------------- clipping

// One axis of a source rectangle (start, length) clipped to a source of
// `size` pixels: the part before 0 is dropped, and the end is tested as it
// came in. The caller places the result where it was asked for, so clipping
// at the left or top edge does not move the destination.
void image_clip_source(int64_t *start, int64_t *length, int64_t size);
