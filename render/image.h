// Pixel buffers and the primitives the renderer stands on. The Image record
// itself is declared with the platform types (platform/os_window.h).
#pragma once

#include "platform/os_window.h"

struct RowBandPool;

// ------------------------------------------------------------ pixel buffers

// 4 * w * h must fit the 32-bit sizes; the rounded capacity of anything
// above 2^28 pixels would not.
static const int64_t IMAGE_MAX_PIXELS = (int64_t)1 << 28;

// New rounded-form buffer: capacity is the next power of two of 4 * w * h.
// A negative size, one above 2^28 pixels (which the 32-bit sizes cannot
// hold), or a refused heap block gives an empty Image (no data, width and
// height 0). Pixels are not initialised; flags are none.
Image image_alloc(int32_t width, int32_t height);
// Replaces the buffer with an exact-form one of 4 * w * h bytes; pixels are
// neither kept nor initialised, flags are kept. A request image_alloc would
// refuse leaves the record exactly as it was, old buffer included, so it
// never points at freed memory or at a buffer smaller than its size.
void image_alloc_exact(Image *image, int32_t width, int32_t height);
// Releases the buffer that image_alloc or image_alloc_exact made; null is ignored.
void image_free(uint32_t *data);
// Whether the record holds width x height pixels: data set, both sizes
// positive, capacity at least 4 * width * height. Others draw nothing.
bool image_has_pixels(const Image *image);
// Adds IMAGE_FLAG_TRANSPARENT / IMAGE_FLAG_TRANSLUCENT from the alpha channel.
void image_scan_alpha(Image *image);

// ------------------------------------------------------------- primitives
// Every primitive clips to the canvas; a canvas or source without pixels
// (image_has_pixels) is left alone.

// Writes the colour as is along the line; the end with the larger coordinate
// of a straight line is not drawn, both ends of a slanted one are.
void draw_line(Image *canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
// The same pixels as draw_line, each one mixed with the colour's alpha.
void draw_line_blend(Image *canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
// Source-over with straight alpha, in the exact precisions every path shares.
uint32_t blend_pixel(uint32_t destination, uint32_t source);
// The per-pixel rule over a row: a source pixel of alpha 255, or one over a
// canvas pixel of alpha 0, is copied whole; alpha 0 leaves the canvas; any
// other is blended with blend_pixel.
void image_mix_row(uint32_t *to, const uint32_t *from, int64_t count);
// The rule with the source row read backwards, as a mirror reads it:
// to[k] takes last[-k].
void image_mix_row_backward(uint32_t *to, const uint32_t *last, int64_t count);
// The rule with the source read through a column map, as it is sampled:
// to[k] takes row[map[k]]. Every map entry must index the row.
void image_mix_row_mapped(uint32_t *to, const uint32_t *row, const int32_t *map, int64_t count);
// The same three with each source pixel in grey (grey_pixel) before the rule
// sees it, greyed as it is read.
void image_mix_row_grey(uint32_t *to, const uint32_t *from, int64_t count);
void image_mix_row_grey_backward(uint32_t *to, const uint32_t *last, int64_t count);
void image_mix_row_grey_mapped(uint32_t *to, const uint32_t *row, const int32_t *map, int64_t count);
// Copies the source rectangle (sx, sy, width, height) to (x, y) on the canvas.
// Clipping at the source's left or top edge does not move the destination.
// The source's flags choose the mode: opaque rows, alpha >= 128 keyed, or blended.
void draw_image(Image *canvas, const Image *source, int32_t sx, int32_t sy, int32_t width, int32_t height,
                int32_t x, int32_t y);
// draw_image with each source pixel in grey (grey_pixel) before the mode's
// rule sees it, so a translucent pixel is greyed and then blended. The
// source must not be the canvas.
void draw_image_grey(Image *canvas, const Image *source, int32_t sx, int32_t sy, int32_t width, int32_t height,
                     int32_t x, int32_t y);
// draw_image, or draw_image_grey with `grey`, with the rows shared out over
// the pool's helpers when there are enough of them to pay (a null pool: the
// caller alone). The same bytes either way; the source must not be the
// canvas.
void draw_image_banded(RowBandPool *pool, Image *canvas, const Image *source, int32_t sx, int32_t sy, int32_t width,
                       int32_t height, int32_t x, int32_t y, bool grey);
