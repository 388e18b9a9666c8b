// Pixel buffers, the alpha scan, lines, blending and the rectangle copy in
// colour and in grey, checked through the pixels they leave behind.
#include "render/image.h"
#include "render/image_internal.h"

#include "grey_model.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

// Runs the image functions on small buffers and compares the pixels, sizes and flags they leave
// with tables or with slower models written here. Lines are checked as sets of changed points, the
// rectangle copy first by tables and then by random rounds against reference_copy, and the grey
// copy against the same reference fed with a source greyed beforehand. Image is a plain record
// that does not free its pixels, so each test calls image_free on the buffers it allocates. Tests
// that use changed need a canvas filled with BACKGROUND and a drawing colour that differs from it.
typedef std::set<std::pair<int, int>> Points;

// Marks a pixel as untouched for changed, so lines looked for that way are drawn in green or
// white.
static const uint32_t BACKGROUND = 0xFF0000FF;

// A canvas filled with one colour; freed by the caller.
static Image canvas_of(int32_t w, int32_t h, uint32_t colour = BACKGROUND)
{
    // The record is returned by value and the copy points to the same pixels, so just one
    // image_free is due for it.
    Image image = image_alloc(w, h);
    for (int32_t i = 0; i < w * h; i++)
        image.data[i] = colour;
    return image;
}

// Every pixel that no longer holds the background.
static Points changed(const Image &image)
{
    // A set ignores the order of drawing and repeated writes, so a line and its reverse can be
    // compared with the same list of points.
    Points points;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            if (image.data[y * image.width + x] != BACKGROUND)
                points.insert({x, y});
    return points;
}

// ------------------------------------------------------------ pixel buffers

TEST(ImageAlloc, CapacityIsTheNextPowerOfTwo)
{
    // capacity is the byte size rounded up to a power of two; stored is the size kept with the
    // buffer, which is at least 8. For 640 x 480, 1228800 bytes round up to 2097152, which is 2 <<
    // 20.
    struct Case { int32_t w, h, capacity; uint32_t stored; };
    static const Case cases[] = {
        {1, 1, 4, 8},   // 4 bytes: an 8-byte buffer, capacity 4
        {2, 2, 16, 16}, //
        {3, 3, 64, 64}, // 36 bytes
        {2, 1, 8, 8},   // 8 is already a power of two
        {0, 0, 1, 8},   // empty: p = 1
        {0, 7, 1, 8},
        {640, 480, 2 << 20, 2 << 20},
    };
    for (const Case &c : cases) {
        Image image = image_alloc(c.w, c.h);
        // An empty image gets a real buffer too, so a null pointer means refusal and not zero
        // size. The check stops the test here, because image_stored_size below needs a valid pixel
        // pointer.
        ASSERT_NE(image.data, nullptr) << c.w << "x" << c.h;
        EXPECT_EQ(image.width, c.w);
        EXPECT_EQ(image.height, c.h);
        EXPECT_EQ(image.capacity, c.capacity) << c.w << "x" << c.h;
        EXPECT_EQ(image_stored_size(image.data), c.stored) << c.w << "x" << c.h;
        // The rounded form aligns its pixels to 8 bytes; the exact form promises 4.
        EXPECT_EQ((uintptr_t)image.data % 8, 0u);
        EXPECT_EQ(image.flags, 0);
        image_free(image.data);
    }
}

TEST(ImageAlloc, RefusesWhatTheSizesCannotHold)
{
    struct Case { int32_t w, h; };
    // The limit of 2^28 pixels is 16384 x 16384. Each side has to be tested for its sign, since -4
    // * -4 gives a harmless-looking 16, and the product has to be formed in more than 32 bits,
    // since 4 * 65536 * 65536 is 2^34.
    static const Case cases[] = {
        {-1, 1}, {1, -1}, {-4, -4},  // negative sizes, even when their product is positive
        {16385, 16384},              // one row over 2^28 pixels
        {65536, 65536},              // 4 * w * h wraps to 0 in 32 bits
        {2147483647, 2147483647},
    };
    for (const Case &c : cases) {
        Image image = image_alloc(c.w, c.h);
        EXPECT_EQ(image.data, nullptr) << c.w << "x" << c.h;
        // A refusal returns an empty record and not the sizes asked for, so code that loops over
        // width and height does nothing with it.
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
        EXPECT_EQ(image.capacity, 0);
        EXPECT_FALSE(image_has_pixels(&image));
    }
}

TEST(ImageAllocExact, ReplacesTheBufferAndKeepsTheFlags)
{
    Image image = image_alloc(4, 4);
    // Set by hand to show that the flags outlive the new buffer, unlike image_alloc, which starts
    // a record with flags 0.
    image.flags = IMAGE_FLAG_TRANSPARENT;
    // The record now points to other pixels, so a pointer taken from image.data before this call
    // must not be used after it.
    image_alloc_exact(&image, 3, 5);
    ASSERT_NE(image.data, nullptr);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 5);
    // 3 * 5 * 4 = 60 bytes with no rounding; image_alloc would have made this 64.
    EXPECT_EQ(image.capacity, 60);
    EXPECT_EQ(image_stored_size(image.data), 60u);
    EXPECT_EQ((uintptr_t)image.data % 4, 0u);
    EXPECT_EQ(image.flags, IMAGE_FLAG_TRANSPARENT);
    // The whole buffer is usable (the sanitizer build checks the bounds).
    for (int i = 0; i < 15; i++)
        image.data[i] = 0xFF000000u + (uint32_t)i;
    // The same release serves both forms of buffer, as it works out the start of the block from
    // the pixel pointer.
    image_free(image.data);
}

TEST(ImageAllocExact, RefusalLeavesTheRecordAsItWas)
{
    Image image = image_alloc(2, 2);
    image.data[3] = 0x12345678;
    // A shallow copy: it shares the pixel buffer with image, so it is there for comparing and must
    // not be freed as well.
    Image before = image;
    static const int32_t sizes[][2] = {{-1, 5}, {5, -1}, {16385, 16384}, {65536, 65536}};
    for (const auto &s : sizes) {
        image_alloc_exact(&image, s[0], s[1]);
        // Compares pointer, sizes, capacity and flags in one go. The new size therefore has to be
        // checked before the record or its old buffer is touched.
        EXPECT_EQ(memcmp(&image, &before, sizeof(Image)), 0) << s[0] << "x" << s[1];
    }
    EXPECT_EQ(image.data[3], 0x12345678u) << "the old buffer is still live";
    // A null record is accepted and ignored.
    image_alloc_exact(nullptr, 2, 2);
    image_free(image.data);
}

// The release finds the block start from the pixel pointer alone, for every
// alignment a heap could hand out. The blocks here are our own, placed at
// each offset of an aligned buffer.
TEST(ImageFree, FindsTheBlockStartForEveryMisalignment)
{
    // The alignment makes offsets in memory equal to address remainders. 80 bytes are just enough:
    // the pixels start at offset 16 at the latest, and 16 + 64 = 80.
    alignas(16) uint8_t memory[64 + 16];
    for (int offset = 0; offset < 8; offset++) {
        // Refills the buffer for each offset so that marks left by the previous round cannot be
        // mistaken for those of this one. 0xEE is not zero, so a zero found in front of the data
        // was written by the carving.
        memset(memory, 0xEE, sizeof(memory));
        uint8_t *block = memory + offset;
        uint32_t *data = image_carve_rounded(block, 64);
        // The pixels start at the first multiple of 8 that is at least 5 bytes into the block. A
        // block at offset 3 puts them at 8, the smallest gap of 5; one at offset 4 needs at least
        // 9 and goes to 16, the largest gap of 12.
        ptrdiff_t gap = (uint8_t *)data - block;
        EXPECT_EQ((uintptr_t)data % 8, 0u) << offset;
        EXPECT_GE(gap, 5) << offset;
        EXPECT_LE(gap, 12) << offset;
        EXPECT_EQ(image_stored_size(data), 64u);
        // The byte 5 before the pixels is zero exactly when it is the first byte of the block, as
        // for offset 3. For the other offsets it must hold something else.
        EXPECT_EQ(((uint8_t *)data)[-5] == 0, gap == 5) << "pattern byte 5 before data, offset " << offset;
        EXPECT_EQ(image_block_start(data), (void *)block) << "rounded form, offset " << offset;
    }
    for (int offset = 0; offset < 8; offset++) {
        memset(memory, 0xEE, sizeof(memory));
        uint8_t *block = memory + offset;
        // Here multiples of 4 are enough, so the gap is 5 to 8: a block at offset 3 has its pixels
        // at 8, one at offset 4 at 12. The size of 36 is no power of two, and it is stored
        // unrounded.
        uint32_t *data = image_carve_exact(block, 36);
        ptrdiff_t gap = (uint8_t *)data - block;
        EXPECT_EQ((uintptr_t)data % 4, 0u) << offset;
        EXPECT_GE(gap, 5) << offset;
        EXPECT_LE(gap, 8) << offset;
        EXPECT_EQ(image_stored_size(data), 36u);
        // The same function has to find the start for both forms, given nothing but the pixel
        // pointer.
        EXPECT_EQ(image_block_start(data), (void *)block) << "exact form, offset " << offset;
    }
}

TEST(ImageFree, IgnoresNull)
{
    // Passes if it returns, so callers may free the data of a refused image without a test.
    image_free(nullptr);
}

TEST(ImageScanAlpha, FlagsFollowTheAlphaChannel)
{
    struct Case { const char *what; uint32_t pixels[4]; uint8_t flags; };
    // Alpha 0 sets the transparent flag alone; an alpha from 1 to 254 sets both flags, even with
    // no hole in the image. The colour bytes under a hole do not matter. The soft pixel is placed
    // first and last so that a scan that skips or stops short of an end fails.
    static const Case cases[] = {
        {"opaque", {0xFF000000, 0xFFFFFFFF, 0xFF123456, 0xFF000000}, 0},
        {"one hole", {0xFF000000, 0x00FFFFFF, 0xFF123456, 0xFF000000}, IMAGE_FLAG_TRANSPARENT},
        {"hole, then soft", {0x00000000, 0xFF000000, 0x80000000, 0xFF000000},
         IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT},
        {"soft first", {0x01000000, 0xFF000000, 0xFF000000, 0xFF000000},
         IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT},
        {"soft last", {0xFF000000, 0xFF000000, 0xFF000000, 0xFE000000},
         IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT},
    };
    for (const Case &c : cases) {
        Image image = image_alloc(2, 2);
        memcpy(image.data, c.pixels, sizeof(c.pixels));
        image_scan_alpha(&image);
        EXPECT_EQ(image.flags, c.flags) << c.what;
        image_free(image.data);
    }
    // No pixels means no flags, and the scan must not read the buffer that an empty image still
    // has.
    Image empty = image_alloc(0, 0);
    image_scan_alpha(&empty);
    EXPECT_EQ(empty.flags, 0);
    image_free(empty.data);
    image_scan_alpha(nullptr);
}

// -------------------------------------------------------------------- lines

TEST(DrawLine, StraightLinesAreHalfOpenSpans)
{
    // The end with the smaller coordinate is drawn and the larger one is not, whichever is given
    // first, so 6 to 2 and 2 to 6 both cover 2 to 5 and a point covers nothing. The extreme ends
    // make the span longer than an int can hold, so it has to be clipped before its length is
    // used.
    struct Case { const char *what; int x0, y0, x1, y1; Points points; };
    const Case cases[] = {
        {"vertical, larger end not drawn", 5, 2, 5, 6, {{5, 2}, {5, 3}, {5, 4}, {5, 5}}},
        {"vertical, reversed", 5, 6, 5, 2, {{5, 2}, {5, 3}, {5, 4}, {5, 5}}},
        {"horizontal, reversed", 6, 2, 2, 2, {{2, 2}, {3, 2}, {4, 2}, {5, 2}}},
        {"a point", 3, 3, 3, 3, {}},
        {"vertical at x = width", 10, 0, 10, 8, {}},
        {"horizontal at y = -1", 0, -1, 10, -1, {}},
        {"horizontal clipped both sides", -5, 7, 2000000000, 7,
         {{0, 7}, {1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}, {8, 7}, {9, 7}}},
        {"vertical clipped both sides", 0, -2147483647 - 1, 0, 2147483647,
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}}},
    };
    for (const Case &c : cases) {
        Image canvas = canvas_of(10, 8);
        draw_line(&canvas, c.x0, c.y0, c.x1, c.y1, 0xFF00FF00);
        EXPECT_EQ(changed(canvas), c.points) << c.what;
        image_free(canvas.data);
    }
}

TEST(DrawLine, SlantedLinesWalkBresenhamWithBothEnds)
{
    // Unlike straight lines, slanted ones include both ends. When the line passes midway between
    // two rows, the pixel stays on the side of the start: from (0, 0), x = 1 lies at 0.5 and takes
    // row 0; from (4, 2), the same column takes row 1.
    struct Case { const char *what; int x0, y0, x1, y1; Points points; };
    const Case cases[] = {
        {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {"shallow, reversed: ties fall the other way", 4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
        {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {"diagonal up", 0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {"start off the canvas, far end on it", -2, -1, 2, 1, {{0, 0}, {1, 0}, {2, 1}}},
        {"leaves the canvas", 8, 6, 12, 8, {{8, 6}, {9, 6}}},
        {"huge far end", 0, 0, 2000000000, 1000000000,
         {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 4}}},
        {"entirely beside the canvas", -2147483647 - 1, 3, -5, 2147483647, {}},
    };
    for (const Case &c : cases) {
        // The canvas is 10 x 8, so in the huge case the walk leaves it after x = 9. Doubling the
        // distance of 2000000000, as the usual Bresenham error term does, would not fit in 32
        // bits.
        Image canvas = canvas_of(10, 8);
        draw_line(&canvas, c.x0, c.y0, c.x1, c.y1, 0xFF00FF00);
        EXPECT_EQ(changed(canvas), c.points) << c.what;
        image_free(canvas.data);
    }
}

TEST(DrawLine, WritesTheColourAsIs)
{
    Image canvas = canvas_of(4, 1, 0xFFFFFFFF);
    // The colour has alpha 0 and is written all the same: draw_line looks at no alpha, while
    // draw_line_blend with such a colour leaves an opaque canvas alone. The end 4 is not drawn, so
    // the span covers exactly the four pixels.
    draw_line(&canvas, 0, 0, 4, 0, 0x00123456);
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(canvas.data[x], 0x00123456u);
    image_free(canvas.data);
}

TEST(DrawLineBlend, ColourAlphaDecidesThePixel)
{
    struct Case { const char *what; uint32_t colour, under, result; };
    // An empty pixel below takes the colour as it is, even a fully transparent one. Otherwise
    // alpha 0 changes nothing, alpha 255 replaces the pixel and values between are blended.
    static const Case cases[] = {
        {"transparent colour over opaque", 0x00FFFFFF, 0xFF102030, 0xFF102030},
        {"transparent colour over translucent", 0x00FFFFFF, 0x01102030, 0x01102030},
        {"transparent colour over empty", 0x00FFFFFF, 0x00102030, 0x00FFFFFF},
        {"opaque colour", 0xFF00FF00, 0x80102030, 0xFF00FF00},
        {"translucent colour over empty", 0x80ABCDEF, 0x00102030, 0x80ABCDEF},
        {"half white over opaque black", 0x80FFFFFF, 0xFF000000, 0xFF808080},
        {"half red over half black", 0x80FF0000, 0x80000000, 0xBFAA0000},
    };
    for (const Case &c : cases) {
        Image canvas = canvas_of(3, 3, c.under);
        // Covers the middle row of the 3 x 3 canvas, which is why the results are read from index
        // 3 on.
        draw_line_blend(&canvas, 0, 1, 3, 1, c.colour);
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(canvas.data[3 + x], c.result) << c.what << " at " << x;
        EXPECT_EQ(canvas.data[0], c.under) << c.what << ": off the line";
        image_free(canvas.data);
    }
}

TEST(DrawLineBlend, SameSpansAndWalkAsTheOpaqueLine)
{
    // With an opaque colour the blended line writes what the plain one does, so a difference can
    // come only from which pixels are visited. The list has both straight directions, slants
    // inside and across the edges, and a point.
    static const int lines[][4] = {{5, 2, 5, 6}, {6, 2, 2, 2}, {0, 0, 4, 2}, {-2, -1, 9, 7}, {3, 3, 3, 3}};
    for (const auto &l : lines) {
        Image a = canvas_of(10, 8), b = canvas_of(10, 8);
        draw_line(&a, l[0], l[1], l[2], l[3], 0xFFFFFFFF);
        draw_line_blend(&b, l[0], l[1], l[2], l[3], 0xFFFFFFFF);
        EXPECT_EQ(changed(a), changed(b)) << l[0] << "," << l[1] << " to " << l[2] << "," << l[3];
        image_free(a.data);
        image_free(b.data);
    }
}

// -------------------------------------------------------------------- blend

TEST(BlendPixel, FollowsTheSinglePrecisionSteps)
{
    // Expected values worked out independently, operation by operation in IEEE single precision.
    struct Case { uint32_t destination, source, result; };
    // Channels are weighted by alpha, divided by the resulting alpha and cut down to whole
    // numbers. In the fourth row the source alpha is 192 / 255 = 0.753 and the white keeps 0.251 *
    // 0.247 = 0.062, so the alpha is 0.815 * 255 = 207.8, giving 0xCF, and each channel 0.062 /
    // 0.815 * 255 = 19.4, giving 0x13.
    static const Case cases[] = {
        {0xFF000000, 0x80FFFFFF, 0xFF808080}, // a = 128/255, out = 1, each channel 255 * a -> 128
        {0x80000000, 0x80FF0000, 0xBFAA0000}, // out * 255 = 191.75..., red 170.2...
        {0xFF102030, 0x01FFFFFF, 0xFF102030}, // too faint to change a byte
        {0x40FFFFFF, 0xC0000000, 0xCF131313},
        {0x01ABCDEF, 0xFE123456, 0xFE123456},
        {0xFFFFFFFF, 0x7F000000, 0xFF7F7F7F}, // truncation, not rounding
    };
    for (const Case &c : cases)
        EXPECT_EQ(blend_pixel(c.destination, c.source), c.result) << std::hex << c.destination << " " << c.source;
}

TEST(BlendPixel, TwoEmptyPixelsStayAsTheyAre)
{
    // The resulting alpha is 0 here and cannot be divided by, so the destination comes back
    // unchanged. The blended line differs: over an empty pixel it takes the colour without
    // blending.
    EXPECT_EQ(blend_pixel(0x00123456, 0x00ABCDEF), 0x00123456u);
}

// ------------------------------------------------------------ rectangle copy

// Source pixels 0xFF000001, 0xFF000002, ... along one axis.
static Image counting_strip(int32_t length, bool vertical)
{
    Image image = image_alloc(vertical ? 1 : length, vertical ? length : 1);
    // Each pixel holds its own position plus one, so a copied pixel tells where it came from. The
    // strip is opaque and its flags stay 0, which selects the plain copy.
    for (int32_t i = 0; i < length; i++)
        image.data[i] = 0xFF000001u + (uint32_t)i;
    return image;
}

// Copies of a 4-pixel strip onto a 10-pixel one: which source pixel (1-based,
// 0 = untouched) lands where. Run along x and along y.
TEST(DrawImage, ClipsSourceThenCanvas)
{
    // A negative source start shortens the copy but does not move it: -3 with length 5 leaves
    // source pixels 1 and 2, drawn at 2 as given. A negative destination skips source pixels
    // instead: at -2, pixel 3 lands on column 0. With both at -1, pixels 1 to 3 remain after the
    // source clip and the canvas edge then removes pixel 1.
    struct Case { const char *what; int src, len, dst; int result[10]; };
    static const Case cases[] = {
        {"inside", 0, 4, 3, {0, 0, 0, 1, 2, 3, 4, 0, 0, 0}},
        {"negative source: drawn at the given destination", -3, 5, 2, {0, 0, 1, 2, 0, 0, 0, 0, 0, 0}},
        {"negative source, wide", -3, 10, 2, {0, 0, 1, 2, 3, 4, 0, 0, 0, 0}},
        {"past the source's end", 3, 5, 0, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"negative destination", 0, 4, -2, {3, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"negative source and destination", -1, 4, -1, {2, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"past the canvas", 0, 4, 8, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
        {"source start beyond it", 4, 4, 0, {0}},
        {"negative length", 0, -4, 0, {0}},
        {"far away", 0, 4, 2147483647, {0}},
        {"far source", 2147483647, 2147483647, 0, {0}},
        {"entirely left", 0, 4, -2147483647 - 1, {0}},
    };
    // Both axes go through the same table, so a rule that holds for x alone fails in the second
    // pass.
    for (int vertical = 0; vertical < 2; vertical++) {
        for (const Case &c : cases) {
            Image source = counting_strip(4, vertical);
            Image canvas = vertical ? canvas_of(1, 10, 0) : canvas_of(10, 1, 0);
            if (vertical)
                draw_image(&canvas, &source, 0, c.src, 1, c.len, 0, c.dst);
            else
                draw_image(&canvas, &source, c.src, 0, c.len, 1, c.dst, 0);
            for (int i = 0; i < 10; i++) {
                // The canvas starts at 0, which no source pixel equals, so 0 stands for untouched.
                uint32_t expected = c.result[i] ? 0xFF000000u + (uint32_t)c.result[i] : 0;
                EXPECT_EQ(canvas.data[i], expected) << c.what << (vertical ? " (y) at " : " (x) at ") << i;
            }
            image_free(source.data);
            image_free(canvas.data);
        }
    }
}

TEST(DrawImage, SourceFlagsChooseTheMode)
{
    static const uint32_t source_pixels[6] = {0xFF112233, 0x00445566, 0x7F778899, 0x80AABBCC, 0xFE000000, 0x80FFFFFF};
    // The fifth canvas pixel is empty, so the blending mode must take 0xFE000000 whole there. The
    // others are opaque black, where a blended result stays opaque.
    static const uint32_t canvas_pixels[6] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0x00FFFFFF, 0xFF000000};
    struct Case { const char *what; uint8_t flags; uint32_t result[6]; };
    // The keyed mode splits at 128: 0x7F is dropped and 0x80 is copied with its own alpha, not
    // made opaque.
    static const Case cases[] = {
        {"opaque: bytes copied, alpha included", 0,
         {0xFF112233, 0x00445566, 0x7F778899, 0x80AABBCC, 0xFE000000, 0x80FFFFFF}},
        {"transparent: alpha >= 128 copied whole", IMAGE_FLAG_TRANSPARENT,
         {0xFF112233, 0xFF000000, 0xFF000000, 0x80AABBCC, 0xFE000000, 0x80FFFFFF}},
        {"translucent: blended", IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT,
         {0xFF112233, 0xFF000000, blend_pixel(0xFF000000, 0x7F778899), blend_pixel(0xFF000000, 0x80AABBCC),
          0xFE000000, 0xFF808080}},
    };
    for (const Case &c : cases) {
        Image source = image_alloc(6, 1), canvas = image_alloc(6, 1);
        memcpy(source.data, source_pixels, sizeof(source_pixels));
        memcpy(canvas.data, canvas_pixels, sizeof(canvas_pixels));
        // Set by hand instead of scanned, so that the same six pixels go through each mode.
        source.flags = c.flags;
        draw_image(&canvas, &source, 0, 0, 6, 1, 0, 0);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(canvas.data[i], c.result[i]) << c.what << " at " << i;
        image_free(source.data);
        image_free(canvas.data);
    }
}

// The plain reading of the copy: clip to the source, then test every canvas
// point on its own, one pixel at a time.
static void reference_copy(Image *canvas, const Image *source, int sx, int sy, int w, int h, int x, int y)
{
    // Both far edges are taken from the rectangle as given, before the start is moved to 0. Plain
    // int sums are enough because the random tests pass small numbers.
    int given_right = sx + w, given_bottom = sy + h;
    // Moves the source start without moving x, as the clipping table expects. With sx = -3 and w =
    // 10 the width becomes 7, and a source 4 wide then cuts it to 4.
    if (sx < 0) { w = sx + w; sx = 0; }
    if (source->width < given_right) w = source->width - sx;
    if (sy < 0) { h = sy + h; sy = 0; }
    if (source->height < given_bottom) h = source->height - sy;
    // A size that is zero or negative after clipping, as when the start lies beyond the source,
    // makes the loops run no times.
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) {
            int cx = x + j, cy = y + i;
            if (cx < 0 || cy < 0 || cx >= canvas->width || cy >= canvas->height)
                continue;
            uint32_t s = source->data[(sy + i) * source->width + sx + j];
            uint32_t &d = canvas->data[cy * canvas->width + cx];
            // Tested first because a translucent source carries the transparent flag as well, and
            // would otherwise be copied by the keyed rule.
            if (source->flags & IMAGE_FLAG_TRANSLUCENT) {
                // Over an empty canvas pixel the source is taken whole whatever its alpha, even 0.
                // This comes before the blend, which would keep the canvas colour when both are
                // empty.
                if ((s >> 24) == 255 || (d >> 24) == 0) d = s;
                else if ((s >> 24) != 0) d = blend_pixel(d, s);
            } else if (source->flags & IMAGE_FLAG_TRANSPARENT) {
                if ((s >> 24) >= 128) d = s;
            } else {
                d = s;
            }
        }
}

static uint32_t random_pixel(std::mt19937 &rng)
{
    // Weighted towards the values where the modes change: 0, both sides of 128, and 254 against
    // 255. One pixel in four takes an alpha from the full range instead.
    static const uint32_t alphas[] = {0, 1, 64, 127, 128, 200, 254, 255, 255};
    uint32_t alpha = (rng() % 4 == 0) ? rng() % 256 : alphas[rng() % 9];
    return (alpha << 24) | (rng() & 0xFFFFFF);
}

TEST(DrawImage, FastPathsMatchAPerPixelReference)
{
    // A fixed seed brings a failing round back with the same data on the next run.
    std::mt19937 rng(20240611);
    static const uint8_t modes[] = {0, IMAGE_FLAG_TRANSPARENT, IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT};
    for (int round = 0; round < 600; round++) {
        Image source = image_alloc(1 + rng() % 37, 1 + rng() % 23);
        Image fast = image_alloc(1 + rng() % 41, 1 + rng() % 29);
        // Together with the opaque switch below this gives six combinations of mode and canvas,
        // each met 100 times in the 600 rounds.
        source.flags = modes[round % 3];
        for (int i = 0; i < source.width * source.height; i++)
            source.data[i] = random_pixel(rng);
        // Every other canvas is opaque, like the back buffer, which the
        // blend handles on a shorter road.
        uint32_t opaque = (round / 3) % 2 ? 0xFF000000u : 0;
        for (int i = 0; i < fast.width * fast.height; i++)
            fast.data[i] = random_pixel(rng) | opaque;
        Image slow = image_alloc(fast.width, fast.height);
        // Both copies must start from the same canvas, since blending and skipped pixels depend on
        // what is already there.
        memcpy(slow.data, fast.data, (size_t)fast.width * fast.height * 4);
        // The ranges reach past both ends: sx runs from -10 to 39 for a source at most 37 wide,
        // and the sizes on the next line may be negative. The cast comes before the subtraction so
        // that it is done on signed numbers.
        int sx = (int)(rng() % 50) - 10, sy = (int)(rng() % 36) - 8;
        int w = (int)(rng() % 50) - 4, h = (int)(rng() % 36) - 4;
        int x = (int)(rng() % 60) - 15, y = (int)(rng() % 44) - 12;
        draw_image(&fast, &source, sx, sy, w, h, x, y);
        reference_copy(&slow, &source, sx, sy, w, h, x, y);
        // Compares the whole canvas, so a pixel written outside the rectangle fails as well as a
        // wrong one inside it.
        ASSERT_EQ(memcmp(fast.data, slow.data, (size_t)fast.width * fast.height * 4), 0)
            << "round " << round << ": rect " << sx << "," << sy << " " << w << "x" << h << " at " << x << "," << y;
        image_free(source.data);
        image_free(fast.data);
        image_free(slow.data);
    }
}

// The grey copy is the colour copy of the source greyed first, pixel by
// pixel: the keyed test and the blend both see grey pixels.
TEST(DrawImageGrey, EveryModeIsTheCopyOfTheGreyedSource)
{
    std::mt19937 rng(1709);
    // The modes and the opaque switch cycle as in the colour test, here 50 rounds for each
    // combination.
    static const uint8_t modes[] = {0, IMAGE_FLAG_TRANSPARENT, IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT};
    for (int round = 0; round < 300; round++) {
        // Wide enough for the greyed stack rows to come in several pieces.
        Image source = image_alloc(1 + rng() % 600, 1 + rng() % 9);
        Image fast = image_alloc(1 + rng() % 620, 1 + rng() % 11);
        source.flags = modes[round % 3];
        for (int i = 0; i < source.width * source.height; i++)
            source.data[i] = random_pixel(rng);
        uint32_t opaque = (round / 3) % 2 ? 0xFF000000u : 0;
        for (int i = 0; i < fast.width * fast.height; i++)
            fast.data[i] = random_pixel(rng) | opaque;
        Image slow = image_alloc(fast.width, fast.height);
        memcpy(slow.data, fast.data, (size_t)fast.width * fast.height * 4);
        Image greyed = image_alloc(source.width, source.height);
        memcpy(greyed.data, source.data, (size_t)source.width * source.height * 4);
        // The greyed copy gets the flags of the source, because they choose the mode in
        // reference_copy. Greying keeps the alpha, so the keyed test decides the same for both
        // images.
        greyed.flags = source.flags;
        model_grey_image(&greyed);
        int sx = (int)(rng() % 40) - 10, sy = (int)(rng() % 6) - 2;
        // Widths go up to 635, so many copies take in most of a source that can be 600 wide.
        int w = (int)(rng() % 640) - 4, h = (int)(rng() % 12) - 2;
        int x = (int)(rng() % 60) - 15, y = (int)(rng() % 8) - 3;
        draw_image_grey(&fast, &source, sx, sy, w, h, x, y);
        // The canvas is not greyed, so a blended pixel mixes a grey source with a coloured
        // destination. Greying the result after the blend would give something else.
        reference_copy(&slow, &greyed, sx, sy, w, h, x, y);
        ASSERT_EQ(memcmp(fast.data, slow.data, (size_t)fast.width * fast.height * 4), 0)
            << "round " << round << ", flags " << (int)source.flags << ": rect " << sx << "," << sy << " " << w
            << "x" << h << " at " << x << "," << y;
        image_free(source.data);
        image_free(greyed.data);
        image_free(fast.data);
        image_free(slow.data);
    }
}

// ---------------------------------------------------------- hostile records

TEST(Drawing, RecordsWithoutTheirPixelsAreLeftAlone)
{
    uint32_t pixels[4] = {1, 2, 3, 4};
    // The capacity of 16 bytes covers four pixels, while 1000 x 1000 would need 4000000 bytes.
    // Comparing the two is how such a record can be told from a usable one.
    Image lying = {1000, 1000, pixels, 16, 0}; // claims far more than its buffer holds
    Image empty = {};
    Image negative = {-5, 3, pixels, 16, 0};
    Image good = image_alloc(2, 2);
    // Each record is used both as canvas and as source, since drawing has to check the two on
    // their own.
    Image *canvases[] = {&lying, &empty, &negative};
    for (Image *canvas : canvases) {
        // Horizontal, vertical and slanted lines each get a call, as they cover their pixels in
        // different ways.
        draw_line(canvas, 0, 0, 999, 0, 0xFFFFFFFF);
        draw_line(canvas, 0, 0, 0, 999, 0xFFFFFFFF);
        draw_line(canvas, 0, 0, 999, 999, 0xFFFFFFFF);
        draw_line_blend(canvas, 0, 0, 999, 0, 0x80FFFFFF);
        draw_image(canvas, &good, 0, 0, 2, 2, 0, 0);
        draw_image(&good, canvas, 0, 0, 2, 2, 0, 0);
    }
    draw_line(nullptr, 0, 0, 5, 5, 0);
    draw_image(nullptr, &good, 0, 0, 2, 2, 0, 0);
    draw_image(&good, nullptr, 0, 0, 2, 2, 0, 0);
    // The first pixel is where each of these lines and copies would have begun writing, so its old
    // value shows that they were turned away before drawing.
    EXPECT_EQ(pixels[0], 1u);
    EXPECT_EQ(pixels[3], 4u);
    image_free(good.data);
}
