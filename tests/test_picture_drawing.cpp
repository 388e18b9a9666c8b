// The picture in the view: where its pixels land at each zoom, pan and
// mirror, which source a frame draws from, the fast sampling checked
// against the per-pixel formulas, and every path in grey.
#include "render/mix_rows_internal.h"
#include "render/scaled_image.h"
#include "viewer/picture_drawing.h"
#include "viewer/resample_worker_internal.h"
#include "grey_model.h"
#include "viewer_fixture.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

static const uint32_t MARK = 0xFF123456; // what the frame had painted before the picture

class PictureDrawing : public ViewerWindow {
protected:
    // A 296 x 196 view: the 300 x 200 client area minus the border.
    static void draw()
    {
        Image &b = main_window->image;
        for (int64_t i = 0; i < (int64_t)b.width * b.height; i++)
            b.data[i] = MARK;
        draw_picture();
    }
    static uint32_t view_pixel(int32_t j, int32_t i) { return pixel(j + 2, i + 2); }
    static uint32_t at(const Image &image, int32_t x, int32_t y) { return image.data[(int64_t)y * image.width + x]; }
};

TEST_F(PictureDrawing, AtZoomOneThePanPlacesThePicture)
{
    show(test_pattern_picture(100, 80));
    struct Case { float pan_x, pan_y; int32_t x, y; };
    static const Case cases[] = {
        {0, 0, 2, 2},
        {-10.5f, 0, 12, 2}, // 2 + 10.5, truncated
        {-100, -50, 102, 52},
        {3, 4, -1, -2}, // picture pixel (3, 4) lands at the view's corner
    };
    for (const Case &c : cases) {
        zoom = 1.0;
        pan = {c.pan_x, c.pan_y};
        draw();
        if (c.x >= 0)
            EXPECT_EQ(pixel(c.x, c.y), at(picture, 0, 0)) << c.pan_x << ", " << c.pan_y;
        else
            EXPECT_EQ(view_pixel(0, 0), at(picture, 3, 4));
    }
    // A picture smaller than the view leaves the rest as the frame painted it.
    pan = {-100, -50};
    draw();
    EXPECT_EQ(pixel(101, 52), MARK);
    EXPECT_EQ(pixel(202, 52), MARK);
    EXPECT_EQ(pixel(201, 131), at(picture, 99, 79));
}

TEST_F(PictureDrawing, MirrorsUseTheSizeNotTheSizeMinusOne)
{
    show(test_pattern_picture(400, 300));
    zoom = 1.0;
    pan = {0, 0};
    flip_horizontal = 1;
    draw();
    EXPECT_EQ(view_pixel(0, 0), MARK) << "column 0 maps to x = width";
    EXPECT_EQ(view_pixel(1, 0), at(picture, 399, 0));
    EXPECT_EQ(view_pixel(2, 5), at(picture, 398, 5));
    flip_horizontal = 0;
    flip_vertical = 1;
    draw();
    EXPECT_EQ(view_pixel(7, 0), MARK);
    EXPECT_EQ(view_pixel(7, 1), at(picture, 7, 299));
    flip_horizontal = 1;
    pan = {10, 20};
    draw();
    EXPECT_EQ(view_pixel(3, 4), at(picture, 400 - 13, 300 - 24));
}

TEST_F(PictureDrawing, MagnificationRepeatsEachPicturePixel)
{
    show(test_pattern_picture(50, 40));
    zoom = 2.0;
    pan = {0, 0};
    draw();
    for (int32_t j = 0; j < 2; j++)
        for (int32_t i = 0; i < 2; i++)
            EXPECT_EQ(view_pixel(j, i), at(picture, 0, 0)) << j << ", " << i;
    EXPECT_EQ(view_pixel(2, 0), at(picture, 1, 0));
    EXPECT_EQ(view_pixel(99, 79), at(picture, 49, 39));
    EXPECT_EQ(view_pixel(100, 0), MARK) << "past the picture's right edge";
}

TEST_F(PictureDrawing, AReductionIsSampledUntilItsCopyIsPublished)
{
    show(test_pattern_picture(592, 392)); // opens at zoom 0.5 in the 296 x 196 view
    ASSERT_EQ((double)zoom, 0.5);
    ASSERT_TRUE(resample_pending);
    draw();
    for (int32_t j : {0, 1, 17, 295})
        for (int32_t i : {0, 3, 195})
            EXPECT_EQ(view_pixel(j, i), at(picture, 2 * j, 2 * i)) << j << ", " << i;

    ASSERT_TRUE(resample_serve());
    ASSERT_FALSE(resample_pending);
    draw();
    const Image &copy = *front_image;
    ASSERT_EQ(copy.width, 296);
    for (int32_t j : {0, 1, 17, 295})
        for (int32_t i : {0, 3, 195})
            EXPECT_EQ(view_pixel(j, i), at(copy, j, i)) << "the smooth copy at " << j << ", " << i;
}

// Only a copy made for the picture and zoom on screen may be drawn 1:1;
// anything else would show at the wrong scale or show another picture.
TEST_F(PictureDrawing, ACopyOfAnotherZoomOrPictureIsNeverDrawn)
{
    show(test_pattern_picture(592, 392));
    ASSERT_TRUE(resample_serve());
    zoom = 0.25; // as if the worker had turned this request away
    resample_pending = 0;
    draw();
    EXPECT_EQ(view_pixel(10, 10), at(picture, 40, 40)) << "sampled, not the copy made at 0.5";

    Image other = test_pattern_picture(592, 392); // same size, so zoom 0.5 again
    for (int64_t i = 0; i < 592 * 392; i++)
        other.data[i] ^= 0x00FFFFFF;
    show(other);
    resample_pending = 0;
    draw();
    EXPECT_EQ(view_pixel(10, 10), at(picture, 20, 20)) << "sampled, not the previous picture's copy";

    // A strip whose copy would be 0 pixels high: the worker makes none, and
    // the frame must not draw the full-size picture 1:1 instead.
    show(test_pattern_picture(5000, 3));
    ASSERT_LT((double)zoom, 0.1);
    EXPECT_FALSE(resample_serve());
    EXPECT_FALSE(resample_pending);
    draw();
    float x = (float)((double)(float)100 / zoom + pan.x);
    int rows = 0;
    for (int32_t i = 0; i < view_height; i++) {
        float y = (float)((double)(float)i / zoom + pan.y);
        if (y >= 0.0f && y < 3.0f) {
            EXPECT_EQ(view_pixel(100, i), at(picture, (int32_t)x, (int32_t)y)) << "view row " << i;
            rows++;
        } else {
            EXPECT_EQ(view_pixel(100, i), MARK) << "view row " << i;
        }
    }
    EXPECT_EQ(rows, 1) << "three picture rows shrink into one view row";
}

TEST_F(PictureDrawing, APictureWithHolesKeepsTheFrameBehindThem)
{
    Image holes = test_pattern_picture(60, 40);
    for (int32_t i = 0; i < 60 * 40; i += 2)
        holes.data[i] &= 0x00FFFFFF;
    image_scan_alpha(&holes);
    ASSERT_EQ(holes.flags, IMAGE_FLAG_TRANSPARENT);
    show(holes);
    pan = {0, 0};
    for (double z : {1.0, 2.0}) {
        zoom = z;
        draw();
        EXPECT_EQ(view_pixel(0, 0), MARK) << "alpha 0 at zoom " << z;
        EXPECT_EQ(view_pixel((int32_t)z, 0), at(picture, 1, 0)) << "alpha 255 at zoom " << z;
    }
}

// In grey, every path draws what the colour path draws from the same source
// with its pixels greyed first: the frame's MARK stays, holes keep it,
// translucent pixels are greyed and then blended. The smooth copy is greyed
// as it is drawn, so the copy made stays in colour.
TEST_F(PictureDrawing, InGreyEveryPathDrawsTheGreyedPixels)
{
    enum Source { SAMPLED, SMOOTH_COPY };
    struct Case { const char *what; int32_t w, h; uint32_t alpha; bool holes; double zoom; float pan_x, pan_y;
                  bool flip_h, flip_v; Source source; };
    static const Case cases[] = {
        {"zoom 1", 200, 120, 0xFF000000u, false, 1.0, -20.5f, -10, false, false, SAMPLED},
        {"zoom 1 mirrored left-right", 400, 300, 0xFF000000u, false, 1.0, 10, 20, true, false, SAMPLED},
        {"zoom 1 mirrored both ways, translucent", 400, 300, 0x80000000u, false, 1.0, 10, 20, true, true, SAMPLED},
        {"zoom 1 translucent", 200, 120, 0x80000000u, false, 1.0, -20.5f, -10, false, false, SAMPLED},
        {"zoom 1 with holes", 200, 120, 0xFF000000u, true, 1.0, -20.5f, -10, false, false, SAMPLED},
        {"zoom 2", 200, 120, 0xFF000000u, false, 2.0, 10, 5, false, false, SAMPLED},
        {"zoom 2 mirrored top-bottom, with holes", 200, 120, 0xFF000000u, true, 2.0, 10, 5, false, true, SAMPLED},
        {"zoom 3.7 translucent", 200, 120, 0x80000000u, false, 3.7, 3, 2, false, false, SAMPLED},
        {"zoom 0.5 sampled", 592, 392, 0xFF000000u, false, 0.5, 0, 0, false, false, SAMPLED},
        {"zoom 0.3 sampled, mirrored, translucent", 592, 392, 0x80000000u, false, 0.3, 0, 0, true, false, SAMPLED},
        {"zoom 0.5 from the smooth copy", 592, 392, 0xFF000000u, false, 0.5, 0, 0, false, false, SMOOTH_COPY},
        {"zoom 0.5 from the smooth copy, mirrored", 592, 392, 0xFF000000u, false, 0.5, 0, 0, true, true, SMOOTH_COPY},
        {"zoom 0.5 from the smooth copy, translucent", 592, 392, 0x80000000u, false, 0.5, 0, 0, false, false,
         SMOOTH_COPY},
    };
    const Image &b = main_window->image;
    auto frame = [&] { return std::vector<uint32_t>(b.data, b.data + (int64_t)b.width * b.height); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image shown = test_pattern_picture(c.w, c.h, c.alpha);
        if (c.holes) {
            for (int32_t i = 0; i < c.w * c.h; i += 3)
                shown.data[i] &= 0x00FFFFFF;
            image_scan_alpha(&shown);
        }
        show(shown);
        zoom = c.zoom;
        pan = {c.pan_x, c.pan_y};
        flip_horizontal = c.flip_h;
        flip_vertical = c.flip_v;
        if (c.source == SMOOTH_COPY)
            ASSERT_TRUE(resample_serve());
        else
            resample_pending = 1;
        Image *source = c.source == SMOOTH_COPY ? front_image : &picture;
        if (c.source == SMOOTH_COPY) {
            ASSERT_NE(source, &picture);
        }
        std::vector<uint32_t> kept(source->data, source->data + (int64_t)source->width * source->height);
        draw();
        std::vector<uint32_t> colour = frame();
        view_toggles.grey = 1;
        draw();
        std::vector<uint32_t> grey = frame();
        view_toggles.grey = 0;
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), source->data)) << "the source stays in colour";
        EXPECT_NE(grey, colour) << "the picture shows";
        // The same frame in colour from the source greyed by the model.
        model_grey_image(source);
        draw();
        EXPECT_EQ(grey, frame());
    }
}

// ------------------------------------------------- against the formulas

// The per-pixel rule, one pixel at a time.
static void put(uint32_t &d, uint32_t s)
{
    if ((s >> 24) == 255 || (d >> 24) == 0)
        d = s;
    else if (s >> 24)
        d = blend_pixel(d, s);
}

static int32_t index_of(float at, int32_t size)
{
    if (!(at >= 0.0f) || (double)at >= (double)size)
        return -1;
    return (int32_t)at;
}

struct Drawn {
    int kind; // 0 sampled, 1 flip_h, 2 flip_v, 3 flip_hv
    double zoom;
    float ox, oy;
    bool fh, fv;
    Rect view;
    bool grey;
};

static void reference(Image *canvas, const Image &s, const Drawn &d)
{
    for (int32_t y = 0; y < canvas->height; y++)
        for (int32_t x = 0; x < canvas->width; x++) {
            int32_t j = x - d.view.x, i = y - d.view.y;
            if (j < 0 || i < 0 || j >= d.view.width || i >= d.view.height)
                continue;
            float fx, fy;
            if (d.kind == 0) {
                double u = (double)(float)j / d.zoom + d.ox, v = (double)(float)i / d.zoom + d.oy;
                fx = (float)(d.fh ? s.width - u : u);
                fy = (float)(d.fv ? s.height - v : v);
            } else {
                bool mx = d.kind != 2, my = d.kind != 1;
                fx = mx ? (float)s.width - ((float)j + d.ox) : (float)j + d.ox;
                fy = my ? (float)s.height - ((float)i + d.oy) : (float)i + d.oy;
            }
            int32_t sx = index_of(fx, s.width), sy = index_of(fy, s.height);
            if (sx >= 0 && sy >= 0) {
                uint32_t from = s.data[(int64_t)sy * s.width + sx];
                put(canvas->data[(int64_t)y * canvas->width + x], d.grey ? model_grey(from) : from);
            }
        }
}

static Image random_picture(std::mt19937 &rng, int32_t w, int32_t h, int alpha_kind)
{
    Image image = image_alloc(w, h);
    for (int64_t i = 0; i < (int64_t)w * h; i++) {
        uint32_t a = alpha_kind == 0 ? 255 : alpha_kind == 1 ? (rng() & 1) * 255 : rng() % 256;
        image.data[i] = a << 24 | (rng() & 0xFFFFFF);
    }
    image_scan_alpha(&image);
    return image;
}

// Random pictures, zooms, offsets, mirrors and views, each drawn by the
// fast paths and by the formulas one pixel at a time: rounds that match.
static int matching_random_draws(uint32_t seed, int rounds, bool grey)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    static const double EXACT_ZOOMS[] = {1.0, 2.0, 0.5, 3.0, 0.25, 8.0, 1.5, 12.0};
    int compared = 0;
    for (int round = 0; round < rounds; round++) {
        int32_t w = 1 + (int32_t)(rng() % 70), h = 1 + (int32_t)(rng() % 50);
        Image source = random_picture(rng, w, h, (int)(rng() % 3));
        Image fast = random_picture(rng, 64, 48, (int)(rng() % 3));
        Image slow = image_alloc(64, 48);
        memcpy(slow.data, fast.data, 64 * 48 * 4);
        Drawn d = {};
        d.grey = grey;
        d.kind = (int)(rng() % 4);
        d.zoom = (rng() % 3 == 0) ? EXACT_ZOOMS[rng() % 8] : 0.05 + unit(rng) * 6;
        d.ox = (float)((unit(rng) - 0.5) * 2 * w);
        d.oy = (float)((unit(rng) - 0.5) * 2 * h);
        if (rng() % 4 == 0) {
            d.ox = std::floor(d.ox);
            d.oy = std::floor(d.oy);
        }
        d.fh = rng() & 1;
        d.fv = rng() & 1;
        // Views that lie partly off the canvas too.
        d.view = {(int32_t)(rng() % 20) - 6, (int32_t)(rng() % 20) - 6, (int32_t)(rng() % 80), (int32_t)(rng() % 60)};
        switch (d.kind) {
        case 0: draw_image_sampled(nullptr, &fast, d.view, &source, d.zoom, d.ox, d.oy, d.fh, d.fv, grey); break;
        case 1: draw_image_flip_h(nullptr, &fast, d.view, &source, d.ox, d.oy, grey); break;
        case 2: draw_image_flip_v(nullptr, &fast, d.view, &source, d.ox, d.oy, grey); break;
        default: draw_image_flip_hv(nullptr, &fast, d.view, &source, d.ox, d.oy, grey); break;
        }
        reference(&slow, source, d);
        int differ = 0;
        for (int32_t i = 0; i < 64 * 48; i++)
            differ += fast.data[i] != slow.data[i];
        EXPECT_EQ(differ, 0) << "round " << round << ": kind " << d.kind << ", " << w << " x " << h << " flags "
                             << (int)source.flags << ", zoom " << d.zoom << ", offset " << d.ox << ", " << d.oy
                             << (d.fh ? " fh" : "") << (d.fv ? " fv" : "") << (grey ? " grey" : "");
        compared += differ == 0;
        image_free(source.data);
        image_free(fast.data);
        image_free(slow.data);
    }
    return compared;
}

TEST(ScaledImage, EveryPathMatchesThePerPixelFormulas)
{
    EXPECT_EQ(matching_random_draws(4321, 400, false), 400);
}

TEST(ScaledImage, InGreyEveryPathDrawsTheGreyedSourcePixels)
{
    EXPECT_EQ(matching_random_draws(8765, 400, true), 400);
}

// A halving whose last hit is the source's last pixel, in a source made to
// its exact size: widths that end a vector run early and late, each pixel
// the even one, and nothing read past the end (which the sanitizer sees).
TEST(ScaledImage, AHalvingReadsNoPixelPastTheSourcesLast)
{
    for (int32_t columns : {5, 8, 9, 40, 43}) {
        Image source = {};
        image_alloc_exact(&source, 2 * columns - 1, 7);
        ASSERT_TRUE(image_has_pixels(&source));
        for (int64_t i = 0; i < (int64_t)source.width * source.height; i++)
            source.data[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
        Image canvas = image_alloc(columns, 4);
        draw_image_sampled(nullptr, &canvas, {0, 0, columns, 4}, &source, 0.5, 0, 0, false, false, false);
        int32_t wrong = 0;
        for (int32_t i = 0; i < 4; i++)
            for (int32_t k = 0; k < columns; k++)
                wrong += canvas.data[i * columns + k] != source.data[(int64_t)2 * i * source.width + 2 * k];
        EXPECT_EQ(wrong, 0) << columns << " columns";
        image_free(canvas.data);
        image_free(source.data);
    }
}

TEST(ScaledImage, NonsenseZoomsAndEmptySourcesDrawNothing)
{
    Image canvas = image_alloc(8, 8);
    for (int32_t i = 0; i < 64; i++)
        canvas.data[i] = MARK;
    Image source = test_pattern_picture(4, 4);
    Image empty = {};
    Rect view = {0, 0, 8, 8};
    for (double z : {0.0, -1.0, (double)NAN, (double)INFINITY})
        draw_image_sampled(nullptr, &canvas, view, &source, z, 0, 0, false, false, false);
    draw_image_sampled(nullptr, &canvas, view, &empty, 1.0, 0, 0, false, false, false);
    draw_image_flip_h(nullptr, &canvas, view, nullptr, 0, 0, false);
    draw_image_flip_hv(nullptr, &canvas, view, &source, NAN, NAN, false);
    for (int32_t i = 0; i < 64; i++)
        ASSERT_EQ(canvas.data[i], MARK) << i;
    image_free(canvas.data);
    image_free(source.data);
}

// At zoom 0.5 a row reads every other source pixel; one whose last read is
// the picture's very last pixel must read nothing after it (the source has
// no spare capacity, so a read past it is outside the heap block). Every
// width up to a few vectors, so that each tail length is drawn, and rows
// long enough to be blended in parts and in two column blocks, opaque,
// translucent and in grey.
TEST(ScaledImage, AHalvedRowEndingAtThePicturesLastPixelReadsNoFurther)
{
    struct Case {
        int32_t width;
        bool translucent, grey;
    };
    std::vector<Case> cases;
    for (int32_t w = 2; w <= 40; w += 2)
        cases.push_back({w, w % 4 == 0, w % 6 == 0});
    cases.push_back({4400, false, false});
    cases.push_back({4400, false, true});
    cases.push_back({4400, true, false});
    cases.push_back({4402, true, true});
    std::mt19937 rng(2);
    for (const Case &c : cases) {
        int32_t w = c.width, half = w / 2;
        Image source = {};
        image_alloc_exact(&source, w, 4);
        ASSERT_TRUE(image_has_pixels(&source));
        for (int32_t i = 0; i < w * 4; i++)
            source.data[i] = (c.translucent ? rng() % 256 : 255u) << 24 | (rng() & 0xFFFFFF);
        image_scan_alpha(&source);
        Image canvas = image_alloc(half, 2);
        for (int32_t i = 0; i < half * 2; i++)
            canvas.data[i] = 0xFF000000u | (rng() & 0xFFFFFF);
        std::vector<uint32_t> before(canvas.data, canvas.data + half * 2);
        draw_image_sampled(nullptr, &canvas, Rect{0, 0, half, 2}, &source, 0.5, 1.0f, 1.0f, false, false, c.grey);
        for (int32_t y = 0; y < 2; y++)
            for (int32_t x = 0; x < half; x++) {
                uint32_t from = source.data[(2 * y + 1) * w + 2 * x + 1];
                uint32_t expected = image_mix_pixel(before[y * half + x], c.grey ? model_grey(from) : from);
                ASSERT_EQ(canvas.data[y * half + x], expected) << "width " << w << ", column " << x;
            }
        image_free(canvas.data);
        image_free(source.data);
    }
}
