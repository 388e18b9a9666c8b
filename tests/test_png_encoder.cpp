// Pictures encoded as PNG for copying out: what the program's own decoder
// makes of the file must be the picture, pixel for pixel, alpha and the
// colour under full transparency included; and an encode that runs out of
// memory must fail cleanly, leaving nothing behind.
#include "decode/picture_decoder.h"
#include "platform/os_services_internal.h"
#include "render/image.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

struct Picture {
    const char *name;
    int32_t width, height;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, top row first
};

// Pixels that differ from their neighbours in every byte, so that no filter
// or match of the encoder can hide a byte put in the wrong place.
static std::vector<uint32_t> noise(int32_t count, uint32_t seed)
{
    std::vector<uint32_t> pixels((size_t)count);
    for (uint32_t &p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        p = seed;
    }
    return pixels;
}

static std::vector<Picture> pictures(void)
{
    return {
        {"one opaque pixel", 1, 1, {0xFF102030}},
        {"alpha 0 and partial alpha, colour kept under both", 3, 2,
         {0x00FF8040, 0x80FF0000, 0x01000001, 0xFE7F7F7F, 0x00000000, 0xFFFFFFFF}},
        {"a wholly transparent picture", 2, 2, {0x00123456, 0x00000000, 0x00FFFFFF, 0x00ABCDEF}},
        {"one column", 1, 5, {0xFF000000, 0x40FF0000, 0x8000FF00, 0xC00000FF, 0xFFFFFFFF}},
        {"noise, 61 x 37", 61, 37, noise(61 * 37, 7)},
        {"one colour, 300 x 3: long matches", 300, 3, std::vector<uint32_t>(900, 0x80112233)},
    };
}

static Image image_of(const Picture &p)
{
    Image image = {};
    image.width = p.width;
    image.height = p.height;
    image.data = (uint32_t *)p.pixels.data();
    return image;
}

// The file through the viewer's decoder, as 0xAARRGGBB values; empty when
// it is refused.
static std::vector<uint32_t> decoded(const String &png, int32_t *width, int32_t *height)
{
    Image image = {};
    if (!decode_picture((const uint8_t *)png.data, png.length, &image))
        return {};
    *width = image.width;
    *height = image.height;
    std::vector<uint32_t> pixels(image.data, image.data + (size_t)image.width * image.height);
    image_free(image.data);
    return pixels;
}

TEST(PngEncoder, EveryPictureDecodesToItsOwnPixels)
{
    for (const Picture &p : pictures()) {
        Image image = image_of(p);
        String png = {-1, nullptr};
        ASSERT_TRUE(os_encode_png(&image, &png)) << p.name;
        ASSERT_GT(png.length, 8) << p.name;
        EXPECT_EQ(std::string(png.data, 8), "\x89PNG\r\n\x1A\n") << p.name;
        EXPECT_EQ(png.data[png.length], 0) << p.name << ": the zero byte after the file";
        int32_t width = 0, height = 0;
        std::vector<uint32_t> pixels = decoded(png, &width, &height);
        os_free(png.data);
        EXPECT_EQ(width, p.width) << p.name;
        EXPECT_EQ(height, p.height) << p.name;
        EXPECT_EQ(pixels, p.pixels) << p.name;
    }
}

TEST(PngEncoder, PicturesWithoutPixelsOrBeyondTheEncoderAreRefused)
{
    static uint32_t one = 0xFF000000;
    // Never read: the size alone refuses them.
    const Image refused[] = {
        {0, 1, &one, 4, 0},
        {1, 0, &one, 4, 0},
        {-1, 1, &one, 4, 0},
        {1, 1, nullptr, 0, 0},
        {16384, 8193, &one, 4, 0}, // 512 MiB and 72 KiB of filtered rows
        {1, 1 << 30, &one, 4, 0},
    };
    for (const Image &image : refused) {
        char sentinel = 0;
        String png = {-5, &sentinel};
        EXPECT_FALSE(os_encode_png(&image, &png)) << image.width << " x " << image.height;
        EXPECT_EQ(png.length, -5);
        EXPECT_EQ(png.data, &sentinel);
    }
    EXPECT_FALSE(os_encode_png(nullptr, nullptr));
}

// The encoder grows its buffers without checking that it got them: every
// limit on its memory must end in a refusal or in the whole file, never in
// a write past a block (the sanitizer watches) or a block left behind.
TEST(PngEncoder, RunningOutOfMemoryAnywhereFailsCleanly)
{
    Picture p = {"noise, 128 x 128", 128, 128, noise(128 * 128, 11)};
    Image image = image_of(p);
    int refusals = 0, successes = 0;
    for (uint64_t budget = 0; budget <= ((uint64_t)1 << 26); budget = budget ? budget * 2 : 1024) {
        char sentinel = 0;
        String png = {-5, &sentinel};
        if (!os_encode_png_within(&image, &png, budget)) {
            refusals++;
            EXPECT_EQ(png.length, -5) << budget;
            EXPECT_EQ(png.data, &sentinel) << budget;
            continue;
        }
        successes++;
        int32_t width = 0, height = 0;
        EXPECT_EQ(decoded(png, &width, &height), p.pixels) << budget;
        os_free(png.data);
    }
    EXPECT_GT(refusals, 3);
    EXPECT_GT(successes, 0) << "the largest budget is enough";
}
