// Clipboard bitmaps made into BMP files: each kind of DIB a program may put
// there must decode to its pixels, and no block, however damaged, may lead
// the conversion outside it.
#include "decode/picture_decoder.h"
#include "platform/os_services_internal.h"
#include "render/image.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

// The picture every DIB below encodes: 3 x 2, so 24-bit rows need padding.
static const int32_t PICTURE_WIDTH = 3, PICTURE_HEIGHT = 2;
static const uint32_t PICTURE[PICTURE_HEIGHT][PICTURE_WIDTH] = { // 0xAARRGGBB, top row first
    {0xFFFF0000, 0x8000FF00, 0x000000FF},
    {0xFFFFFFFF, 0xFF808080, 0xFF102030},
};

enum DibKind : uint8_t {
    DIB_RGB24,        // BI_RGB, 3 bytes a pixel
    DIB_RGB32,        // BI_RGB, 4 bytes a pixel, the fourth byte 0 as programs leave it
    DIB_MASKS32,      // BI_BITFIELDS, 40-byte header, red in the low byte
    DIB_V5_ALPHA32,   // BI_BITFIELDS, 124-byte header holding masks with alpha
    DIB_PALETTE8,     // 8 bits a pixel through a colour table
};

struct DibCase {
    const char *name;
    DibKind kind;
    bool top_down;       // negative height
    bool image_size_set; // the image-size field filled in rather than left 0
    uint32_t colours;    // the colour-count field
    uint32_t pixel_offset;
};

static void put16(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

static void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

static uint32_t get32(const char *bytes)
{
    const uint8_t *b = (const uint8_t *)bytes;
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

static uint32_t bits_of(DibKind kind)
{
    return kind == DIB_RGB24 ? 24 : kind == DIB_PALETTE8 ? 8 : 32;
}

// Red, green and blue in the low, middle and high bytes: the reverse of the
// default order, so masks read from the wrong place cannot pass.
static uint32_t mask_pixel(uint32_t argb)
{
    return (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16;
}

static void put_pixel(std::vector<uint8_t> &b, size_t at, DibKind kind, int32_t x, int32_t y)
{
    uint32_t argb = PICTURE[y][x];
    if (kind == DIB_PALETTE8)
        b[at] = (uint8_t)(y * PICTURE_WIDTH + x);
    else if (kind == DIB_MASKS32)
        put32(b, at, mask_pixel(argb));
    else if (kind == DIB_V5_ALPHA32)
        put32(b, at, argb);
    else if (kind == DIB_RGB32)
        put32(b, at, argb & 0xFFFFFF);
    else {
        b[at] = (uint8_t)argb;
        put16(b, at + 1, argb >> 8);
    }
}

static std::vector<uint8_t> make_dib(const DibCase &c)
{
    uint32_t header = c.kind == DIB_V5_ALPHA32 ? 124 : 40;
    uint32_t bits = bits_of(c.kind);
    uint32_t masks = c.kind == DIB_MASKS32 ? 12 : 0;
    uint32_t table = c.kind == DIB_PALETTE8 ? 4 * (c.colours ? c.colours : 256) : 0;
    uint32_t stride = (PICTURE_WIDTH * bits / 8 + 3) & ~3u;
    uint32_t pixels = stride * PICTURE_HEIGHT;
    std::vector<uint8_t> b(header + masks + table + pixels, 0);
    put32(b, 0, header);
    put32(b, 4, PICTURE_WIDTH);
    put32(b, 8, (uint32_t)(c.top_down ? -PICTURE_HEIGHT : PICTURE_HEIGHT));
    put16(b, 12, 1);
    put16(b, 14, bits);
    put32(b, 16, c.kind == DIB_MASKS32 || c.kind == DIB_V5_ALPHA32 ? 3 : 0);
    put32(b, 20, c.image_size_set ? pixels : 0);
    put32(b, 32, c.colours);
    if (c.kind == DIB_MASKS32) {
        put32(b, 40, 0x000000FF);
        put32(b, 44, 0x0000FF00);
        put32(b, 48, 0x00FF0000);
    }
    if (c.kind == DIB_V5_ALPHA32) {
        put32(b, 40, 0x00FF0000);
        put32(b, 44, 0x0000FF00);
        put32(b, 48, 0x000000FF);
        put32(b, 52, 0xFF000000);
    }
    for (int32_t i = 0; c.kind == DIB_PALETTE8 && i < PICTURE_WIDTH * PICTURE_HEIGHT; i++)
        put32(b, header + 4 * i, PICTURE[i / PICTURE_WIDTH][i % PICTURE_WIDTH] & 0xFFFFFF);
    uint32_t first_row = header + masks + table;
    for (int32_t row = 0; row < PICTURE_HEIGHT; row++) {
        int32_t y = c.top_down ? row : PICTURE_HEIGHT - 1 - row;
        for (int32_t x = 0; x < PICTURE_WIDTH; x++)
            put_pixel(b, first_row + row * stride + x * bits / 8, c.kind, x, y);
    }
    return b;
}

// What the decoder should give for a pixel: alpha survives only where the
// header declares an alpha mask.
static uint32_t expected_pixel(DibKind kind, int32_t x, int32_t y)
{
    uint32_t argb = PICTURE[y][x];
    return kind == DIB_V5_ALPHA32 ? argb : argb | 0xFF000000;
}

TEST(BitmapFile, EveryKindOfDibDecodesToItsPixels)
{
    static const DibCase cases[] = {
        {"24-bit bottom-up", DIB_RGB24, false, false, 0, 54},
        {"24-bit top-down, image size set", DIB_RGB24, true, true, 0, 54},
        {"32-bit with empty alpha", DIB_RGB32, false, false, 0, 54},
        {"32-bit top-down", DIB_RGB32, true, true, 0, 54},
        {"32-bit masks after a 40-byte header", DIB_MASKS32, false, false, 0, 66},
        {"32-bit masks, top-down, image size set", DIB_MASKS32, true, true, 0, 66},
        {"32-bit masks inside a V5 header", DIB_V5_ALPHA32, false, true, 0, 138},
        {"8-bit, full colour table", DIB_PALETTE8, false, false, 0, 14 + 40 + 1024},
        {"8-bit, six colours, top-down", DIB_PALETTE8, true, true, 6, 14 + 40 + 24},
    };
    for (const DibCase &c : cases) {
        std::vector<uint8_t> dib = make_dib(c);
        String file = {-1, nullptr};
        ASSERT_EQ(os_bmp_from_dib(dib.data(), dib.size(), &file), 0) << c.name;
        ASSERT_EQ(file.length, (int64_t)dib.size() + 14) << c.name;
        EXPECT_EQ(std::string(file.data, 2), "BM") << c.name;
        EXPECT_EQ(get32(file.data + 2), dib.size() + 14) << c.name;
        EXPECT_EQ(get32(file.data + 6), 0u) << c.name;
        EXPECT_EQ(get32(file.data + 10), c.pixel_offset) << c.name;
        EXPECT_EQ(memcmp(file.data + 14, dib.data(), dib.size()), 0) << c.name;
        EXPECT_EQ(file.data[file.length], 0) << c.name << ": the zero byte after the file";

        int width = 0, height = 0, channels = 0;
        stbi_uc *rgba = stbi_load_from_memory((const stbi_uc *)file.data, (int)file.length, &width, &height,
                                              &channels, 4);
        os_free(file.data);
        ASSERT_NE(rgba, nullptr) << c.name << ": " << stbi_failure_reason();
        ASSERT_EQ(width, PICTURE_WIDTH) << c.name;
        ASSERT_EQ(height, PICTURE_HEIGHT) << c.name;
        for (int32_t y = 0; y < PICTURE_HEIGHT; y++)
            for (int32_t x = 0; x < PICTURE_WIDTH; x++) {
                const stbi_uc *p = rgba + 4 * (y * PICTURE_WIDTH + x);
                uint32_t got = (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
                EXPECT_EQ(got, expected_pixel(c.kind, x, y)) << c.name << " at " << x << "," << y;
            }
        stbi_image_free(rgba);
    }
}

// An exact-size copy, so the sanitizer catches a read one byte past the block.
static std::unique_ptr<uint8_t[]> exact_copy(const std::vector<uint8_t> &bytes)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty())
        memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

TEST(BitmapFile, BlocksWhoseHeaderDoesNotFitAreRefused)
{
    DibCase rgb = {"", DIB_RGB24, false, false, 0, 54};
    DibCase palette = {"", DIB_PALETTE8, false, false, 6, 0};
    DibCase masks = {"", DIB_MASKS32, false, false, 0, 0};
    struct Case {
        const char *name;
        std::vector<uint8_t> block;
        size_t offset;   // where `value` goes, when `value_size` is not 0
        size_t value_size;
        uint32_t value;
    };
    std::vector<uint8_t> header_only = make_dib(rgb), masks_cut = make_dib(masks);
    header_only.resize(40);
    masks_cut.resize(44);
    const Case cases[] = {
        {"empty block", {}, 0, 0, 0},
        {"one byte", {40}, 0, 0, 0},
        {"a header and nothing else", header_only, 0, 0, 0},
        {"header size 0", make_dib(rgb), 0, 4, 0},
        {"a 12-byte core header", make_dib(rgb), 0, 4, 12},
        {"header size 39", make_dib(rgb), 0, 4, 39},
        {"header size one past the block", make_dib(rgb), 0, 4, (uint32_t)make_dib(rgb).size() + 1},
        {"header size 0xFFFFFFFF", make_dib(rgb), 0, 4, 0xFFFFFFFF},
        {"colour count 0xFFFFFFFF", make_dib(rgb), 32, 4, 0xFFFFFFFF},
        {"colour count 0x40000000", make_dib(rgb), 32, 4, 0x40000000},
        {"8-bit, a full table that is not there", make_dib(rgb), 14, 2, 8},
        {"16 colours where the block holds 6", make_dib(palette), 32, 4, 16},
        {"masks cut off by the block's end", masks_cut, 0, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = c.block;
        for (size_t i = 0; i < c.value_size; i++)
            bytes[c.offset + i] = (uint8_t)(c.value >> (8 * i));
        std::unique_ptr<uint8_t[]> block = exact_copy(bytes);
        String untouched = {-7, (char *)&untouched};
        String out = untouched;
        EXPECT_EQ(os_bmp_from_dib(block.get(), bytes.size(), &out), 1) << c.name;
        EXPECT_EQ(out.length, untouched.length) << c.name;
        EXPECT_EQ(out.data, untouched.data) << c.name;
    }
    String out = {0, nullptr};
    EXPECT_EQ(os_bmp_from_dib(nullptr, 100, &out), 1) << "no block";
}

// A size beyond what a BMP file header can count is refused before any byte
// past the header is looked at.
TEST(BitmapFile, BlocksTooLargeForAFileSizeAreRefused)
{
    std::vector<uint8_t> dib = make_dib({"", DIB_RGB24, false, false, 0, 54});
    std::unique_ptr<uint8_t[]> block = exact_copy(dib);
    static const uint64_t sizes[] = {0xFFFFFFFFull - 14, 0xFFFFFFFFull, 0x100000000ull, ~0ull};
    for (uint64_t size : sizes) {
        String out = {0, nullptr};
        EXPECT_EQ(os_bmp_from_dib(block.get(), size, &out), 1) << size;
        EXPECT_EQ(out.data, nullptr) << size;
    }
}

// Random headers over random sizes: whatever is accepted has its pixels
// inside the file, and nothing reads outside the block (the sanitizer's part).
TEST(BitmapFile, RandomBlocksStayInsideThemselves)
{
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int accepted = 0;
    for (int round = 0; round < 4000; round++) {
        std::vector<uint8_t> bytes(next() % 1200);
        for (uint8_t &b : bytes)
            b = (uint8_t)next();
        static const uint32_t header_sizes[] = {40, 56, 108, 124};
        if (bytes.size() >= 36 && round % 2 == 0) {
            put32(bytes, 0, header_sizes[next() % 4]);
            put16(bytes, 14, next() % 33);
            put32(bytes, 16, next() % 8);
            put32(bytes, 32, round % 4 == 0 ? next() % 300 : 0);
        }
        std::unique_ptr<uint8_t[]> block = exact_copy(bytes);
        String out = {0, nullptr};
        if (os_bmp_from_dib(block.get(), bytes.size(), &out) != 0)
            continue;
        accepted++;
        ASSERT_EQ(out.length, (int64_t)bytes.size() + 14);
        EXPECT_LE(get32(out.data + 10), (uint64_t)out.length);
        EXPECT_GE(get32(out.data + 10), 14u + get32(out.data + 14));
        os_free(out.data);
    }
    EXPECT_GT(accepted, 100) << "the sweep should reach the accepting path too";
}

// ------------------------------------------------- a picture as a DIB block

// The block written for a copy, made into a file as a paste makes it and
// read by the viewer's decoder: the picture, pixel for pixel, alpha kept.
TEST(BitmapFile, APictureWrittenAsDibV5ReadsBackAsItsPixels)
{
    struct Case {
        const char *name;
        int32_t width, height;
        std::vector<uint32_t> pixels; // top row first
    };
    const Case cases[] = {
        {"one pixel", 1, 1, {0x80102030}},
        {"alpha 0 and partial alpha, 3 x 2", 3, 2,
         {0x00FF8040, 0x80FF0000, 0x01000001, 0xFE7F7F7F, 0x00000000, 0xFFFFFFFF}},
        {"one column", 1, 4, {0xFF000000, 0x40FF0000, 0x8000FF00, 0xC00000FF}},
        {"one row", 5, 1, {0xFF010203, 0x00040506, 0x7F070809, 0x800A0B0C, 0xFF0D0E0F}},
    };
    for (const Case &c : cases) {
        Image image = {c.width, c.height, (uint32_t *)c.pixels.data(), 0, 0};
        uint64_t size = os_dibv5_size(&image);
        ASSERT_EQ(size, 124u + 4u * c.pixels.size()) << c.name;
        std::vector<uint8_t> block((size_t)size, 0xEE);
        os_write_dibv5(&image, block.data());
        EXPECT_EQ(get32((const char *)&block[0]), 124u) << c.name;
        EXPECT_EQ(get32((const char *)&block[8]), (uint32_t)c.height) << c.name << ": bottom-up";
        EXPECT_EQ(block[14], 32) << c.name;
        EXPECT_EQ(get32((const char *)&block[16]), 3u) << c.name << ": BI_BITFIELDS";
        EXPECT_EQ(get32((const char *)&block[52]), 0xFF000000u) << c.name << ": the alpha mask";
        // The last row of the picture comes first.
        EXPECT_EQ(get32((const char *)&block[124]), c.pixels[(size_t)(c.height - 1) * c.width]) << c.name;

        String file = {-1, nullptr};
        ASSERT_EQ(os_bmp_from_dib(block.data(), block.size(), &file), 0) << c.name;
        Image read = {};
        bool decoded = decode_picture((const uint8_t *)file.data, file.length, &read);
        os_free(file.data);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(read.width, c.width) << c.name;
        EXPECT_EQ(read.height, c.height) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(read.data, read.data + (size_t)read.width * read.height), c.pixels)
            << c.name;
        image_free(read.data);
    }
}

TEST(BitmapFile, NoDibV5BlockForAnEmptyPictureOrOneBeyond32Bits)
{
    static uint32_t one = 0;
    const Image images[] = {
        {0, 1, &one, 4, 0},
        {1, -1, &one, 4, 0},
        {1, 1, nullptr, 0, 0},
        {32768, 32768, &one, 4, 0}, // 4 GiB of pixels
        {32767, 32769, &one, 4, 0}, // 4 GiB less 4 bytes of pixels: no room for the header
    };
    for (const Image &image : images)
        EXPECT_EQ(os_dibv5_size(&image), 0u) << image.width << " x " << image.height;
    EXPECT_EQ(os_dibv5_size(nullptr), 0u);
}
