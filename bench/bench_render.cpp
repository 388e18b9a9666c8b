// Renderer timings on a 1920 x 1080 canvas, each next to memcpy of the same
// bytes in the same run: the median of repeated runs, in milliseconds; the
// rectangle copies on one thread, then over a pool of the frame's size.
// Before timing, every fast path is checked against the plain per-pixel rule.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "bench/bench_timing.h"
#include "render/image.h"
#include "render/row_bands.h"

static const int32_t WIDTH = 1920;
static const int32_t HEIGHT = 1080;
static const int RUNS = 41;
static const int32_t FRAME_HELPERS = 5; // as many as a frame has


// Pixels with random colours; alpha from `alpha(rng)`.
template <typename Alpha>
static Image random_image(std::mt19937 &rng, uint8_t flags, Alpha alpha)
{
    Image image = image_alloc(WIDTH, HEIGHT);
    for (int32_t i = 0; i < WIDTH * HEIGHT; i++)
        image.data[i] = ((uint32_t)alpha(rng) << 24) | (rng() & 0xFFFFFF);
    image.flags = flags;
    return image;
}

// The copy rule one pixel at a time, for the whole image.
static void reference_copy(Image *canvas, const Image *source)
{
    for (int32_t i = 0; i < WIDTH * HEIGHT; i++) {
        uint32_t s = source->data[i], &d = canvas->data[i];
        if (source->flags & IMAGE_FLAG_TRANSLUCENT) {
            if ((s >> 24) == 255 || (d >> 24) == 0)
                d = s;
            else if (s >> 24)
                d = blend_pixel(d, s);
        } else if (source->flags & IMAGE_FLAG_TRANSPARENT) {
            if ((s >> 24) >= 128)
                d = s;
        } else {
            d = s;
        }
    }
}

static bool matches_reference(const Image *background, const Image *source)
{
    size_t bytes = (size_t)WIDTH * HEIGHT * 4;
    Image fast = image_alloc(WIDTH, HEIGHT), slow = image_alloc(WIDTH, HEIGHT);
    memcpy(fast.data, background->data, bytes);
    memcpy(slow.data, background->data, bytes);
    draw_image(&fast, source, 0, 0, WIDTH, HEIGHT, 0, 0);
    reference_copy(&slow, source);
    bool same = memcmp(fast.data, slow.data, bytes) == 0;
    image_free(fast.data);
    image_free(slow.data);
    return same;
}

static void report(const char *what, double ms, double memcpy_ms, double target)
{
    printf("%-34s %8.3f ms  %6.2f x memcpy  (target %4.1f x)  %s\n", what, ms, ms / memcpy_ms, target,
           ms / memcpy_ms <= target ? "ok" : "OVER");
}

int main(void)
{
    std::mt19937 rng(1920);
    Image background = random_image(rng, 0, [](std::mt19937 &) { return 255u; });
    Image opaque = random_image(rng, 0, [](std::mt19937 &) { return 255u; });
    Image holes = random_image(rng, IMAGE_FLAG_TRANSPARENT, [](std::mt19937 &r) { return (r() & 1) ? 255u : 0u; });
    Image soft = random_image(rng, IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT,
                              [](std::mt19937 &r) { return 1u + r() % 254; });
    Image canvas = image_alloc(WIDTH, HEIGHT);
    size_t bytes = (size_t)WIDTH * HEIGHT * 4;

    Image soft_background = random_image(rng, 0, [](std::mt19937 &r) { return r() % 256; });
    const Image *sources[] = {&opaque, &holes, &soft};
    for (const Image *under : {&background, &soft_background})
        for (const Image *source : sources)
            if (!matches_reference(under, source)) {
                printf("draw_image differs from the per-pixel rule (flags %d)\n", source->flags);
                return 1;
            }
    printf("draw_image matches the per-pixel rule bit for bit in all three modes\n");
    printf("canvas %d x %d, %d runs each, medians\n", WIDTH, HEIGHT, RUNS);

    double copy = median_ms(RUNS, [&] { memcpy(canvas.data, opaque.data, bytes); });
    printf("%-34s %8.3f ms\n", "memcpy", copy);
    auto draw = [&](const Image *source) {
        memcpy(canvas.data, background.data, bytes);
        return median_ms(RUNS, [&] { draw_image(&canvas, source, 0, 0, WIDTH, HEIGHT, 0, 0); });
    };
    report("draw_image opaque", draw(&opaque), copy, 1.5);
    report("draw_image transparent (0/255)", draw(&holes), copy, 4.0);
    // Blending onto an opaque canvas keeps it opaque, so every run blends every pixel.
    report("draw_image translucent (1-254)", draw(&soft), copy, 15.0);
    // The back buffer is opaque; a translucent canvas takes the general blend.
    Image soft_canvas = random_image(rng, 0, [](std::mt19937 &r) { return 1u + r() % 254; });
    memcpy(canvas.data, soft_canvas.data, bytes);
    double general = median_ms(RUNS, [&] {
        memcpy(canvas.data, soft_canvas.data, bytes);
        draw_image(&canvas, &soft, 0, 0, WIDTH, HEIGHT, 0, 0);
    });
    printf("%-34s %8.3f ms  %6.2f x memcpy  (includes one memcpy to reset)\n",
           "  ... onto a translucent canvas", general, general / copy);
    // The same copies with their rows shared out as a frame shares them.
    RowBandPool *pool = row_band_pool_create(FRAME_HELPERS, false);
    auto banded = [&](const Image *source) {
        memcpy(canvas.data, background.data, bytes);
        return median_ms(RUNS, [&] { draw_image_banded(pool, &canvas, source, 0, 0, WIDTH, HEIGHT, 0, 0, false); });
    };
    report("draw_image opaque, 6 threads", banded(&opaque), copy, 1.1);
    report("draw_image transparent, 6 threads", banded(&holes), copy, 2.0);
    report("draw_image translucent, 6 threads", banded(&soft), copy, 2.0);
    double lines = median_ms(RUNS, [&] {
        for (int32_t y = 0; y < HEIGHT; y++)
            draw_line(&canvas, 0, y, WIDTH, y, 0xFF336699u + (uint32_t)y);
    });
    printf("%-34s %8.3f ms  %6.2f x memcpy\n", "draw_line horizontal, every row", lines, lines / copy);

    uint32_t sum = 0;
    for (int32_t i = 0; i < WIDTH * HEIGHT; i += 997)
        sum += canvas.data[i];
    printf("(checksum %08x)\n", sum);
    return 0;
}
