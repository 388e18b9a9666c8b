// Bitmap font: glyph table, glyph drawing and text layout.
//
// Layout works in sheet pixels (the width m of a line) and scales only when
// comparing with the maximum width or placing a glyph, so every line is
// measured and drawn with the same advances.
#include "render/font.h"

#include "render/image.h"
#include "render/image_internal.h"

static const int64_t INT32_LOW = -2147483647 - 1;
static const int64_t INT32_HIGH = 2147483647;

// ------------------------------------------------------------------ building

// Soft pixels count: only a fully transparent column is empty.
static int32_t measure_cell(const Image *sheet, int64_t x, int64_t y, int64_t cell)
{
    if (!image_has_pixels(sheet) || x >= sheet->width || y >= sheet->height)
        return 0;
    // A cell that runs off a small sheet is measured on its part inside.
    int64_t columns = x + cell > sheet->width ? sheet->width - x : cell;
    int64_t rows = y + cell > sheet->height ? sheet->height - y : cell;
    for (int64_t j = columns - 1; j >= 0; j--)
        for (int64_t i = 0; i < rows; i++)
            if (sheet->data[(y + i) * sheet->width + x + j] >> 24)
                return (int32_t)(j + 1);
    return 0;
}

static int32_t cell_origin(int64_t cell, int64_t index)
{
    int64_t at = cell * index;
    return at > INT32_HIGH ? (int32_t)INT32_HIGH : (int32_t)at;
}

void font_build(Font *font, int32_t columns, int32_t space_width, int32_t line_height, int32_t spacing)
{
    if (!font)
        return;
    font->line_height = (int16_t)line_height;
    font->spacing = (int16_t)spacing;
    int32_t k = columns > 0 ? columns : 1;
    int64_t cell = (columns > 0 && font->sheet.width > 0) ? font->sheet.width / columns : 0;
    for (int32_t c = 0; c < 255; c++) {
        Glyph *g = &font->glyphs[c];
        g->x = cell_origin(cell, c % k);
        g->y = cell_origin(cell, c / k);
        g->height = (int32_t)cell;
        g->width = (c == ' ') ? space_width : measure_cell(&font->sheet, g->x, g->y, cell);
    }
}

// ------------------------------------------------------------------- glyphs

// Colour bytes from the sheet, alpha from the canvas.
static void put_glyph_pixel(Image *canvas, int64_t x, int64_t y, uint32_t colour)
{
    if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height)
        return;
    uint32_t *pixel = canvas->data + y * canvas->width + x;
    *pixel = (*pixel & 0xFF000000u) | (colour & 0x00FFFFFFu);
}

// The points a source pixel covers: truncate(u + j * scale + x) for u below
// the scale, evaluated in single precision; points only grow with u and v,
// so the loops stop at the canvas edge.
static void put_glyph_block(Image *canvas, int64_t j, int64_t i, int32_t x, int32_t y, float scale, uint32_t colour)
{
    for (float v = 0.0f; v < scale; v += 1.0f) {
        float py = v + (float)i * scale + (float)y;
        if ((double)py >= (double)canvas->height)
            return;
        if (!(py > -1.0f))
            continue;
        for (float u = 0.0f; u < scale; u += 1.0f) {
            float px = u + (float)j * scale + (float)x;
            if ((double)px >= (double)canvas->width)
                break;
            if (px > -1.0f)
                put_glyph_pixel(canvas, (int64_t)px, (int64_t)py, colour);
        }
    }
}

void draw_glyph(Image *canvas, const Image *sheet, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t width,
                int32_t height, float scale)
{
    if (!image_has_pixels(canvas) || !image_has_pixels(sheet) || !(scale > 0.0f) || !(scale <= GLYPH_MAX_SCALE))
        return;
    if (sx >= sheet->width || sy >= sheet->height)
        return;
    int64_t cx = sx, cy = sy, cw = width, ch = height;
    // As draw_image clips its source: the sheet's left or top edge does not move the glyph.
    image_clip_source(&cx, &cw, sheet->width);
    image_clip_source(&cy, &ch, sheet->height);
    for (int64_t i = 0; i < ch; i++) {
        const uint32_t *row = sheet->data + (cy + i) * sheet->width + cx;
        for (int64_t j = 0; j < cw; j++) {
            if ((row[j] >> 24) != 255)
                continue;
            if (scale == 1.0f)
                put_glyph_pixel(canvas, x + j, y + i, row[j]);
            else
                put_glyph_block(canvas, j, i, x, y, scale, row[j]);
        }
    }
}

// --------------------------------------------------------------------- text

struct TextStyle {
    const Font *font;
    int64_t scale;
    int64_t max_width, max_height; // never negative
    uint32_t flags;
    int64_t unit; // canvas pixels per pixel of the layout
};

// A measured line: the index of the byte that ended it (not drawn, consumed)
// and its width in sheet pixels.
struct TextLine {
    int64_t end;
    int64_t width;
};

static int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The line width after byte c. A tab moves to the next stop strictly
// beyond m; byte 255 has no glyph and takes no room.
static int64_t advance_over(const Font *font, uint8_t c, int64_t m)
{
    if (c == '\t') {
        int64_t stop = 4 * (int64_t)font->glyphs[(uint8_t)' '].width;
        return stop > 0 ? (floor_div(m, stop) + 1) * stop : m;
    }
    if (c == 255)
        return m;
    return m + font->glyphs[c].width + font->spacing;
}

// A word too wide for the line runs on to the next space, newline or the
// end of the text, and is kept whole.
static TextLine extend_word(const Font *font, const char *text, int64_t i, int64_t m)
{
    for (; text[i] && text[i] != ' ' && text[i] != '\n'; i++)
        m = advance_over(font, (uint8_t)text[i], m);
    return {i, m};
}

static TextLine measure_line(const TextStyle *t, const char *text, int64_t start)
{
    int64_t m = 0, break_at = -1, break_width = 0;
    for (int64_t i = start;; i++) {
        uint8_t c = (uint8_t)text[i];
        if (c == 0 || c == '\n')
            return {i, m};
        if (c == ' ' || c == '\t') {
            // The break is not drawn, so its advance is not part of the
            // width a line is centred by.
            break_at = i;
            break_width = m;
        }
        m = advance_over(t->font, c, m);
        if (t->scale * m > t->max_width)
            return break_at > start ? TextLine{break_at, break_width} : extend_word(t->font, text, i + 1, m);
    }
}

static TextLine whole_rest(const char *text, int64_t start)
{
    int64_t end = start;
    while (text[end])
        end++;
    return {end, 0};
}

static bool fits_int32(int64_t v)
{
    return v >= INT32_LOW && v <= INT32_HIGH;
}

// Draws bytes [start, end) with the pen o = o0 + scale * (width so far),
// in layout pixels from x.
static void draw_text_line(Image *canvas, const TextStyle *t, const char *text, TextLine line, int64_t start,
                           int64_t x, int64_t pen_y, int64_t o0)
{
    const int64_t unit = t->unit;
    const Font *font = t->font;
    bool clip = (t->flags & TEXT_FLAG_CLIP) != 0;
    int64_t m = 0;
    for (int64_t i = start; i < line.end; i++) {
        uint8_t c = (uint8_t)text[i];
        if (c == '\t' || c == 255) {
            m = advance_over(font, c, m);
            continue;
        }
        const Glyph *g = &font->glyphs[c];
        int64_t o = o0 + t->scale * m;
        if (clip && o + t->scale * g->width > t->max_width)
            return;
        int64_t at = x + unit * o;
        bool placed = (!clip || o >= 0) && at < canvas->width && pen_y < canvas->height;
        if (placed && fits_int32(at) && fits_int32(pen_y))
            draw_glyph(canvas, &font->sheet, (int32_t)at, (int32_t)pen_y, g->x, g->y, g->width, g->height,
                       (float)(t->scale * unit));
        m = advance_over(font, c, m);
    }
}

static int64_t single_line_width(const Font *font, const char *text, int64_t start, int64_t end)
{
    int64_t m = 0;
    for (int64_t i = start; i < end; i++)
        m = advance_over(font, (uint8_t)text[i], m);
    return m;
}

TextExtent measure_text(const Font *font, int32_t max_width, int32_t scale, uint32_t flags, const char *text)
{
    TextExtent extent = {0, 0};
    if (!font || !text || scale < 1 || scale > GLYPH_MAX_SCALE)
        return extent;
    TextStyle t = {font, scale, max_width > 0 ? max_width : 0, 0, flags, 1};
    for (int64_t start = 0; text[start];) {
        TextLine line = (flags & TEXT_FLAG_SINGLE_LINE) ? whole_rest(text, start) : measure_line(&t, text, start);
        if (flags & TEXT_FLAG_SINGLE_LINE)
            line.width = single_line_width(font, text, start, line.end);
        int64_t width = t.scale * line.width;
        extent.lines++;
        extent.widest = width > extent.widest ? (int32_t)(width < INT32_HIGH ? width : INT32_HIGH) : extent.widest;
        if (!text[line.end])
            break;
        start = line.end + 1;
    }
    return extent;
}

void draw_text(Window *window, const Font *font, int32_t x, int32_t y, int32_t max_width, int32_t max_height,
               int32_t scale, uint32_t flags, const char *text)
{
    draw_text_units(window, font, x, y, max_width, max_height, scale, 1, flags, text);
}

void draw_text_units(Window *window, const Font *font, int32_t x, int32_t y, int32_t max_width, int32_t max_height,
                     int32_t scale, int32_t unit, uint32_t flags, const char *text)
{
    // A scale of 0 or below, or one draw_glyph refuses, would draw nothing.
    if (!window || !font || !text || scale < 1 || unit < 1 || (int64_t)scale * unit > GLYPH_MAX_SCALE ||
        !image_has_pixels(&window->image))
        return;
    TextStyle t = {font, scale, max_width > 0 ? max_width : 0, max_height > 0 ? max_height : 0, flags, unit};
    int64_t start = 0, offset = 0;
    while (text[start]) {
        if ((flags & TEXT_FLAG_CLIP) && t.max_height < offset)
            return;
        TextLine line = (flags & TEXT_FLAG_SINGLE_LINE) ? whole_rest(text, start) : measure_line(&t, text, start);
        int64_t o0 = (flags & TEXT_FLAG_CENTER) ? t.max_width / 2 - (t.scale * line.width) / 2 : 0;
        draw_text_line(&window->image, &t, text, line, start, x, (int64_t)y + unit * offset, o0);
        if (!text[line.end])
            return;
        start = line.end + 1;
        offset += t.scale * font->line_height;
    }
}

// The length of the UTF-8 sequence at `s`, or 0 where none begins.
static int32_t utf8_sequence_length(const uint8_t *s)
{
    int32_t length = s[0] >= 0xF0 && s[0] <= 0xF4 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 ? 2 : 0;
    if (s[0] > 0xF4)
        return 0;
    for (int32_t i = 1; i < length; i++)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

void font_text_from_utf8(const char *utf8, char *out, int32_t capacity)
{
    if (!out || capacity <= 0)
        return;
    int32_t n = 0;
    const uint8_t *s = (const uint8_t *)(utf8 ? utf8 : "");
    while (*s && n < capacity - 1) {
        if (*s >= 0x20 && *s < 0x7F) {
            out[n++] = (char)*s++;
            continue;
        }
        int32_t length = *s >= 0x80 ? utf8_sequence_length(s) : 0;
        s += length > 0 ? length : 1;
        out[n++] = '?';
    }
    out[n] = 0;
}
