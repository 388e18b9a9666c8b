// The PNG writer against stb_image: every file it writes decodes to the
// picture's own pixels, whatever its shape, alpha or not, on one thread or
// several; an abandoned write leaves nothing.
#include "decode/decode_threads.h"
#include "decode/picture_decoder.h"
#include "decode/png_writer.h"
#include "platform/os_services.h"
#include "render/image.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

// What the picture holds: noise in every byte, flat runs, or both by rows.
enum : uint8_t { FILL_NOISE, FILL_FLAT, FILL_MIXED };

// A case with `alpha_mask` 0 keeps whatever alpha its fill gives: 0x80 in flat pixels, and any
// value in noise.
struct WriterCase {
    const char *name;
    int32_t width, height;
    uint8_t fill;
    uint32_t alpha_mask; // ORed into every pixel: 0xFF000000 makes it opaque
};

static const WriterCase WRITER_CASES[] = {
    {"one pixel", 1, 1, FILL_NOISE, 0xFF000000u},
    {"one translucent pixel", 1, 1, FILL_NOISE, 0},
    {"odd width, alpha", 3, 5, FILL_NOISE, 0},
    {"odd width, opaque", 7, 3, FILL_MIXED, 0xFF000000u},
    {"one column, tall: many bands", 1, 70001, FILL_MIXED, 0},
    {"very wide, one row", 90001, 1, FILL_MIXED, 0xFF000000u},
    {"flat, long matches across blocks", 1023, 517, FILL_FLAT, 0xFF000000u},
    {"noise, stored blocks", 513, 301, FILL_NOISE, 0},
    {"photo-sized rows, mixed", 2049, 383, FILL_MIXED, 0xFF000000u},
};

// The pixels depend on the case alone, so the run without a pool and the run with one write the
// same picture.
static std::vector<uint32_t> fill(const WriterCase &c)
{
    std::vector<uint32_t> pixels((size_t)c.width * (size_t)c.height);
    uint32_t seed = (uint32_t)c.width * 31u + (uint32_t)c.height;
    for (size_t i = 0; i < pixels.size(); i++) {
        // The seed steps for flat pixels too, so the noise at a given index is the same whether or
        // not the pixels before it were flat.
        seed = seed * 1664525u + 1013904223u;
        size_t y = i / (size_t)c.width;
        // In a mixed fill, flat and noisy stretches of 97 pixels alternate, counted through the
        // whole picture and not from each row's start, and swap every three rows. In the 90001 x 1
        // case pixels 0 to 96 are flat and 97 to 193 are noise.
        bool flat = c.fill == FILL_FLAT || (c.fill == FILL_MIXED && (y / 3 + i / 97) % 2 == 0);
        // Row 3 of a flat fill is 0x8033669C, or 0xFF33669C under the opaque mask. Adding at most
        // 4 to 0x99 never carries out of the lowest byte.
        pixels[i] = (flat ? 0x80336699u + (uint32_t)(y % 5) : seed) | c.alpha_mask;
    }
    return pixels;
}

// The image borrows the vector's memory, so the vector must outlive it and `image_free` must not
// be called on it.
static Image image_of(std::vector<uint32_t> &pixels, int32_t w, int32_t h)
{
    Image image = {};
    image.width = w;
    image.height = h;
    image.data = pixels.data();
    return image;
}

TEST(PngWriter, EveryShapeDecodesByStbImageToItsOwnPixels)
{
    // The cast gives both list entries one type, without which the loop's list would not compile.
    for (RowBandPool *pool : {(RowBandPool *)nullptr, encode_band_pool()})
        for (const WriterCase &c : WRITER_CASES) {
            std::vector<uint32_t> pixels = fill(c);
            Image image = image_of(pixels, c.width, c.height);
            String png = {0, nullptr};
            ASSERT_TRUE(png_write(&image, pool, &png, nullptr)) << c.name;
            Image decoded = {};
            // Blue first is the order of the 0xAARRGGBB values in `pixels`, which lets the
            // comparison below work on raw bytes.
            bool read = decode_picture_by_stb((const uint8_t *)png.data, png.length, &decoded, true);
            // Freed before the assertion, which leaves the test at once when it fails.
            os_free(png.data);
            ASSERT_TRUE(read) << c.name;
            ASSERT_EQ(decoded.width, c.width) << c.name;
            ASSERT_EQ(decoded.height, c.height) << c.name;
            EXPECT_EQ(memcmp(decoded.data, pixels.data(), pixels.size() * 4), 0) << c.name << (pool ? ", bands" : "");
            image_free(decoded.data);
        }
}

TEST(PngWriter, AnOpaquePictureIsWrittenAsRgbAndAnyOtherAsRgba)
{
    for (uint32_t mask : {0xFF000000u, 0u}) {
        WriterCase c = {"", 5, 4, FILL_NOISE, mask};
        std::vector<uint32_t> pixels = fill(c);
        pixels[7] |= mask; // one pixel at least keeps alpha below 255 in the second
        Image image = image_of(pixels, 5, 4);
        String png = {0, nullptr};
        ASSERT_TRUE(png_write(&image, nullptr, &png, nullptr));
        // Offset 25 is 8 signature bytes, 4 of chunk length, 4 of chunk type, 4 each of width and
        // height, and 1 of bit depth.
        EXPECT_EQ((uint8_t)png.data[25], mask ? 2 : 6) << "the IHDR's colour type";
        os_free(png.data);
    }
}

TEST(PngWriter, AnAbandonedOrEmptyWriteGivesNothing)
{
    WriterCase c = {"", 1500, 1500, FILL_NOISE, 0};
    std::vector<uint32_t> pixels = fill(c);
    Image image = image_of(pixels, 1500, 1500);
    // Set before the write begins, so the outcome does not hang on timing.
    std::atomic<bool> abandon(true);
    String png = {0, nullptr};
    EXPECT_FALSE(png_write(&image, encode_band_pool(), &png, &abandon));
    EXPECT_EQ(png.data, nullptr);
    Image empty = {};
    EXPECT_FALSE(png_write(&empty, nullptr, &png, nullptr));
    EXPECT_FALSE(png_write(nullptr, nullptr, &png, nullptr));
    EXPECT_EQ(png.data, nullptr);
}
