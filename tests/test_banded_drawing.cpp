// Every drawing path of the picture, drawn by the caller alone and with its
// rows shared out over helpers: the same bytes, at sizes that leave ragged
// last bands, views that hang off the canvas, and canvases wider than a
// column block.
#include "render/image.h"
#include "render/row_bands.h"
#include "render/scaled_image.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>

enum PathKind { PATH_COPY, PATH_FLIP_H, PATH_FLIP_V, PATH_FLIP_HV, PATH_SAMPLED };

struct PathCase {
    PathKind kind;
    double zoom;
    bool flip_h, flip_v;
};

static const PathCase PATHS[] = {
    {PATH_COPY, 1.0, false, false},    {PATH_FLIP_H, 1.0, true, false},    {PATH_FLIP_V, 1.0, false, true},
    {PATH_FLIP_HV, 1.0, true, true},   {PATH_SAMPLED, 0.61, false, false}, {PATH_SAMPLED, 0.5, true, true},
    {PATH_SAMPLED, 2.0, false, false}, {PATH_SAMPLED, 3.7, true, false},   {PATH_SAMPLED, 1.3, false, true},
};

struct SizeCase {
    int32_t canvas_w, canvas_h;
    Rect view;
};

// Large enough that every path splits (plain copies from a million pixels,
// per-pixel work from a quarter of that), except the small one.
static const SizeCase SIZES[] = {
    {1031, 1021, {2, 2, 1027, 1017}}, // ragged bands
    {2111, 131, {-5, 3, 2121, 124}},  // two column blocks, a view past both sides
    {37, 29, {1, 1, 35, 27}},         // small enough to stay on one thread
    {601, 1203, {7, -11, 590, 1300}}, // tall, off the top and the bottom
};

static Image random_image(std::mt19937 &rng, int32_t w, int32_t h, int alpha_kind)
{
    Image image = image_alloc(w, h);
    for (int64_t i = 0; i < (int64_t)w * h; i++) {
        uint32_t a = alpha_kind == 0 ? 255 : alpha_kind == 1 ? (rng() & 1) * 255 : rng() % 256;
        image.data[i] = a << 24 | (rng() & 0xFFFFFF);
    }
    image_scan_alpha(&image);
    return image;
}

static void draw_path(RowBandPool *pool, Image *canvas, Rect view, const Image *source, const PathCase &p, bool grey)
{
    float ox = 13.25f, oy = 7.5f;
    switch (p.kind) {
    case PATH_COPY:
        draw_image_banded(pool, canvas, source, 0, 0, source->width, source->height, view.x - 13, view.y + 7, grey);
        break;
    case PATH_FLIP_H: draw_image_flip_h(pool, canvas, view, source, ox, oy, grey); break;
    case PATH_FLIP_V: draw_image_flip_v(pool, canvas, view, source, ox, oy, grey); break;
    case PATH_FLIP_HV: draw_image_flip_hv(pool, canvas, view, source, ox, oy, grey); break;
    default: draw_image_sampled(pool, canvas, view, source, p.zoom, ox, oy, p.flip_h, p.flip_v, grey); break;
    }
}

TEST(BandedDrawing, SameBytesOnOneThreadAndOnMany)
{
    static RowBandPool *pool = row_band_pool_create(5, false);
    ASSERT_NE(pool, nullptr);
    std::mt19937 rng(523);
    for (const SizeCase &size : SIZES) {
        // Sources a little larger than the canvas, so every view row is hit.
        int32_t sw = size.canvas_w + 31, sh = size.canvas_h + 17;
        for (int source_alpha = 0; source_alpha < 3; source_alpha++) {
            Image source = random_image(rng, sw, sh, source_alpha);
            // Opaque and translucent canvases: the blend's two forms.
            for (int canvas_alpha : {0, 2}) {
                Image under = random_image(rng, size.canvas_w, size.canvas_h, canvas_alpha);
                size_t bytes = (size_t)size.canvas_w * size.canvas_h * 4;
                Image alone = image_alloc(size.canvas_w, size.canvas_h),
                      shared = image_alloc(size.canvas_w, size.canvas_h);
                for (const PathCase &p : PATHS)
                    for (bool grey : {false, true}) {
                        memcpy(alone.data, under.data, bytes);
                        memcpy(shared.data, under.data, bytes);
                        draw_path(nullptr, &alone, size.view, &source, p, grey);
                        draw_path(pool, &shared, size.view, &source, p, grey);
                        EXPECT_EQ(memcmp(alone.data, shared.data, bytes), 0)
                            << size.canvas_w << " x " << size.canvas_h << ", path " << p.kind << " zoom " << p.zoom
                            << ", source flags " << (int)source.flags << ", canvas alpha " << canvas_alpha
                            << (grey ? ", grey" : "");
                        EXPECT_NE(memcmp(alone.data, under.data, bytes), 0)
                            << "path " << p.kind << " zoom " << p.zoom << " drew nothing";
                    }
                image_free(alone.data);
                image_free(shared.data);
                image_free(under.data);
            }
            image_free(source.data);
        }
    }
}
