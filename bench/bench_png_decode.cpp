// The PNG decode of intake next to other decoders: a 3840 x 2160 screenshot
// made here and the PNG files named on the command line, each decoded by
// the program (the whole intake decode, into the picture's block, on all
// cores and on one), by stb_image, libspng and libpng (to RGBA). Each
// decoder runs in a process of its own: best of five, and its peak memory
// above what the process held before it.
//   cmake --build build/bench --target quorrel_bench_png_decode
//   build/bench/bench/quorrel_bench_png_decode photo.png
#include "bench/bench_files.h"
#include "decode/picture_decoder.h"
#include "decode/png_decoder.h"
#include "platform/os_services.h"
#include "render/image.h"

#include <chrono>
#include <png.h>
#include <spng.h>
#include <stb_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

static const int RUNS = 5;

typedef std::vector<uint8_t> Bytes;

// Flat panels, lines of small detail and a few soft shadows, as a desktop
// screenshot has; RGBA, written by libpng at its default level.
static Bytes screenshot_png(int w, int h)
{
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &rgba[((size_t)y * w + x) * 4];
            bool detail = (y / 14) % 3 == 1 && ((x * 7 + y * 3) % 11) < 4;
            uint8_t panel = (uint8_t)(0x30 + (x / 640) * 0x20 + (y / 540) * 0x10);
            uint8_t shade = (uint8_t)((x % 640) < 24 ? (x % 640) * 4 : 96);
            p[0] = detail ? 0xE0 : panel;
            p[1] = detail ? 0xE0 : (uint8_t)(panel + shade / 8);
            p[2] = detail ? 0x20 : (uint8_t)(panel + shade / 4);
            p[3] = 255;
        }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)w;
    image.height = (png_uint_32)h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    Bytes png(size);
    png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr);
    png.resize(size);
    return png;
}

static bool ours_all_cores(const Bytes &b)
{
    Image image = {};
    bool ok = decode_picture(b.data(), (int64_t)b.size(), &image);
    image_free(image.data);
    return ok;
}

// The same decode held to one thread.
static bool ours_one_core(const Bytes &b)
{
    PngFile file;
    if (!png_read_file(b.data(), (int64_t)b.size(), &file))
        return false;
    DecoderFence fence;
    decoder_fence_enter(&fence, UINT64_MAX);
    Image image = {};
    bool ok = png_decode_file(&file, true, 1, &image) == PNG_DECODED;
    decoder_fence_leave(&fence);
    image_free(image.data);
    return ok;
}

static bool stb(const Bytes &b)
{
    int w, h, n;
    unsigned char *pixels = stbi_load_from_memory(b.data(), (int)b.size(), &w, &h, &n, 4);
    stbi_image_free(pixels);
    return pixels != nullptr;
}

static bool spng(const Bytes &b)
{
    spng_ctx *ctx = spng_ctx_new(0);
    size_t size = 0;
    bool ok = spng_set_png_buffer(ctx, b.data(), b.size()) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    void *pixels = ok ? malloc(size) : nullptr;
    ok = ok && pixels && spng_decode_image(ctx, pixels, size, SPNG_FMT_RGBA8, 0) == 0;
    free(pixels);
    spng_ctx_free(ctx);
    return ok;
}

static bool libpng(const Bytes &b)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, b.data(), b.size()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    void *pixels = malloc(PNG_IMAGE_SIZE(image));
    bool ok = pixels && png_image_finish_read(&image, nullptr, pixels, 0, nullptr);
    free(pixels);
    png_image_free(&image);
    return ok;
}

struct Decoder {
    const char *name;
    bool (*decode)(const Bytes &);
};

static const Decoder DECODERS[] = {
    {"ours, all cores", ours_all_cores}, {"ours, one core", ours_one_core}, {"stb_image", stb},
    {"libspng", spng},                   {"libpng", libpng},
};

static long status_kib(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    long value = 0;
    while (f && fgets(line, sizeof(line), f))
        if (strncmp(line, field, strlen(field)) == 0)
            value = atol(line + strlen(field) + 1);
    if (f)
        fclose(f);
    return value;
}

// The input: the screenshot, made here, or a file.
static Bytes input(const char *path)
{
    return path ? bench_read_file(path) : screenshot_png(3840, 2160);
}

static void describe(const char *path, const Bytes &b, char *what, size_t size)
{
    int w = 0, h = 0, n = 0;
    stbi_info_from_memory(b.data(), (int)b.size(), &w, &h, &n);
    const char *name = !path ? "screenshot" : strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
    snprintf(what, size, "%d x %d %s", w, h, name);
}

// In a child process of its own, which makes or reads its input first: the
// peak is counted from what the process holds then, with no freed blocks
// of another decoder's left to reuse.
static void measure(const char *path, const Decoder &d)
{
    fflush(stdout);
    if (fork() != 0) {
        wait(nullptr);
        return;
    }
    Bytes b = input(path);
    char what[160];
    describe(path, b, what, sizeof(what));
    FILE *clear = fopen("/proc/self/clear_refs", "w");
    if (clear)
        fputs("5", clear), fclose(clear);
    long before = status_kib("VmRSS:");
    double best = 1e30;
    bool ok = true;
    for (int run = 0; run < RUNS; run++) {
        auto start = std::chrono::steady_clock::now();
        ok = d.decode(b) && ok;
        double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = took < best ? took : best;
    }
    long peak = status_kib("VmHWM:");
    printf("png %s: %-16s %8.1f ms  peak %7.1f MiB%s\n", what, d.name, best, (peak - before) / 1024.0,
           ok ? "" : "  FAILED");
    fflush(stdout);
    _exit(0);
}

int main(int argc, char **argv)
{
    for (int i = 0; i < argc; i++)
        for (const Decoder &d : DECODERS)
            measure(i == 0 ? nullptr : argv[i], d);
    return 0;
}
