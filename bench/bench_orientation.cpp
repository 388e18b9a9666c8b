// A 6000 x 4000 photo turned upright by each EXIF orientation, and turned
// a quarter either way by image_turn, next to a copy of its pixels into a
// new buffer in the same run: all make their buffer and give the old one
// back, as the decode's turn does. Medians in milliseconds.
#include <stdio.h>
#include <string.h>

#include "bench/bench_timing.h"
#include "decode/exif_orientation.h"
#include "render/image.h"
#include "render/image_turn.h"

static const int RUNS = 11;
static const int32_t WIDTH = 6000, HEIGHT = 4000;
static const double TURN_TARGET = 2.0; // times memcpy

struct Case {
    const char *what;
    PictureOrientation orientation;
};

static void copy_to_new_buffer(Image *image)
{
    Image copy = image_alloc(image->width, image->height);
    memcpy(copy.data, image->data, (size_t)image->width * image->height * 4);
    image_free(image->data);
    *image = copy;
}

int main(void)
{
    Image image = image_alloc(WIDTH, HEIGHT);
    uint32_t state = 2166136261u;
    for (int64_t i = 0; i < (int64_t)WIDTH * HEIGHT; i++) {
        state = state * 1664525u + 1013904223u;
        image.data[i] = 0xFF000000u | state >> 8;
    }
    double copy_ms = median_ms(RUNS, [&] { copy_to_new_buffer(&image); });
    printf("picture %d x %d, %d runs each\nmemcpy %.3f ms\n", WIDTH, HEIGHT, RUNS, copy_ms);
    const Case cases[] = {
        {"orientation 2, mirrored left-right", ORIENTATION_MIRRORED_LEFT_RIGHT},
        {"orientation 3, turned 180", ORIENTATION_TURNED_180},
        {"orientation 4, mirrored top-bottom", ORIENTATION_MIRRORED_TOP_BOTTOM},
        {"orientation 5, transposed", ORIENTATION_TRANSPOSED},
        {"orientation 6, turned 90 clockwise", ORIENTATION_TURN_CLOCKWISE},
        {"orientation 7, transverse", ORIENTATION_TRANSVERSE},
        {"orientation 8, turned 90 counter-clockwise", ORIENTATION_TURN_COUNTER_CLOCKWISE},
    };
    for (const Case &c : cases) {
        double ms = median_ms(RUNS, [&] { picture_turn_upright(&image, c.orientation); });
        printf("  %-44s %8.3f ms  %6.2f x memcpy\n", c.what, ms, ms / copy_ms);
    }
    for (bool clockwise : {true, false}) {
        double ms = median_ms(RUNS, [&] {
            Image turned = image_turn(&image, clockwise);
            image_free(image.data);
            image = turned;
        });
        printf("  %-44s %8.3f ms  %6.2f x memcpy  (target %3.1f x)  %s\n",
               clockwise ? "image_turn clockwise" : "image_turn counter-clockwise", ms, ms / copy_ms, TURN_TARGET,
               ms / copy_ms <= TURN_TARGET ? "ok" : "OVER");
    }
    image_free(image.data);
    return 0;
}
