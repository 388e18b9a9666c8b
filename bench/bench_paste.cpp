// From encoded bytes to the first frame that shows them, next to the decode
// alone: a 3840 x 2160 screenshot as PNG and a 6000 x 4000 photo as JPEG,
// pasted into a 1280 x 800 window, with the resampling worker idle and with
// it busy on the previous large picture; a drop of three large photos and a
// small screenshot, next to the small one's decode; and fifteen quick pastes
// of the large screenshot, with the frames the loop draws meanwhile. Every
// paste and drop goes through the decode worker and the loop's pace, as in
// the program. Medians in milliseconds. With --write-inputs FOLDER it only
// writes the pasted pictures there.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/bench_viewer.h"
#include "decode/picture_decoder.h"
#include "render/font.h"
#include "render/image.h"
#include "viewer/chrome_buttons.h"
#include "viewer/compose_frame.h"
#include "viewer/intake_internal.h"
#include "viewer/interface_assets.h"
#include "viewer/main_loop.h"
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

static const uint32_t FRAME_US = 16666; // the loop's pace at 60 Hz while a decode runs

static String heap_bytes(const std::vector<uint8_t> &bytes)
{
    char *data = (char *)os_alloc((uint32_t)bytes.size() + 1);
    memcpy(data, bytes.data(), bytes.size());
    return String{(int64_t)bytes.size(), data};
}

// Loop turns at the program's pace until a new picture is installed, then
// its first frame. The worker cuts a turn's pause short when it is done.
static void turn_until_installed(uint32_t serial)
{
    for (;;) {
        if (intake_turn(intake_clock_us()) && picture_serial != serial)
            break;
        os_sleep_microseconds(FRAME_US);
    }
    compose_frame(0);
}

static void paste(const std::vector<uint8_t> &bytes)
{
    uint32_t serial = picture_serial;
    if (!intake_queue_submit_bytes(&intake_queue, heap_bytes(bytes))) {
        printf("the picture could not be queued\n");
        return;
    }
    turn_until_installed(serial);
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

static std::string write_file(const char *name, const std::vector<uint8_t> &bytes)
{
    std::string path = std::string("/tmp/quorrel_bench_") + name;
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

// Three large photos and a small screenshot dropped at once: only the last
// is decoded, so it shows about as soon as it alone would.
static void measure_drop(const std::vector<uint8_t> &large, const std::vector<uint8_t> &small)
{
    std::string list;
    for (const char *name : {"large1.jpg", "large2.jpg", "large3.jpg"})
        list += write_file(name, large) + '\0';
    std::string small_path = write_file("small.png", small);
    list += small_path + '\0';
    double alone = median_ms(RUNS, [&] {
        String bytes = {};
        Image image;
        if (os_read_entire_file(String{(int64_t)small_path.size(), (char *)small_path.c_str()}, &bytes) == 0) {
            if (decode_picture((const uint8_t *)bytes.data, bytes.length, &image))
                image_free(image.data);
            os_free(bytes.data);
        }
    });
    auto drop = [&](const std::string &files, int32_t count) {
        return median_ms(RUNS, [&] {
            uint32_t serial = picture_serial;
            intake_queue_submit_files(&intake_queue, String{(int64_t)files.size(), (char *)files.data()}, count);
            turn_until_installed(serial);
        });
    };
    double dropped = drop(list, 4), dropped_alone = drop(small_path + '\0', 1);
    printf("drop of three 6000 x 4000 photos and a 1280 x 720 screenshot: read and decode of the screenshot "
           "%7.2f ms, the screenshot dropped alone %7.2f ms, drop to first frame %7.2f ms (%.2f x)\n", alone,
           dropped_alone, dropped, dropped / dropped_alone);
}

// Fifteen pastes 30 ms apart while the loop draws a frame every turn, as it
// does with the pointer moving over the window: the longest gap between
// frames, and the last picture's wait against one decode.
static void measure_quick_pastes(const std::vector<uint8_t> &bytes)
{
    double decode = median_ms(3, [&] {
        Image image;
        if (decode_picture(bytes.data(), (int64_t)bytes.size(), &image))
            image_free(image.data);
    });
    auto now_ms = [] { return std::chrono::duration<double, std::milli>(
                           std::chrono::steady_clock::now().time_since_epoch()).count(); };
    double start = now_ms(), previous_frame = start, longest = 0, last_paste = 0;
    uint32_t serial = picture_serial;
    int pasted = 0;
    for (;;) {
        double now = now_ms();
        if (pasted < 15 && now - start >= pasted * 30.0) {
            intake_queue_submit_bytes(&intake_queue, heap_bytes(bytes));
            last_paste = now;
            pasted++;
        }
        intake_turn(intake_clock_us());
        compose_frame(0);
        now = now_ms();
        longest = std::max(longest, now - previous_frame);
        previous_frame = now;
        if (pasted == 15 && !intake_queue.busy && picture_serial != serial)
            break;
        os_sleep_microseconds(FRAME_US);
    }
    double waited = now_ms() - last_paste;
    printf("fifteen pastes 30 ms apart: decode %7.1f ms, longest gap between frames %7.1f ms, "
           "last paste to its picture %7.1f ms (%.2f x the decode)\n", decode, longest, waited, waited / decode);
}

// The two pasted pictures as files, for the same pastes under Wine
// (bench/desktop_figures.py), and a small one that shows what a paste
// costs beside its decode.
static int write_inputs(const char *folder)
{
    struct { const char *name; std::vector<uint8_t> bytes; } inputs[] = {
        {"screenshot-300x200.png", screenshot_png(300, 200)}, // as quick as a paste can be
        {"screenshot-3840x2160.png", screenshot_png(3840, 2160)},
        {"photo-6000x4000.jpg", photo_jpeg(6000, 4000)},
    };
    for (const auto &input : inputs) {
        std::string path = std::string(folder) + "/" + input.name;
        FILE *f = fopen(path.c_str(), "wb");
        if (!f || fwrite(input.bytes.data(), 1, input.bytes.size(), f) != input.bytes.size()) {
            fprintf(stderr, "%s could not be written\n", path.c_str());
            return 1;
        }
        fclose(f);
        printf("%s\n", path.c_str());
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--write-inputs") == 0)
        return write_inputs(argv[2]);
    bench_start_viewer();
    bench_open_window(1280, 800, Rect{0, 0, 1920, 1080});
    std::vector<uint8_t> screenshot = screenshot_png(3840, 2160), photo = photo_jpeg(6000, 4000);
    os_create_thread(resample_worker, 0);
    intake_start(true);
    measure("3840 x 2160 screenshot PNG", screenshot, photo);
    measure("6000 x 4000 photo JPEG", photo, photo);
    measure_drop(photo, screenshot_png(1280, 720));
    measure_quick_pastes(screenshot);
    return 0;
}
