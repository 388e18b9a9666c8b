// The bitmap font on a small sheet built here: glyph widths, glyph drawing
// and text layout, read back from the back buffer's pixels.
#include "render/font.h"

#include <gtest/gtest.h>

#include <string.h>

#include "render/image.h"

// Checks the bitmap font code by drawing with a small made-up sheet and reading pixels back.
// TestFont builds the sheet and runs font_build on it, and TestWindow supplies a canvas filled
// with one colour that no test glyph contains, so a changed pixel means something was drawn there.
// Most layout tests are tables of TextCase passed to check_text, which draws the text once and
// compares one pixel row per line with the expected first and last column. The remaining tests
// call draw_glyph, measure_text and font_text_from_utf8 directly.
static const uint32_t BACKGROUND = 0xFF0000FF;
static const uint32_t INK = 0xFFFFFFFF;
static const uint32_t OUTLINE = 0xFF000000;
static const uint32_t SWATCH = 0xFF969696;
static const int CELL = 12;

// A glyph of `width` columns: white inside a one-pixel black outline,
// rows 1 to 10 of its cell.
static void put_glyph(Image *sheet, int c, int width)
{
    // Cells run 32 to a row in character order: 'I' is 73, so column 9 and row 2, with its corner
    // at (108, 24).
    int x0 = CELL * (c % 32), y0 = CELL * (c / 32);
    for (int i = 1; i <= 10; i++)
        for (int j = 0; j < width; j++) {
            bool edge = i == 1 || i == 10 || j == 0 || j == width - 1;
            sheet->data[(y0 + i) * sheet->width + x0 + j] = edge ? OUTLINE : INK;
        }
}

// Paints all 12 rows and columns opaque, so a cell drawn by mistake shows on whichever row a test
// reads.
static void fill_cell(Image *sheet, int c, uint32_t colour)
{
    int x0 = CELL * (c % 32), y0 = CELL * (c / 32);
    for (int i = 0; i < CELL; i++)
        for (int j = 0; j < CELL; j++)
            sheet->data[(y0 + i) * sheet->width + x0 + j] = colour;
}

// A 384 x 96 sheet laid out like the interface sheet, with a few glyphs:
// I 3 wide, W 11, a 6, b 8, S 4 plus a soft pixel in column 8; the tab and
// newline cells hold solid swatches, so drawing them would show.
struct TestFont {
    Font font;
    TestFont()
    {
        // Clears the whole struct first; the sheet assigned on the next line would be lost if this
        // came later.
        memset(&font, 0, sizeof(font));
        font.sheet = image_alloc(32 * CELL, 8 * CELL);
        // Alpha 0 everywhere makes untouched cells empty, which is what gives characters such as
        // '#' a measured width of 0.
        memset(font.sheet.data, 0, (size_t)font.sheet.width * font.sheet.height * 4);
        put_glyph(&font.sheet, 'I', 3);
        put_glyph(&font.sheet, 'W', 11);
        put_glyph(&font.sheet, 'a', 6);
        put_glyph(&font.sheet, 'b', 8);
        put_glyph(&font.sheet, 'S', 4);
        // Row 5, column 8 of the S cell, with alpha 0x40: it separates measuring, which counts the
        // pixel, from drawing, which skips it. Columns 4 to 7 between it and the outline stay
        // empty.
        font.sheet.data[(CELL * ('S' / 32) + 5) * font.sheet.width + CELL * ('S' % 32) + 8] = 0x40000000;
        fill_cell(&font.sheet, '\t', SWATCH);
        fill_cell(&font.sheet, '\n', SWATCH);
        // Both calls read the finished pixels, the scan for the sheet's flags and font_build for
        // the glyph widths, so cells must be filled before this point.
        image_scan_alpha(&font.sheet);
        font_build(&font, 32, 6, 12, -1);
    }
    // The struct owns the sheet's pixels; a copy would free them a second time.
    ~TestFont() { image_free(font.sheet.data); }
};

// A Window with only its image set up; the other fields are zero. It owns the pixels and frees
// them on destruction.
struct TestWindow {
    Window window;
    TestWindow(int w, int h)
    {
        memset(&window, 0, sizeof(window));
        window.image = image_alloc(w, h);
        for (int i = 0; i < w * h; i++)
            window.image.data[i] = BACKGROUND;
    }
    ~TestWindow() { image_free(window.image.data); }
    uint32_t at(int x, int y) const { return window.image.data[y * window.image.width + x]; }
};

// First and last column of a row that the text touched; -1, -1 if none.
struct Extent {
    int first, last;
    bool operator==(const Extent &o) const { return first == o.first && last == o.last; }
};

// Only the outermost columns are kept, so a gap or a stray pixel between them goes unnoticed here;
// TabLeavesTheGapEmpty looks inside the gap for that reason.
static Extent row_extent(const TestWindow &w, int y)
{
    Extent e = {-1, -1};
    for (int x = 0; x < w.window.image.width; x++)
        if (w.at(x, y) != BACKGROUND) {
            if (e.first < 0)
                e.first = x;
            e.last = x;
        }
    return e;
}

// Lets a failed EXPECT_EQ print the columns instead of the raw bytes of the struct.
static std::ostream &operator<<(std::ostream &out, const Extent &e)
{
    return out << "[" << e.first << ", " << e.last << "]";
}

// Row 5 of the cell, scaled, on the given line: crosses every test glyph.
static int glyph_row(int line, int scale)
{
    return line * 12 * scale + 5 * scale;
}

// --------------------------------------------------------------- building

TEST(FontBuild, CellsAndMeasuredWidths)
{
    TestFont t;
    struct Case { int c, x, y, width; };
    static const Case cases[] = {
        {'I', 108, 24, 3},
        {'W', 276, 24, 11},
        {' ', 0, 12, 6},  // the given space width, whatever the cell holds
        {'S', 228, 24, 9}, // the soft pixel counts
        {'#', 36, 12, 0},  // empty cell
        {0, 0, 0, 0},
        {'\t', 108, 0, 12},
        {254, 360, 84, 0},
    };
    // The positions follow from the cell grid: 254 is column 30 of row 7, so (360, 84). Height is
    // 12 even for empty cells.
    for (const Case &c : cases) {
        const Glyph &g = t.font.glyphs[c.c];
        EXPECT_EQ(g.x, c.x) << c.c;
        EXPECT_EQ(g.y, c.y) << c.c;
        EXPECT_EQ(g.width, c.width) << c.c;
        EXPECT_EQ(g.height, 12) << c.c;
    }
    EXPECT_EQ(t.font.line_height, 12);
    EXPECT_EQ(t.font.spacing, -1);
}

TEST(FontBuild, ToleratesNoSheetAndNoColumns)
{
    Font font;
    memset(&font, 0, sizeof(font));
    font_build(&font, 32, 6, 12, -1);
    EXPECT_EQ(font.glyphs['A'].width, 0);
    EXPECT_EQ(font.glyphs[' '].width, 6);
    TestFont t;
    // With 0 columns there is no grid to locate cells in. The constructor had already given W a
    // height of 12, so reading 0 here shows that the old glyphs were cleared.
    font_build(&t.font, 0, 6, 12, -1);
    EXPECT_EQ(t.font.glyphs['W'].height, 0);
    // A null font must simply be ignored; returning without a crash is the whole check.
    font_build(nullptr, 32, 6, 12, -1);
}

// ----------------------------------------------------------------- glyphs

TEST(DrawGlyph, ScaleMakesBlocks)
{
    Image sheet = image_alloc(2, 1);
    sheet.data[0] = 0xFFFF0000;
    sheet.data[1] = 0xFF00FF00;
    struct Case { int scale, x; const char *row; };
    // One character per canvas column of the first row: r, g or '.' (untouched).
    static const Case cases[] = {
        {1, 1, ".rg....."},
        {2, 1, ".rrgg..."},
        {3, 1, ".rrrggg."},
        {2, -1, "rgg....."}, // the left half of the red block is off the canvas
    };
    for (const Case &c : cases) {
        TestWindow w(8, 4);
        // The arguments after the sheet are the destination x and y, then the source x, y, width
        // and height, then the scale.
        draw_glyph(&w.window.image, &sheet, c.x, 0, 0, 0, 2, 1, (float)c.scale);
        for (int x = 0; x < 8; x++) {
            char seen = w.at(x, 0) == BACKGROUND ? '.' : (w.at(x, 0) == 0xFFFF0000 ? 'r' : 'g');
            EXPECT_EQ(seen, c.row[x]) << "scale " << c.scale << " at " << x;
            if (c.scale > 1) {
                // The last row of the block must repeat the pattern of the first, which shows that
                // scaling works downwards too.
                EXPECT_EQ(w.at(x, c.scale - 1) != BACKGROUND, c.row[x] != '.') << "scale " << c.scale << " lower row";
            }
        }
        // The first row below the block stays untouched; at scale 3 that is row 3, the last of the
        // canvas.
        EXPECT_EQ(row_extent(w, c.scale), (Extent{-1, -1})) << "scale " << c.scale;
    }
    image_free(sheet.data);
}

TEST(DrawGlyph, SheetEdgeClipsWithoutMovingTheDestination)
{
    Image sheet = image_alloc(2, 1);
    sheet.data[0] = 0xFFFF0000;
    sheet.data[1] = 0xFF00FF00;
    TestWindow w(8, 1);
    // Asks for source columns -1 and 0. Column -1 does not exist, so column 0 lands at x 3 itself,
    // not at 4, and nothing follows it.
    draw_glyph(&w.window.image, &sheet, 3, 0, -1, 0, 2, 1, 1.0f);
    EXPECT_EQ(w.at(3, 0), 0xFFFF0000u) << "column 0 of the sheet at the given x";
    EXPECT_EQ(w.at(4, 0), BACKGROUND);
    draw_glyph(&w.window.image, &sheet, 0, 0, 2, 0, 2, 1, 1.0f); // starts at the sheet's width
    EXPECT_EQ(w.at(0, 0), BACKGROUND);
    image_free(sheet.data);
}

// Glyph pixels replace the colour but never the alpha of the canvas: ink 0xFFFFFFFF over
// 0x80123456 gives 0x80FFFFFF. Alpha 0x40 is not blended, it is skipped.
TEST(DrawGlyph, OnlyOpaquePixelsAndTheCanvasKeepsItsAlpha)
{
    TestFont t;
    TestWindow w(16, 12);
    for (int i = 0; i < 16 * 12; i++)
        w.window.image.data[i] = 0x80123456;
    const Glyph &s = t.font.glyphs['S'];
    draw_glyph(&w.window.image, &t.font.sheet, 0, 0, s.x, s.y, s.width, s.height, 1.0f);
    EXPECT_EQ(w.at(0, 5), 0x80000000u) << "outline, canvas alpha kept";
    EXPECT_EQ(w.at(1, 5), 0x80FFFFFFu) << "ink, canvas alpha kept";
    EXPECT_EQ(w.at(8, 5), 0x80123456u) << "soft pixel not drawn";
    EXPECT_EQ(w.at(1, 0), 0x80123456u) << "transparent pixel not drawn";
}

// ------------------------------------------------------------------- text

struct TextCase {
    const char *what;
    const char *text;
    int x, max_width, max_height, scale;
    uint32_t flags;
    Extent lines[3]; // per line, at glyph_row
};

// Draws at y 0 and checks three lines in each case, so a line that should not exist is caught by
// its NONE entry.
static void check_text(const TextCase &c)
{
    TestFont t;
    // Room for three scaled lines and four spare rows, which keeps the rows read below inside the
    // canvas.
    TestWindow w(160, 3 * 12 * c.scale + 4);
    draw_text(&w.window, &t.font, c.x, 0, c.max_width, c.max_height, c.scale, c.flags, c.text);
    for (int line = 0; line < 3; line++)
        EXPECT_EQ(row_extent(w, glyph_row(line, c.scale)), c.lines[line]) << c.what << ", line " << line;
}

static const Extent NONE = {-1, -1};

TEST(DrawText, AdvancesAndCentring)
{
    // I advances 3 - 1 = 2, W 11 - 1 = 10, a space 6 - 1 = 5 (sheet pixels).
    static const TextCase cases[] = {
        {"IW", "IW", 10, 100, 0, 1, 0, {{10, 22}, NONE, NONE}},
        {"IW at scale 2", "IW", 10, 100, 0, 2, 0, {{10, 35}, NONE, NONE}},
        {"IW centered: 50 - 12 / 2", "IW", 0, 100, 0, 1, TEXT_FLAG_CENTER, {{44, 56}, NONE, NONE}},
        {"IW centered at scale 2: 50 - 24 / 2", "IW", 0, 100, 0, 2, TEXT_FLAG_CENTER, {{38, 63}, NONE, NONE}},
        {"a space advances 5", "I I", 10, 100, 0, 1, 0, {{10, 19}, NONE, NONE}},
        {"a space advances 10 at scale 2", "I I", 10, 100, 0, 2, 0, {{10, 29}, NONE, NONE}},
        {"a tab draws nothing and moves to 4 spaces", "I\tI", 0, 100, 0, 1, 0, {{0, 26}, NONE, NONE}},
        {"byte 255 takes no room", "I\xffI", 0, 100, 0, 1, 0, {{0, 4}, NONE, NONE}},
    };
    for (const TextCase &c : cases)
        check_text(c);
}

TEST(DrawText, TabLeavesTheGapEmpty)
{
    TestFont t;
    TestWindow w(40, 12);
    draw_text(&w.window, &t.font, 0, 0, 100, 0, 1, 0, "I\tI");
    for (int x = 3; x < 24; x++)
        EXPECT_EQ(w.at(x, 5), BACKGROUND) << x;
}

// The centred long word is placed at x 40 because it overhangs its box on both sides: the centre
// is 50 and half of its 50 pixels is 25, so it starts at 25, still on the canvas. When clipping,
// the second W would cover columns 10 to 20, past a width of 20, so only the first is drawn.
TEST(DrawText, Wrapping)
{
    // "II II II" at width 20: the sixth byte (the second space) reaches 18,
    // the eighth 22 > 20, so the line breaks at the last space, whose
    // advance is left out of the width used for centering (13): a line is
    // centred on its own glyphs.
    static const TextCase cases[] = {
        {"break at the last space", "II II II", 0, 20, 0, 1, 0, {{0, 13}, {0, 4}, NONE}},
        {"a line exactly as wide as the maximum stays whole", "II II II", 0, 22, 0, 1, 0, {{0, 22}, NONE, NONE}},
        {"centered: 10 - 13 / 2, then 10 - 4 / 2", "II II II", 0, 20, 0, 1, TEXT_FLAG_CENTER,
         {{4, 17}, {8, 12}, NONE}},
        {"a long word stays whole on its own line", "I WWWWW I", 0, 20, 0, 1, 0, {{0, 2}, {0, 50}, {0, 2}}},
        {"a long word centered on its glyph advances", "I WWWWW I", 40, 20, 0, 1, TEXT_FLAG_CENTER,
         {{49, 51}, {25, 75}, {49, 51}}},
        {"a long word is cut only when clipping", "I WWWWW I", 0, 20, 100, 1, TEXT_FLAG_CLIP,
         {{0, 2}, {0, 10}, {0, 2}}},
        {"a long word ends at a newline", "WWWWW\nI", 0, 20, 0, 1, 0, {{0, 50}, {0, 2}, NONE}},
        {"newline", "a\nb", 3, 100, 0, 1, 0, {{3, 8}, {3, 10}, NONE}},
        {"newline at scale 2", "a\nb", 3, 100, 0, 2, 0, {{3, 14}, {3, 18}, NONE}},
        {"trailing newline adds no line", "a\n", 0, 100, 0, 1, 0, {{0, 5}, NONE, NONE}},
        {"single line: no wrapping", "II II II", 0, 5, 0, 1, TEXT_FLAG_SINGLE_LINE, {{0, 22}, NONE, NONE}},
        {"single line centered: width counts as 0", "II", 0, 20, 0, 1, TEXT_FLAG_SINGLE_LINE | TEXT_FLAG_CENTER,
         {{10, 14}, NONE, NONE}},
    };
    for (const TextCase &c : cases)
        check_text(c);
}

// Widths are sums of advances, as used for centring, so "IW" measures 12 although it touches 13
// columns. In "a\nb\na" the widest line is b, 8 - 1 = 7. A single line reports its real width
// here, even though draw_text centres it as if it were 0 wide.
TEST(MeasureText, GivesTheLinesAndWidestLineDrawTextLaysOut)
{
    struct Case {
        const char *what, *text;
        int32_t max_width, scale;
        uint32_t flags;
        TextExtent extent;
    };
    static const Case cases[] = {
        {"one line", "IW", 100, 1, 0, {1, 12}},
        {"at scale 2", "IW", 100, 2, 0, {1, 24}},
        {"wrapped at the last space, which is not counted", "II II II", 20, 1, 0, {2, 13}},
        {"a word wider than the maximum counts whole", "I WWWWW I", 20, 1, 0, {3, 50}},
        {"newlines", "a\nb\na", 100, 1, 0, {3, 7}},
        {"a single line is measured too", "II II II", 5, 1, TEXT_FLAG_SINGLE_LINE, {1, 22}},
        {"nothing", "", 100, 1, 0, {0, 0}},
        {"a scale that draws nothing", "IW", 100, 0, 0, {0, 0}},
    };
    TestFont t;
    for (const Case &c : cases) {
        TextExtent e = measure_text(&t.font, c.max_width, c.scale, c.flags, c.text);
        EXPECT_EQ(e.lines, c.extent.lines) << c.what;
        EXPECT_EQ(e.widest, c.extent.widest) << c.what;
    }
}

// A line is drawn when its offset does not exceed the maximum height, even if its glyphs then
// reach below it. With height 12, the lines at offsets 0 and 12 appear and the one at 24 does not.
TEST(DrawText, ClipStopsAtTheMaximumHeight)
{
    static const TextCase cases[] = {
        {"height 0: only the first line", "a\nb\na", 0, 100, 0, 1, TEXT_FLAG_CLIP, {{0, 5}, NONE, NONE}},
        {"height 12: a line at offset 12 still starts", "a\nb\na", 0, 100, 12, 1, TEXT_FLAG_CLIP,
         {{0, 5}, {0, 7}, NONE}},
        {"negative height counts as 0", "a\nb", 0, 100, -50, 1, TEXT_FLAG_CLIP, {{0, 5}, NONE, NONE}},
        {"no clip: every line", "a\nb\na", 0, 100, 0, 1, 0, {{0, 5}, {0, 7}, {0, 5}}},
    };
    for (const TextCase &c : cases)
        check_text(c);
}

TEST(DrawText, BadInputDrawsNothingAndNeverWritesOutside)
{
    TestFont t;
    TestWindow w(20, 20);
    // Zero, negative and overly large scales must all draw nothing; 1024, used further down, is
    // below the rejected 2000.
    static const int32_t scales[] = {0, -3, 2000, 2147483647};
    for (int32_t scale : scales)
        draw_text(&w.window, &t.font, 0, 0, 100, 100, scale, 0, "IW");
    draw_text(&w.window, &t.font, 0, 0, 100, 100, 1, 0, nullptr);
    draw_text(&w.window, nullptr, 0, 0, 100, 100, 1, 0, "IW");
    draw_text(nullptr, &t.font, 0, 0, 100, 100, 1, 0, "IW");
    draw_text(&w.window, &t.font, 0, 0, 100, 100, 1, 0, "");
    // Adding any advance or row to these coordinates would overflow a 32-bit int.
    draw_text(&w.window, &t.font, 2147483647, 2147483647, 100, 100, 1, 0, "IW");
    // The smallest int is written as a subtraction because 2147483648 does not fit in an int
    // literal.
    draw_text(&w.window, &t.font, -2147483647 - 1, 0, 100, 100, 1, TEXT_FLAG_CENTER, "WWWWWWWW");
    // Looks at every row, not just the glyph row, since a stray write could land anywhere.
    for (int y = 0; y < 20; y++)
        EXPECT_EQ(row_extent(w, y), NONE) << y;
    // Lines far below, a long text with a huge scale: nothing lands, nothing overflows.
    draw_text(&w.window, &t.font, 0, 0, -5, -5, 1024, TEXT_FLAG_CENTER | TEXT_FLAG_CLIP, "W W W W W W W W\n\n\n\tW");
    // A zeroed window has a 0 x 0 image without pixels, so the call has nothing to write to and
    // must just return.
    Window none;
    memset(&none, 0, sizeof(none));
    draw_text(&none, &t.font, 0, 0, 100, 100, 1, 0, "IW");
}

// The result has one byte per character, which is what the font can draw. A byte that belongs to
// no complete sequence becomes its own '?', so the two bytes of a cut sequence give two. Some
// literals are split because a hex escape would otherwise swallow a following b or c as another
// digit.
TEST(FontText, EachCharacterBeyondAsciiIsOneReplacement)
{
    const struct {
        const char *utf8, *drawn;
    } cases[] = {
        {"photo 1.png", "photo 1.png"},
        {"caf\xC3\xA9.png", "caf?.png"},                         // two bytes
        {"\xE6\x97\xA5\xE6\x9C\xAC.jpg", "??.jpg"},               // three each
        {"\xF0\x9F\x98\x80 smile.png", "? smile.png"},            // four
        {"a\x80" "b\xFF" "c", "a?b?c"},                           // bytes that begin nothing
        {"cut \xE6\x97", "cut ??"},                               // a sequence cut short
        {"tab\there", "tab?here"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[64];
        font_text_from_utf8(c.utf8, out, sizeof(out));
        EXPECT_STREQ(out, c.drawn) << c.utf8;
    }
    // Whole characters only, within the capacity.
    char small[4];
    // Four characters of two bytes each go in; three replacements and the terminating zero fill
    // the four bytes.
    font_text_from_utf8("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", small, sizeof(small));
    EXPECT_STREQ(small, "???");
    font_text_from_utf8(nullptr, small, sizeof(small));
    EXPECT_STREQ(small, "");
}
