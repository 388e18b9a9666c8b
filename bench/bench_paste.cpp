// From encoded bytes to the first frame that shows them, next to the decode
// alone: a 3840 x 2160 screenshot as PNG and a 6000 x 4000 photo as JPEG,
// pasted into a 1280 x 800 window, with the resampling worker idle and with
// it busy on the previous large picture. Medians in milliseconds.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "bench/bench_timing.h"
#include "bench/bench_viewer.h"
#include "render/font.h"
#include "render/image.h"
#include "viewer/chrome_buttons.h"
#include "viewer/compose_frame.h"
#include "viewer/interface_assets.h"
#include "viewer/main_loop.h"
#include "viewer/picture_decoder.h"
#include "viewer/resample_worker.h"
#include "viewer/view_state.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

static const int RUNS = 9;

static void append(void *context, void *data, int size)
{
    std::vector<uint8_t> *bytes = (std::vector<uint8_t> *)context;
    bytes->insert(bytes->end(), (uint8_t *)data, (uint8_t *)data + size);
}

// Flat panels with lines of small detail, as a desktop screenshot has.
static std::vector<uint8_t> screenshot_png(int w, int h)
{
    std::vector<uint8_t> rgb((size_t)w * h * 3), png;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &rgb[((size_t)y * w + x) * 3];
            bool detail = (y / 14) % 3 == 1 && ((x * 7 + y * 3) % 11) < 4;
            uint8_t panel = (uint8_t)(0x30 + (x / 640) * 0x20 + (y / 540) * 0x10);
            p[0] = p[1] = p[2] = detail ? 0xE0 : panel;
        }
    stbi_write_png_to_func(append, &png, w, h, 3, rgb.data(), w * 3);
    return png;
}

// Smooth gradients with fine noise, as a photo has.
static std::vector<uint8_t> photo_jpeg(int w, int h)
{
    std::vector<uint8_t> rgb((size_t)w * h * 3), jpeg;
    uint32_t state = 1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            state = state * 1664525u + 1013904223u;
            uint8_t *p = &rgb[((size_t)y * w + x) * 3];
            int noise = (int)(state >> 28) - 8;
            p[0] = (uint8_t)(x * 255 / w + noise / 2);
            p[1] = (uint8_t)(y * 255 / h + noise / 2);
            p[2] = (uint8_t)((x + y) * 127 / (w + h) + 64 + noise);
        }
    stbi_write_jpg_to_func(append, &jpeg, w, h, 3, rgb.data(), 90);
    return jpeg;
}

static void paste(const std::vector<uint8_t> &bytes)
{
    Image image;
    if (!decode_picture(bytes.data(), (int64_t)bytes.size(), &image)) {
        printf("the picture did not decode\n");
        return;
    }
    view_install_picture(image);
    compose_frame(0);
}

static void measure(const char *what, const std::vector<uint8_t> &bytes, const std::vector<uint8_t> &busy_with)
{
    double decode = median_ms(RUNS, [&] {
        Image image;
        if (decode_picture(bytes.data(), (int64_t)bytes.size(), &image))
            image_free(image.data);
    });
    double idle = median_ms(RUNS, [&] { paste(bytes); });
    // Each run starts with the worker well into a copy of the large picture.
    // The decode alone in the same conditions tells sharing the machine with
    // the worker apart from waiting for it.
    std::vector<double> busy, busy_decode;
    for (int run = 0; run < 2 * RUNS; run++) {
        paste(busy_with);
        os_sleep_milliseconds(250);
        if (run % 2)
            busy.push_back(median_ms(1, [&] { paste(bytes); }));
        else
            busy_decode.push_back(median_ms(1, [&] {
                Image image;
                if (decode_picture(bytes.data(), (int64_t)bytes.size(), &image))
                    image_free(image.data);
            }));
        while (resample_pending)
            os_sleep_milliseconds(5);
    }
    std::sort(busy.begin(), busy.end());
    std::sort(busy_decode.begin(), busy_decode.end());
    double b = busy[RUNS / 2], bd = busy_decode[RUNS / 2];
    printf("%s, %zu bytes\n", what, bytes.size());
    printf("  worker idle: decode %7.1f ms, paste to first frame %7.1f ms (%.2f x)\n", decode, idle, idle / decode);
    printf("  worker busy: decode %7.1f ms, paste to first frame %7.1f ms (%.2f x the decode alone, %.2f x the busy decode)\n",
           bd, b, b / decode, b / bd);
}

int main(void)
{
    bench_start_viewer();
    bench_open_window(1280, 800, Rect{0, 0, 1920, 1080});
    std::vector<uint8_t> screenshot = screenshot_png(3840, 2160), photo = photo_jpeg(6000, 4000);
    os_create_thread(resample_worker, 0);
    measure("3840 x 2160 screenshot PNG", screenshot, photo);
    measure("6000 x 4000 photo JPEG", photo, photo);
    return 0;
}
