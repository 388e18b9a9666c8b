// The interface sheet compiled into the program: its PNG format, and the
// layout the font and the chrome cut it by.
#include <stdint.h>
#include <string.h>

#include <vector>

#include <stb_image.h>

#include <gtest/gtest.h>

#include "assets/builtin_sheet.h"

namespace {

// Checks the embedded interface sheet twice over: as raw PNG bytes, walking its chunks and
// comparing header, palette and alpha table, and as decoded pixels, sampled cell by cell. Each
// pixel test builds its own Sheet, which decodes builtin_sheet afresh and frees it when the test
// ends, so they can run in any order. The constants fix the geometry: 12-pixel cells from the top,
// and 32-pixel icon cells from y 64 to the bottom edge. ASSERT guards the values that later lines
// index or dereference, while EXPECT lets a test go on and report more.
const int SHEET_WIDTH = 384;
const int SHEET_HEIGHT = 96;
const int GLYPH_CELL = 12;
const int ICON_CELL = 32;
const int ICON_ROW_Y = 64;

// PNG stores integers with the high byte first. The casts come before the shifts because a byte
// promotes to signed int, where 0x80 << 24 would not fit. The bytes 00 00 01 80 give 256 + 128 =
// 384.
uint32_t read_u32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// data points into the bytes given to read_chunks, so a Chunk must not outlive them. The fifth
// byte of type holds the terminator that EXPECT_STREQ needs.
struct Chunk {
    char type[5];
    const uint8_t *data;
    uint32_t length;
};

// The chunks in file order; stops at a chunk that overruns the bytes.
std::vector<Chunk> read_chunks(const uint8_t *bytes, int64_t length) {
    std::vector<Chunk> chunks;
    int64_t at = 8;
    // 12 is the smallest chunk: 4 bytes of length, 4 of type and 4 of checksum around an empty
    // body. The checksum is stepped over, not verified.
    while (at + 12 <= length) {
        Chunk chunk = {};
        chunk.length = read_u32(bytes + at);
        memcpy(chunk.type, bytes + at + 4, 4);
        chunk.data = bytes + at + 8;
        // The sum is 64-bit, so a length near 4294967295 cannot wrap round and pass.
        if (at + 12 + (int64_t)chunk.length > length) break;
        chunks.push_back(chunk);
        // The 13-byte IHDR moves at from 8 to 33.
        at += 12 + chunk.length;
    }
    return chunks;
}

// The decoded sheet, 4 bytes a pixel, red, green, blue, alpha.
struct Sheet {
    int width = 0, height = 0;
    unsigned char *pixels = nullptr;
    Sheet() {
        int channels = 0;
        // The 4 asks for red, green, blue and alpha whatever the file holds, which at() relies on.
        // A failed decode leaves pixels null, so tests assert on it before reading.
        pixels = stbi_load_from_memory((const unsigned char *)builtin_sheet.data, (int)builtin_sheet.length, &width,
                                       &height, &channels, 4);
    }
    ~Sheet() { stbi_image_free(pixels); }
    // No bounds check: x and y must lie inside the sheet. at(6, 6) is byte 4 * (6 * 384 + 6) =
    // 9240.
    const unsigned char *at(int x, int y) const { return pixels + 4 * ((size_t)y * width + x); }
};

// As the font measures a glyph: the rightmost column of the cell holding a
// pixel with alpha other than 0, + 1; 0 for an empty cell.
int glyph_width(const Sheet &sheet, int c) {
    // 32 cells of 12 pixels fill the 384-pixel width. 'I' is 73, so column 9 of row 2, at (108,
    // 24).
    int cell_x = GLYPH_CELL * (c % 32), cell_y = GLYPH_CELL * (c / 32);
    for (int x = GLYPH_CELL - 1; x >= 0; x--) {
        for (int y = 0; y < GLYPH_CELL; y++) {
            if (sheet.at(cell_x + x, cell_y + y)[3] != 0) return x + 1;
        }
    }
    return 0;
}

} // namespace

TEST(BuiltinSheet, IsAPalettePngOfTheSheetFormat) {
    ASSERT_GT(builtin_sheet.length, 8);
    const uint8_t *bytes = (const uint8_t *)builtin_sheet.data;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_EQ(memcmp(bytes, signature, 8), 0);
    // length leaves the closing zero out, so this reads one byte beyond it on purpose.
    EXPECT_EQ(builtin_sheet.data[builtin_sheet.length], 0) << "the bytes are followed by a zero byte";

    std::vector<Chunk> chunks = read_chunks(bytes, builtin_sheet.length);
    static const char *order[] = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"};
    // Exactly five: an added text chunk, or image data split over two IDATs, fails here.
    ASSERT_EQ(chunks.size(), 5u);
    for (int i = 0; i < 5; i++) EXPECT_STREQ(chunks[i].type, order[i]) << "chunk " << i;

    const Chunk &header = chunks[0];
    ASSERT_EQ(header.length, 13u);
    EXPECT_EQ(read_u32(header.data), (uint32_t)SHEET_WIDTH);
    EXPECT_EQ(read_u32(header.data + 4), (uint32_t)SHEET_HEIGHT);
    EXPECT_EQ(header.data[8], 8) << "bit depth";
    EXPECT_EQ(header.data[9], 3) << "colour type: palette";
    EXPECT_EQ(header.data[12], 0) << "interlace";

    // Colours repeat because entries also differ in alpha: black is entry 0 (clear), 2 (alpha 64)
    // and 4 (opaque). The order therefore matters as much as the colours.
    static const uint8_t palette[17][3] = {
        {0, 0, 0},       {128, 128, 128}, {0, 0, 0},     {255, 255, 255}, {0, 0, 0},       {255, 255, 255},
        {0, 0, 255},     {0, 255, 0},     {51, 51, 51},  {101, 101, 101}, {255, 0, 0},     {200, 200, 200},
        {250, 250, 250}, {255, 255, 0},   {0, 255, 255}, {255, 0, 255},   {150, 150, 150},
    };
    ASSERT_EQ(chunks[1].length, sizeof palette);
    for (int i = 0; i < 17; i++) {
        for (int k = 0; k < 3; k++) EXPECT_EQ(chunks[1].data[3 * i + k], palette[i][k]) << "entry " << i;
    }
    // A tRNS chunk may be shorter than the palette; the entries after it, here 4 to 16, are
    // opaque.
    static const uint8_t alphas[4] = {0, 0, 64, 64};
    ASSERT_EQ(chunks[2].length, sizeof alphas);
    EXPECT_EQ(memcmp(chunks[2].data, alphas, sizeof alphas), 0);
    EXPECT_EQ(chunks[4].length, 0u);
}

TEST(BuiltinSheet, DecodesWithOpaqueSoftAndClearPixels) {
    Sheet sheet;
    ASSERT_NE(sheet.pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(sheet.width, SHEET_WIDTH);
    EXPECT_EQ(sheet.height, SHEET_HEIGHT);
    // Both kinds of non-opaque pixel, so the loaded sheet is marked
    // transparent and translucent and its icons are blended.
    int counts[256] = {};
    for (int y = 0; y < sheet.height; y++) {
        for (int x = 0; x < sheet.width; x++) counts[sheet.at(x, y)[3]]++;
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[64], 0);
    EXPECT_GT(counts[255], 0);
    // The three counts adding up to all 36864 pixels proves that no other alpha occurs.
    EXPECT_EQ(counts[0] + counts[64] + counts[255], SHEET_WIDTH * SHEET_HEIGHT);

    // Four glyph rows end at y 48 and the icons start at 64; the band between must stay clear.
    for (int y = 48; y < 64; y++) {
        for (int x = 0; x < SHEET_WIDTH; x++) ASSERT_EQ(sheet.at(x, y)[3], 0) << "(" << x << ", " << y << ")";
    }
}

TEST(BuiltinSheet, SwatchesHoldTheirColours) {
    Sheet sheet;
    ASSERT_NE(sheet.pixels, nullptr);
    struct Case { int cell; uint8_t r, g, b; };
    static const Case cases[] = {
        {2, 255, 0, 0},   {3, 0, 255, 0},     {4, 0, 0, 255},     {5, 255, 255, 0},   {6, 0, 255, 255},
        {7, 255, 0, 255}, {8, 51, 51, 51},    {9, 101, 101, 101}, {10, 150, 150, 150}, {11, 200, 200, 200},
        {12, 250, 250, 250},
    };
    for (const Case &c : cases) {
        // Samples the middle of the cell, away from any frame: cell 2 is read at (30, 6).
        const unsigned char *p = sheet.at(12 * c.cell + 6, 6);
        EXPECT_EQ(p[0], c.r) << "cell " << c.cell;
        EXPECT_EQ(p[1], c.g) << "cell " << c.cell;
        EXPECT_EQ(p[2], c.b) << "cell " << c.cell;
        EXPECT_EQ(p[3], 255) << "cell " << c.cell;
    }
    // 0: black frame, white inside; 1: the reverse.
    EXPECT_EQ(sheet.at(0, 0)[0], 0);
    EXPECT_EQ(sheet.at(6, 6)[0], 255);
    EXPECT_EQ(sheet.at(12, 0)[0], 255);
    EXPECT_EQ(sheet.at(18, 6)[0], 0);
    // The swatches end with cell 12, so from x 156 on this row must be clear.
    for (int x = 12 * 13; x < SHEET_WIDTH; x++) EXPECT_EQ(sheet.at(x, 5)[3], 0) << "x " << x;
}

TEST(BuiltinSheet, GlyphWidthsAsTheFontMeasuresThem) {
    Sheet sheet;
    ASSERT_NE(sheet.pixels, nullptr);
    struct Case { char c; int width; };
    static const Case cases[] = {{'I', 3}, {'W', 11}};
    for (const Case &c : cases) EXPECT_EQ(glyph_width(sheet, c.c), c.width) << c.c;
    // The printable characters after the space. Each needs some visible pixel, or the font would
    // give it no width.
    for (int c = 33; c <= 126; c++) {
        int width = glyph_width(sheet, c);
        EXPECT_GE(width, 1) << (char)c;
        EXPECT_LE(width, GLYPH_CELL) << (char)c;
    }
    EXPECT_EQ(glyph_width(sheet, ' '), 0);
    EXPECT_EQ(glyph_width(sheet, 127), 0);
}

TEST(BuiltinSheet, GlyphsAreWhiteOnABlackOutline) {
    Sheet sheet;
    ASSERT_NE(sheet.pixels, nullptr);
    for (int c = 33; c <= 126; c++) {
        int cell_x = GLYPH_CELL * (c % 32), cell_y = GLYPH_CELL * (c / 32);
        int white = 0, black = 0, other = 0;
        for (int y = 0; y < GLYPH_CELL; y++) {
            for (int x = 0; x < GLYPH_CELL; x++) {
                const unsigned char *p = sheet.at(cell_x + x, cell_y + y);
                uint32_t rgba = (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
                // The comparison includes alpha, so only fully opaque white or black counts. Clear
                // pixels are ignored whatever their colour, and a half-clear edge pixel lands in
                // other.
                if (rgba == 0xFFFFFFFF) white++;
                else if (rgba == 0x000000FF) black++;
                else if (p[3] != 0) other++;
            }
        }
        EXPECT_GT(white, 0) << (char)c;
        EXPECT_GT(black, white) << (char)c << ": the outline rings the shape";
        EXPECT_EQ(other, 0) << (char)c;
    }
}

TEST(BuiltinSheet, IconCellsHaveShapeOutlineAndShadow) {
    Sheet sheet;
    ASSERT_NE(sheet.pixels, nullptr);
    // Cells 6 and 8 are the "off" flips, in grey 150.
    struct Case { int cell; uint8_t shade; };
    static const Case cases[] = {
        {0, 255}, {1, 255}, {2, 255}, {3, 255}, {4, 255}, {5, 255}, {6, 150}, {7, 255}, {8, 150}, {9, 255},
    };
    for (const Case &c : cases) {
        int shape = 0, outline = 0, shadow = 0, edge = 0;
        for (int y = 0; y < ICON_CELL; y++) {
            for (int x = 0; x < ICON_CELL; x++) {
                const unsigned char *p = sheet.at(ICON_CELL * c.cell + x, ICON_ROW_Y + y);
                if (p[3] == 255 && p[0] == c.shade && p[1] == c.shade && p[2] == c.shade) shape++;
                if (p[3] == 255 && p[0] == 0 && p[1] == 0 && p[2] == 0) outline++;
                // The red test matters: the palette also has a white of alpha 64, which must not
                // pass for shadow.
                if (p[3] == 64 && p[0] == 0) shadow++;
                // The hot button's two-pixel frame lies over the cell's rim.
                bool rim = x < 2 || y < 2 || x >= ICON_CELL - 2 || y >= ICON_CELL - 2;
                if (rim && p[3] != 0) edge++;
            }
        }
        EXPECT_GT(shape, 0) << "icon " << c.cell;
        EXPECT_GT(outline, 0) << "icon " << c.cell;
        EXPECT_GT(shadow, 0) << "icon " << c.cell;
        EXPECT_EQ(edge, 0) << "icon " << c.cell;
    }
    // Ten icons end at x 320; the two cells left over must be empty.
    for (int x = ICON_CELL * 10; x < SHEET_WIDTH; x++) {
        for (int y = ICON_ROW_Y; y < SHEET_HEIGHT; y++) ASSERT_EQ(sheet.at(x, y)[3], 0) << "(" << x << ", " << y << ")";
    }
}
