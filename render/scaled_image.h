// Pictures drawn into a view rectangle of a canvas: mirrored 1:1 copies and
// nearest-neighbour sampling at any zoom. View pixel (j, i) is canvas pixel
// (view.x + j, view.y + i); the parts of the view outside the canvas are
// skipped. Every hit goes through the per-pixel rule (image_mix_row), except
// that a source whose flags say it is opaque is copied, which the rule would
// do for every one of its pixels anyway. With `grey`, each source pixel is
// greyed (grey_pixel) before the rule sees it; the source itself is not
// changed. The rows are shared out over the pool's helpers when there are
// enough of them to pay (a null pool: the caller draws alone); the bytes
// are the same either way.
#pragma once

#include "platform/os_window.h"

struct RowBandPool;

// 1:1 copies, mirrored. (ox, oy) is the source point at the view's top-left.
// Source coordinates are formed in single precision and truncated; the
// mirror uses the size, not the size minus one, so with ox = 0 view column 0
// of a left-right mirror maps to x = width and stays empty.
//   flip_h: x = width - (j + ox), y = i + oy
//   flip_v: x = j + ox,           y = height - (i + oy)
//   flip_hv: both mirrored
void draw_image_flip_h(RowBandPool *pool, Image *canvas, Rect view, const Image *source, float ox, float oy, bool grey);
void draw_image_flip_v(RowBandPool *pool, Image *canvas, Rect view, const Image *source, float ox, float oy, bool grey);
void draw_image_flip_hv(RowBandPool *pool, Image *canvas, Rect view, const Image *source, float ox, float oy,
                        bool grey);

// Nearest-neighbour sampling: view column j shows source x = j / zoom + pan_x
// (width minus that when flipped), formed in double precision from the
// single-precision index and pan, rounded to single and truncated; rows alike.
void draw_image_sampled(RowBandPool *pool, Image *canvas, Rect view, const Image *source, double zoom, float pan_x,
                        float pan_y, bool flip_h, bool flip_v, bool grey);

// Saturating truncation toward zero; NaN gives 0.
int32_t truncate_to_int32(double value);
