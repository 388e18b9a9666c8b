// Pixel buffers and the primitives the renderer stands on. The Image record
// itself is declared with the platform types (platform/os_window.h).
#pragma once

#include "platform/os_window.h"

// New rounded-form buffer: capacity is the next power of two of 4 * w * h.
// A size the format cannot hold, or a refused heap block, gives an empty
// Image (no data, width and height 0).
Image image_alloc(int32_t width, int32_t height);
// Releases the buffer that image_alloc or image_alloc_exact made.
void image_free(uint32_t *data);

// Writes the colour as is along the line; the end with the larger coordinate
// of a straight line is not drawn, both ends of a slanted one are.
void draw_line(Image *canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
