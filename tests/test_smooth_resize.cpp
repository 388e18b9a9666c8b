// The smooth copy against stb_image_resize itself (compiled once, in
// platform/stb_libraries.cpp): every byte must be the library's, for any
// pair of sizes, any picture and any number of threads.
#include "render/smooth_resize.h"

#include "render/image.h"
#include "render/row_bands.h"

#include <gtest/gtest.h>
#include <stb_image_resize.h>
#include <string.h>

#include <vector>

enum Fill : uint8_t {
    FILL_NOISE,    // every byte random
    FILL_EXTREMES, // every byte 0 or 255: the filters' lobes overshoot both ends
    FILL_RAMP,     // smooth gradients: long runs of nearly equal sums near halves
};

// One pool for every test, as a program keeps one: its helpers live on.
static RowBandPool *resize_pool(void)
{
    static RowBandPool *pool = row_band_pool_create(ROW_BAND_HELPERS_MAX, false);
    return pool;
}

static uint32_t next_random(uint32_t *state)
{
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *state = x;
}

static Image make_picture(int32_t w, int32_t h, Fill fill, uint32_t seed)
{
    Image image = image_alloc(w, h);
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            uint32_t r = next_random(&state), pixel = r;
            if (fill == FILL_EXTREMES)
                pixel = (r & 0x01010101u) * 255;
            else if (fill == FILL_RAMP)
                pixel = (uint32_t)(x * 255 / w) | (uint32_t)(y * 255 / h) << 8 | (uint32_t)((x + y) & 255) << 16 |
                        (r % 3 + 126) << 24;
            image.data[(int64_t)y * w + x] = pixel;
        }
    }
    return image;
}

static std::vector<uint8_t> library_copy(const Image &source, int32_t w, int32_t h)
{
    std::vector<uint8_t> out((size_t)w * h * 4);
    int made = stbir_resize_uint8((const unsigned char *)source.data, source.width, source.height, 0, out.data(), w, h,
                                  0, 4);
    EXPECT_EQ(made, 1);
    return out;
}

// Ours at each thread count against the library's bytes; names the first
// difference.
static void expect_library_bytes(const Image &source, int32_t w, int32_t h, const std::vector<int32_t> &threads)
{
    std::vector<uint8_t> expected = library_copy(source, w, h);
    Image target = image_alloc(w, h);
    ASSERT_NE(target.data, nullptr);
    for (int32_t t : threads) {
        memset(target.data, 0xA5, expected.size());
        ASSERT_TRUE(image_smooth_resize(&source, &target, resize_pool(), t));
        const uint8_t *ours = (const uint8_t *)target.data;
        size_t i = 0;
        while (i < expected.size() && ours[i] == expected[i])
            i++;
        if (i < expected.size()) {
            size_t pixel = i / 4;
            ADD_FAILURE() << source.width << "x" << source.height << " -> " << w << "x" << h << " on " << t
                          << " threads: pixel (" << pixel % w << ", " << pixel / w << ") channel " << i % 4
                          << " is " << (int)ours[i] << ", the library's " << (int)expected[i];
        }
    }
    image_free(target.data);
}

struct SizeCase {
    const char *what;
    int32_t sw, sh, tw, th;
};

static const SizeCase SIZE_CASES[] = {
    {"one pixel", 1, 1, 1, 1},
    {"one pixel enlarged", 1, 1, 7, 5},
    {"one column", 1, 57, 1, 13},
    {"one row", 57, 1, 13, 1},
    {"a column to one pixel", 1, 200, 1, 1},
    {"a row to one pixel", 200, 1, 1, 1},
    {"a picture to one pixel", 90, 70, 1, 1},
    {"odd to odd", 101, 77, 33, 25},
    {"by 1.01", 101, 202, 100, 200},
    {"by 100", 1000, 300, 10, 3},
    {"by 100, one output", 700, 100, 7, 1},
    {"by 1000 across", 3000, 3, 3, 1},
    {"by 1000 down", 2, 3000, 1, 3},
    {"scale 1 (still filtered)", 64, 48, 64, 48},
    {"enlarged", 17, 13, 40, 29},
    {"enlarged a little", 100, 50, 101, 51},
    {"enlarged a lot", 3, 2, 300, 200},
    {"wider and shorter", 23, 120, 61, 31},
    {"narrower and taller", 120, 23, 31, 61},
    {"a row to a block", 7, 1, 300, 9},
    {"quarter", 640, 480, 160, 120},
    {"half, rounded up", 1001, 600, 501, 300},
    {"two to three", 2, 2, 3, 3},
    {"three to two", 3, 3, 2, 2},
};

TEST(SmoothResize, SameBytesAsTheLibraryForChosenSizes)
{
    const std::vector<int32_t> threads = {1, 2, 3, 8};
    for (const SizeCase &c : SIZE_CASES) {
        for (Fill fill : {FILL_NOISE, FILL_EXTREMES, FILL_RAMP}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", fill " << (int)fill);
            Image source = make_picture(c.sw, c.sh, fill, (uint32_t)(c.sw * 31 + c.th + fill));
            expect_library_bytes(source, c.tw, c.th, threads);
            image_free(source.data);
        }
    }
}

// Sizes from 1 to a few hundred, scales from about 1/60 to 8 on either axis.
static int32_t random_size(uint32_t *state, int32_t most)
{
    uint32_t r = next_random(state);
    int32_t size = r % 4 == 0 ? 1 + (int32_t)(r >> 8) % 4 : 1 + (int32_t)(r >> 8) % most;
    return size;
}

TEST(SmoothResize, SameBytesAsTheLibraryForRandomSizes)
{
    uint32_t state = 20240613;
    for (int32_t round = 0; round < 120; round++) {
        int32_t sw = random_size(&state, 240), sh = random_size(&state, 240);
        int32_t tw = random_size(&state, 3 * sw + 8), th = random_size(&state, 3 * sh + 8);
        Fill fill = (Fill)(next_random(&state) % 3);
        int32_t threads = 1 + (int32_t)(next_random(&state) % 6);
        SCOPED_TRACE(::testing::Message() << "round " << round << ", fill " << (int)fill);
        Image source = make_picture(sw, sh, fill, (uint32_t)round);
        expect_library_bytes(source, tw, th, {threads});
        image_free(source.data);
    }
}

// A picture larger than the helpers' share of rows, with more threads than
// there are cores, so bands finish in every order.
TEST(SmoothResize, SameBytesAsTheLibraryWithManyThreads)
{
    Image source = make_picture(1200, 900, FILL_NOISE, 7);
    expect_library_bytes(source, 300, 225, {1, 5, 32});
    expect_library_bytes(source, 599, 451, {16});
    image_free(source.data);
}

TEST(SmoothResize, RefusesImagesWithoutPixels)
{
    Image source = make_picture(8, 8, FILL_NOISE, 1);
    Image target = image_alloc(4, 4);
    Image empty = {};
    EXPECT_FALSE(image_smooth_resize(&empty, &target, resize_pool(), 1));
    EXPECT_FALSE(image_smooth_resize(&source, &empty, resize_pool(), 1));
    image_free(source.data);
    image_free(target.data);
}

// A width whose filter tables no heap block can hold fails cleanly before
// any pixel is read, so the record may claim pixels it does not have.
TEST(SmoothResize, FailsCleanlyWhenMemoryIsRefused)
{
    uint32_t pixel = 0xFF808080u, out[4] = {};
    Image source = {1 << 28, 1, &pixel, INT32_MAX, 0};
    Image target = {4, 1, out, (int32_t)sizeof(out), 0};
    EXPECT_FALSE(image_smooth_resize(&source, &target, resize_pool(), 1));
    EXPECT_FALSE(image_smooth_resize(&source, &target, resize_pool(), 4));
}
