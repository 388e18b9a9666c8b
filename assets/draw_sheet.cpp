// Regenerate the sheet:
//   cmake --build build/native --target quorrel_draw_sheet && build/native/assets/quorrel_draw_sheet assets/icons.png
//
// Draws the built-in interface sheet: colour swatches, the font (shapes from
// the text art of glyph_art.h) and the button icons (shapes drawn below).
// Every shape gets a one-pixel black outline, the icons also a soft shadow,
// all made here from the shapes, so the art holds nothing but shapes. The
// result is a palette PNG written chunk by chunk, kept small because the
// executable carries it.
//
//   quorrel_draw_sheet SHEET.png                      write the sheet
//   quorrel_draw_sheet --preview LOOK.png [TEXT ...]  write a look at the sheet
//       in use: the texts at scale 1 and 2, then the icons, on the window's grey
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "glyph_art.h"

// ---------------------------------------------------------------- the sheet

enum { SHEET_WIDTH = 384, SHEET_HEIGHT = 96 };
enum { SWATCH_CELL = 12, GLYPH_CELL = 12, GLYPH_COLUMNS = 32, ICON_CELL = 32, ICON_ROW_Y = 64, ICON_COUNT = 10 };

// The palette. Index 1 (a second transparent entry) and 3 (soft white) are
// unused here but belong to the sheet's format, which replacement sheets
// share.
enum : uint8_t {
    INDEX_CLEAR = 0,   // background
    INDEX_SHADOW = 2,  // black at alpha 64
    INDEX_OUTLINE = 4, // opaque black
    INDEX_WHITE = 5,
    INDEX_BLUE = 6,
    INDEX_GREEN = 7,
    INDEX_GREY_51 = 8,
    INDEX_GREY_101 = 9,
    INDEX_RED = 10,
    INDEX_GREY_200 = 11,
    INDEX_GREY_250 = 12,
    INDEX_YELLOW = 13,
    INDEX_CYAN = 14,
    INDEX_MAGENTA = 15,
    INDEX_GREY_150 = 16,
    PALETTE_SIZE = 17,
};

static const uint8_t PALETTE[PALETTE_SIZE][3] = {
    {0, 0, 0},       {128, 128, 128}, {0, 0, 0},     {255, 255, 255}, {0, 0, 0},       {255, 255, 255},
    {0, 0, 255},     {0, 255, 0},     {51, 51, 51},  {101, 101, 101}, {255, 0, 0},     {200, 200, 200},
    {250, 250, 250}, {255, 255, 0},   {0, 255, 255}, {255, 0, 255},   {150, 150, 150},
};
// Alpha of the first entries; the rest are opaque.
static const uint8_t TRANSPARENCY[] = {0, 0, 64, 64};

// Swatch cells 2-12, in sheet order.
static const uint8_t SWATCH_COLOURS[] = {
    INDEX_RED,     INDEX_GREEN,    INDEX_BLUE,     INDEX_YELLOW,   INDEX_CYAN,     INDEX_MAGENTA,
    INDEX_GREY_51, INDEX_GREY_101, INDEX_GREY_150, INDEX_GREY_200, INDEX_GREY_250,
};

// The icons' shadow falls down and to the right, two pixels deep.
static const int SHADOW_OFFSETS[][2] = {{1, 1}, {2, 2}};
static const int SHADOW_DEPTH = 2; // pixels, the largest offset

static uint8_t sheet[SHEET_HEIGHT][SHEET_WIDTH]; // palette indices

// A shape to stamp into a square cell, before outline and shadow.
struct Mask {
    int size;
    bool on[ICON_CELL][ICON_CELL];
};

static bool mask_at(const Mask &m, int x, int y)
{
    return x >= 0 && y >= 0 && x < m.size && y < m.size && m.on[y][x];
}

// Whether the outline (and the shadow, if any) stays inside the cell: what
// leaves it would show in the neighbouring cell.
static bool mask_fits(const Mask &m, bool shadow)
{
    int last = m.size - 2 - (shadow ? SHADOW_DEPTH : 0);
    for (int y = 0; y < m.size; y++) {
        for (int x = 0; x < m.size; x++) {
            if (m.on[y][x] && (x < 1 || y < 1 || x > last || y > last))
                return false;
        }
    }
    return true;
}

// The shape in `colour`, the 8-neighbour ring around it in opaque black and,
// if asked, the shadow under both.
static void stamp(const Mask &shape, int cell_x, int cell_y, uint8_t colour, bool shadow)
{
    Mask body = {}; // shape and outline
    body.size = shape.size;
    for (int y = 0; y < shape.size; y++) {
        for (int x = 0; x < shape.size; x++) {
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++)
                    body.on[y][x] |= mask_at(shape, x + dx, y + dy);
            }
        }
    }
    for (int y = 0; y < shape.size; y++) {
        for (int x = 0; x < shape.size; x++) {
            uint8_t index = INDEX_CLEAR;
            if (shape.on[y][x]) {
                index = colour;
            } else if (body.on[y][x]) {
                index = INDEX_OUTLINE;
            } else if (shadow) {
                for (const int *offset : SHADOW_OFFSETS) {
                    if (mask_at(body, x - offset[0], y - offset[1]))
                        index = INDEX_SHADOW;
                }
            }
            sheet[cell_y + y][cell_x + x] = index;
        }
    }
}

static void draw_swatches()
{
    for (int y = 0; y < SWATCH_CELL; y++) {
        for (int x = 0; x < SWATCH_CELL; x++) {
            bool frame = x == 0 || y == 0 || x == SWATCH_CELL - 1 || y == SWATCH_CELL - 1;
            sheet[y][x] = frame ? INDEX_OUTLINE : INDEX_WHITE;
            sheet[y][SWATCH_CELL + x] = frame ? INDEX_WHITE : INDEX_OUTLINE;
            for (size_t n = 0; n < sizeof SWATCH_COLOURS; n++) {
                sheet[y][SWATCH_CELL * (2 + n) + x] = SWATCH_COLOURS[n];
            }
        }
    }
}

// ---------------------------------------------------------------- font

// Reads the text art into one mask per character; false, after saying
// what is wrong, when the art is malformed.
static bool read_glyph_art(Mask glyphs[128])
{
    bool seen[128] = {};
    for (const GlyphBlock &block : GLYPH_ART) {
        int count = (int)strlen(block.chars);
        for (int row = 0; row < GLYPH_ART_ROWS; row++) {
            const char *p = block.rows[row];
            const char *first = block.rows[0];
            for (int n = 0; n < count; n++) {
                unsigned char c = (unsigned char)block.chars[n];
                // Every row splits into the fields of the first row.
                int width = (int)strcspn(p, " ");
                int expected = (int)strcspn(first, " ");
                if (width != expected || width < 1 || width > GLYPH_CELL - 2) {
                    fprintf(stderr, "glyph '%c', art row %d: a field of %d columns, not %d (at most %d)\n", c, row,
                            width, expected, GLYPH_CELL - 2);
                    return false;
                }
                if (row == 0) {
                    if (c < 33 || c > 126 || seen[c]) {
                        fprintf(stderr, "glyph '%c': not printable, or drawn twice\n", c);
                        return false;
                    }
                    seen[c] = true;
                    glyphs[c] = Mask{};
                    glyphs[c].size = GLYPH_CELL;
                }
                for (int x = 0; x < width; x++) {
                    if (p[x] != '#' && p[x] != '.') {
                        fprintf(stderr, "glyph '%c', art row %d: '%c' is neither '#' nor '.'\n", c, row, p[x]);
                        return false;
                    }
                    // Art column 0 is cell column 1: the outline takes column 0.
                    glyphs[c].on[1 + row][1 + x] = p[x] == '#';
                }
                p += width;
                first += width;
                if (n + 1 < count && (*p++ != ' ' || *first++ != ' ')) {
                    fprintf(stderr, "glyph '%c', art row %d: no space after the field\n", c, row);
                    return false;
                }
            }
            if (*p) {
                fprintf(stderr, "block \"%s\", art row %d: more fields than characters\n", block.chars, row);
                return false;
            }
        }
    }
    for (int c = 33; c <= 126; c++) {
        if (!seen[c]) {
            fprintf(stderr, "glyph '%c' has no art\n", c);
            return false;
        }
    }
    return true;
}

static bool draw_font()
{
    static Mask glyphs[128];
    if (!read_glyph_art(glyphs))
        return false;
    for (int c = 33; c <= 126; c++) {
        stamp(glyphs[c], GLYPH_CELL * (c % GLYPH_COLUMNS), GLYPH_CELL * (c / GLYPH_COLUMNS), INDEX_WHITE, false);
    }
    return true;
}

// ---------------------------------------------------------------- icons

// Icon shapes as functions of a pixel's center relative to the cell's
// center. dx and dy are odd halves (-15.5 to 15.5), so comparisons with
// whole numbers never tie and a shape written in |dx| and |dy| is exactly
// symmetric. A 45-degree edge is a bound on a sum or difference of the two,
// which is whole.
enum IconShape {
    SHAPE_CHEVRON_UP,
    SHAPE_CHEVRON_DOWN,
    SHAPE_MINIMISE,
    SHAPE_CLOSE,
    SHAPE_FIT,
    SHAPE_CORNER,
    SHAPE_FLIP_HORIZONTAL,
    SHAPE_FLIP_VERTICAL,
};

static bool icon_covers(IconShape shape, double dx, double dy)
{
    double ax = fabs(dx), ay = fabs(dy);
    switch (shape) {
    case SHAPE_CHEVRON_UP: {
        // Arms 4 rows thick, 16 pixels across, sloping down from the apex.
        return ax < 8 && dy - ax >= -6 && dy - ax <= -3;
    }
    case SHAPE_CHEVRON_DOWN: {
        return icon_covers(SHAPE_CHEVRON_UP, dx, -dy);
    }
    case SHAPE_MINIMISE: {
        // Low in the button, where the window's minimised place is.
        return ax < 7 && dy > 3 && dy < 6;
    }
    case SHAPE_CLOSE: {
        // Two diagonals, each 3 pixels across a row.
        return ax < 7 && ay < 7 && fabs(ax - ay) <= 1;
    }
    case SHAPE_FIT: {
        // Corners of an 18-pixel square: arms 6 long, 2 thick.
        return ax < 9 && ay < 9 && (ax > 7 || ay > 7) && ax > 3 && ay > 3;
    }
    case SHAPE_CORNER: {
        // The bottom-right corner of a square, arms 13 long and 2 thick, set
        // half a pixel up and left of the middle: the mass of an L lies
        // towards its corner, and the shadow adds to it.
        return dx > -7 && dy > -7 && dx < 6 && dy < 6 && (dx > 4 || dy > 4);
    }
    case SHAPE_FLIP_HORIZONTAL: {
        // A bar 16 high and, 2 pixels off it on each side, a triangle 12
        // high pointing away.
        return (ax < 1 && ay < 8) || (ax > 3 && ax + ay <= 9);
    }
    case SHAPE_FLIP_VERTICAL: {
        return icon_covers(SHAPE_FLIP_HORIZONTAL, dy, dx);
    }
    }
    return false;
}

struct Icon {
    IconShape shape;
    uint8_t colour;
};

// Icon cells in sheet order; the flips come in an "off" grey and an "on" white.
static const Icon ICONS[ICON_COUNT] = {
    {SHAPE_CHEVRON_UP, INDEX_WHITE},
    {SHAPE_CHEVRON_DOWN, INDEX_WHITE},
    {SHAPE_MINIMISE, INDEX_WHITE},
    {SHAPE_CLOSE, INDEX_WHITE},
    {SHAPE_FIT, INDEX_WHITE},
    {SHAPE_CORNER, INDEX_WHITE},
    {SHAPE_FLIP_HORIZONTAL, INDEX_GREY_150},
    {SHAPE_FLIP_HORIZONTAL, INDEX_WHITE},
    {SHAPE_FLIP_VERTICAL, INDEX_GREY_150},
    {SHAPE_FLIP_VERTICAL, INDEX_WHITE},
};

static bool draw_icons()
{
    for (int n = 0; n < ICON_COUNT; n++) {
        Mask mask = {};
        mask.size = ICON_CELL;
        for (int y = 0; y < ICON_CELL; y++) {
            for (int x = 0; x < ICON_CELL; x++) {
                mask.on[y][x] = icon_covers(ICONS[n].shape, x + 0.5 - ICON_CELL / 2, y + 0.5 - ICON_CELL / 2);
            }
        }
        if (!mask_fits(mask, true)) {
            fprintf(stderr, "icon %d: its outline or shadow leaves the cell\n", n);
            return false;
        }
        stamp(mask, ICON_CELL * n, ICON_ROW_Y, ICONS[n].colour, true);
    }
    return true;
}

// ---------------------------------------------------------------- PNG file

struct Bytes {
    uint8_t *data;
    size_t length, capacity;
};

static void put_bytes(Bytes *b, const void *data, size_t length)
{
    if (b->length + length > b->capacity) {
        b->capacity = 2 * (b->length + length);
        b->data = (uint8_t *)realloc(b->data, b->capacity);
        if (!b->data)
            abort();
    }
    memcpy(b->data + b->length, data, length);
    b->length += length;
}

static void put_u32(Bytes *b, uint32_t v)
{
    uint8_t be[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
    put_bytes(b, be, 4);
}

static uint32_t crc32_update(uint32_t crc, const uint8_t *data, size_t length)
{
    static uint32_t table[256];
    if (!table[1]) {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    for (size_t i = 0; i < length; i++)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Length, type, data, and the CRC of type and data.
static void put_chunk(Bytes *b, const char type[4], const uint8_t *data, size_t length)
{
    put_u32(b, (uint32_t)length);
    size_t start = b->length;
    put_bytes(b, type, 4);
    if (length)
        put_bytes(b, data, length);
    put_u32(b, crc32_update(0xFFFFFFFFu, b->data + start, 4 + length) ^ 0xFFFFFFFFu);
}

// The sheet as a palette PNG: IHDR, PLTE, tRNS, one IDAT, IEND.
static Bytes encode_sheet()
{
    Bytes png = {};
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_bytes(&png, signature, sizeof signature);

    Bytes header = {};
    put_u32(&header, SHEET_WIDTH);
    put_u32(&header, SHEET_HEIGHT);
    static const uint8_t format[5] = {8, 3, 0, 0, 0}; // depth, palette, deflate, adaptive filters, no interlace
    put_bytes(&header, format, sizeof format);
    put_chunk(&png, "IHDR", header.data, header.length);
    free(header.data);

    put_chunk(&png, "PLTE", &PALETTE[0][0], sizeof PALETTE);
    put_chunk(&png, "tRNS", TRANSPARENCY, sizeof TRANSPARENCY);

    // Filter "none" on every row: palette indices are not magnitudes, so
    // differences between neighbours only hide the repeats deflate finds.
    static uint8_t rows[SHEET_HEIGHT * (SHEET_WIDTH + 1)];
    for (int y = 0; y < SHEET_HEIGHT; y++) {
        rows[y * (SHEET_WIDTH + 1)] = 0;
        memcpy(rows + y * (SHEET_WIDTH + 1) + 1, sheet[y], SHEET_WIDTH);
    }
    // The compressor's quality is the depth of its match search, and a
    // deeper search is not always shorter: keep the shortest stream.
    unsigned char *best = nullptr;
    int best_length = 0;
    for (int quality = 5; quality <= 64; quality++) {
        int length = 0;
        unsigned char *z = stbi_zlib_compress(rows, (int)sizeof rows, &length, quality);
        if (z && (!best || length < best_length)) {
            free(best);
            best = z;
            best_length = length;
        } else {
            free(z);
        }
    }
    if (!best)
        abort();
    put_chunk(&png, "IDAT", best, (size_t)best_length);
    free(best);
    put_chunk(&png, "IEND", nullptr, 0);
    return png;
}

// ---------------------------------------------------------------- checks and preview

// As the viewer's font measures: the rightmost column holding any pixel
// that is not fully transparent, + 1.
static int glyph_width(int c)
{
    int cell_x = GLYPH_CELL * (c % GLYPH_COLUMNS), cell_y = GLYPH_CELL * (c / GLYPH_COLUMNS);
    for (int x = GLYPH_CELL - 1; x >= 0; x--) {
        for (int y = 0; y < GLYPH_CELL; y++) {
            uint8_t index = sheet[cell_y + y][cell_x + x];
            if (index >= sizeof TRANSPARENCY || TRANSPARENCY[index] != 0)
                return x + 1;
        }
    }
    return 0;
}

static const uint32_t PREVIEW_BACKGROUND = 0xFF666666;
static const int PREVIEW_SPACE_WIDTH = 6; // sheet pixels, as the viewer's font
static const int PREVIEW_SPACING = -1;    // sheet pixels between advances

struct Canvas {
    int width, height;
    uint32_t *pixels; // 0xAARRGGBB
};

static uint32_t sheet_colour(uint8_t index)
{
    uint32_t alpha = index < sizeof TRANSPARENCY ? TRANSPARENCY[index] : 255;
    return alpha << 24 | (uint32_t)PALETTE[index][0] << 16 | (uint32_t)PALETTE[index][1] << 8 | PALETTE[index][2];
}

static void blend(Canvas *canvas, int x, int y, uint32_t colour)
{
    if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height)
        return;
    uint32_t *p = &canvas->pixels[y * canvas->width + x];
    uint32_t a = colour >> 24, out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = (colour >> shift) & 0xFF, d = (*p >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    *p = out;
}

// Text as the viewer draws it: only opaque glyph pixels, each a
// scale x scale block, neighbours overlapping by the spacing.
static void preview_text(Canvas *canvas, int x, int y, int scale, const char *text)
{
    for (const char *t = text; *t; t++) {
        int c = (unsigned char)*t;
        int width = c == ' ' ? PREVIEW_SPACE_WIDTH : c < 127 ? glyph_width(c) : 0;
        if (c > ' ' && c < 127) {
            int cell_x = GLYPH_CELL * (c % GLYPH_COLUMNS), cell_y = GLYPH_CELL * (c / GLYPH_COLUMNS);
            for (int j = 0; j < GLYPH_CELL; j++) {
                for (int i = 0; i < width; i++) {
                    uint32_t colour = sheet_colour(sheet[cell_y + j][cell_x + i]);
                    if (colour >> 24 != 255)
                        continue;
                    for (int v = 0; v < scale; v++) {
                        for (int u = 0; u < scale; u++)
                            blend(canvas, x + i * scale + u, y + j * scale + v, colour);
                    }
                }
            }
        }
        x += scale * (width + PREVIEW_SPACING);
    }
}

static bool write_preview(const char *path, int text_count, char **texts)
{
    static const char *samples[] = {"Ctrl+V to paste, or drag and drop image here.", "Zoom 33.3 %"};
    if (!text_count) {
        text_count = 2;
        texts = (char **)samples;
    }
    Canvas canvas = {720, 24 + text_count * 12 * 3 + 2 * ICON_CELL + 16, nullptr};
    canvas.pixels = (uint32_t *)malloc(sizeof(uint32_t) * canvas.width * canvas.height);
    if (!canvas.pixels)
        return false;
    for (int i = 0; i < canvas.width * canvas.height; i++)
        canvas.pixels[i] = PREVIEW_BACKGROUND;
    int y = 8;
    for (int n = 0; n < text_count; n++, y += 12)
        preview_text(&canvas, 8, y, 1, texts[n]);
    y += 4;
    for (int n = 0; n < text_count; n++, y += 24)
        preview_text(&canvas, 8, y, 2, texts[n]);
    y += 8;
    // The icons as buttons: plain, then with the hover fill and the frame of
    // a hot button, as the window shows them.
    for (int row = 0; row < 2; row++, y += ICON_CELL + 4) {
        for (int n = 0; n < ICON_COUNT; n++) {
            int bx = 8 + n * (ICON_CELL + 4);
            for (int j = 0; j < ICON_CELL; j++) {
                for (int i = 0; i < ICON_CELL; i++) {
                    if (row == 1)
                        blend(&canvas, bx + i, y + j, 0x64323232);
                    blend(&canvas, bx + i, y + j, sheet_colour(sheet[ICON_ROW_Y + j][ICON_CELL * n + i]));
                    bool outer = i == 0 || j == 0 || i == ICON_CELL - 1 || j == ICON_CELL - 1;
                    bool inner = !outer && (i == 1 || j == 1 || i == ICON_CELL - 2 || j == ICON_CELL - 2);
                    if (row == 1 && outer)
                        blend(&canvas, bx + i, y + j, 0xFF000000);
                    if (row == 1 && inner)
                        blend(&canvas, bx + i, y + j, 0xFFFFFFFF);
                }
            }
        }
    }
    // stb writes bytes red, green, blue, alpha.
    uint8_t *rgba = (uint8_t *)malloc(4 * (size_t)canvas.width * canvas.height);
    if (!rgba)
        return false;
    for (int i = 0; i < canvas.width * canvas.height; i++) {
        uint32_t p = canvas.pixels[i];
        rgba[4 * i] = (uint8_t)(p >> 16), rgba[4 * i + 1] = (uint8_t)(p >> 8);
        rgba[4 * i + 2] = (uint8_t)p, rgba[4 * i + 3] = (uint8_t)(p >> 24);
    }
    bool ok = stbi_write_png(path, canvas.width, canvas.height, 4, rgba, canvas.width * 4) != 0;
    free(rgba);
    free(canvas.pixels);
    return ok;
}

// ---------------------------------------------------------------- main

int main(int argc, char **argv)
{
    bool preview = argc >= 3 && strcmp(argv[1], "--preview") == 0;
    if (argc != 2 && !preview) {
        fprintf(stderr, "usage: %s SHEET.png\n       %s --preview LOOK.png [TEXT ...]\n", argv[0], argv[0]);
        return 2;
    }
    draw_swatches();
    if (!draw_font() || !draw_icons())
        return 1;

    const char *path = preview ? argv[2] : argv[1];
    if (preview) {
        if (!write_preview(path, argc - 3, argv + 3)) {
            fprintf(stderr, "%s: cannot write\n", path);
            return 1;
        }
        return 0;
    }
    Bytes png = encode_sheet();
    FILE *file = fopen(path, "wb");
    if (!file || fwrite(png.data, 1, png.length, file) != png.length || fclose(file) != 0) {
        fprintf(stderr, "%s: cannot write\n", path);
        return 1;
    }
    printf("%s: %zu bytes; glyph widths I %d, W %d\n", path, png.length, glyph_width('I'), glyph_width('W'));
    free(png.data);
    return 0;
}
