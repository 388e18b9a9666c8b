// The copy out's PNG: our writer on every core and on one, next to
// stb_image_write (the encoder before it) and zlib's levels 1 and 6 over the
// same Paeth-filtered rows, for a 6000 x 4000 photograph-like picture, a
// screenshot-like one, and noise; the sizes beside the times.
#include "decode/decode_threads.h"
#include "decode/png_writer.h"
#include "platform/os_services.h"
#include "platform/os_services_internal.h"
#include "render/image.h"

#include <math.h>
#include <stdio.h>
#include <zlib.h>

#include <vector>

#include "bench_timing.h"

static const int32_t W = 6000, H = 4000;

// Smooth light and shade with grain, as a photograph has; flat panels with
// sharp text-like edges, as a screenshot has; or noise in every byte.
static uint32_t pixel_of(int kind, int32_t x, int32_t y, uint32_t *seed)
{
    *seed = *seed * 1664525u + 1013904223u;
    if (kind == 0) {
        double v = 0.5 + 0.25 * sin(x * 0.004) * cos(y * 0.003) + 0.2 * sin((x + y) * 0.0011);
        int32_t grain = (int32_t)(*seed >> 29) - 4;
        auto c = [&](double k) { int32_t s = (int32_t)(255 * v * k) + grain; return (uint32_t)(s < 0 ? 0 : s > 255 ? 255 : s); };
        return 0xFF000000u | c(1.0) << 16 | c(0.85) << 8 | c(0.7);
    }
    if (kind == 1) {
        bool text = (y % 18 < 12) && ((x * 7 + y * 3) % 11 < 4) && (x / 300) % 2 == 0;
        return text ? 0xFF202020u : 0xFFF0F0F0u - (uint32_t)((x / 400 + y / 300) % 3) * 0x101010u;
    }
    return *seed | 0xFF000000u;
}

// zlib over the rows filtered as our writer filters them, the filtering counted.
static size_t zlib_size(const Image &image, int level)
{
    int64_t row = (int64_t)image.width * 3, stride = row + 1;
    std::vector<uint8_t> filtered((size_t)(stride * image.height)), prev((size_t)row, 0), cur((size_t)row);
    for (int32_t y = 0; y < image.height; y++) {
        for (int32_t x = 0; x < image.width; x++) {
            uint32_t p = image.data[(int64_t)y * image.width + x];
            cur[3 * x] = (uint8_t)(p >> 16), cur[3 * x + 1] = (uint8_t)(p >> 8), cur[3 * x + 2] = (uint8_t)p;
        }
        uint8_t *out = &filtered[(size_t)(y * stride)];
        out[0] = 4;
        for (int64_t i = 0; i < row; i++) {
            int a = i >= 3 ? cur[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
            int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
            out[i + 1] = (uint8_t)(cur[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        prev.swap(cur);
    }
    uLongf length = compressBound(filtered.size());
    std::vector<uint8_t> z(length);
    compress2(z.data(), &length, filtered.data(), filtered.size(), level);
    return length;
}

int main()
{
    static const char *KINDS[3] = {"photo-like", "screenshot-like", "noise"};
    printf("%d x %d, %d processors\n", W, H, os_processor_count());
    for (int kind = 0; kind < 3; kind++) {
        Image image = image_alloc(W, H);
        uint32_t seed = 1;
        for (int32_t y = 0; y < H; y++)
            for (int32_t x = 0; x < W; x++)
                image.data[(int64_t)y * W + x] = pixel_of(kind, x, y, &seed);
        size_t ours = 0, stb = 0, z1 = 0, z6 = 0;
        auto ours_on = [&](RowBandPool *pool) {
            String png = {0, nullptr};
            png_write(&image, pool, &png, nullptr);
            ours = (size_t)png.length;
            os_free(png.data);
        };
        double all = median_ms(5, [&] { ours_on(encode_band_pool()); });
        double one = median_ms(3, [&] { ours_on(nullptr); });
        double stb_ms = median_ms(1, [&] {
            String png = {0, nullptr};
            os_encode_png(&image, &png);
            stb = (size_t)png.length;
            os_free(png.data);
        });
        double z1_ms = median_ms(1, [&] { z1 = zlib_size(image, 1); });
        double z6_ms = median_ms(1, [&] { z6 = zlib_size(image, 6); });
        printf("%-16s ours, all cores %8.1f ms %10zu bytes\n", KINDS[kind], all, ours);
        printf("%-16s ours, one core  %8.1f ms\n", KINDS[kind], one);
        printf("%-16s stb_image_write %8.1f ms %10zu bytes\n", KINDS[kind], stb_ms, stb);
        printf("%-16s zlib level 1    %8.1f ms %10zu bytes\n", KINDS[kind], z1_ms, z1);
        printf("%-16s zlib level 6    %8.1f ms %10zu bytes\n", KINDS[kind], z6_ms, z6);
        image_free(image.data);
    }
    return 0;
}
