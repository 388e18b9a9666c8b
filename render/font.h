// The bitmap font cut from the interface sheet, and text drawn with it.
// Text is bytes: no multi-byte decoding.
#pragma once

#include <stdint.h>

#include "platform/os_window.h"

struct Glyph {
    int32_t x, y;   // top-left of the character's cell in the sheet
    int32_t width;  // advance before spacing, in sheet pixels
    int32_t height; // cell height
};

struct Font {
    Image sheet;         // shares the sheet's pixels, never frees them
    int16_t line_height; // before scaling
    int16_t spacing;     // added to every glyph's width to get its advance
    Glyph glyphs[255];   // one per byte value 0-254; byte 255 has none
};

enum : uint32_t {
    TEXT_FLAG_CENTER = 2,       // center every line within the maximum width
    TEXT_FLAG_CLIP = 8,         // stop at the maximum height, cut lines at the maximum width
    TEXT_FLAG_SINGLE_LINE = 0x10, // no measuring, no wrapping
};

// Scales above this draw nothing: a glyph would outgrow any screen.
static const float GLYPH_MAX_SCALE = 1024.0f;

// Fills the glyph table from `font->sheet`: square cells of sheet width /
// columns pixels, widths measured from the cells' non-transparent columns,
// the space given `space_width`.
void font_build(Font *font, int32_t columns, int32_t space_width, int32_t line_height, int32_t spacing);
// Draws the alpha-255 pixels of a sheet rectangle, each as a scale x scale
// block; the canvas keeps its alpha bytes.
void draw_glyph(Image *canvas, const Image *sheet, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t width,
                int32_t height, float scale);
// Lays out and draws zero-terminated text into the window's back buffer,
// wrapping at the last space or tab before the maximum width. A word wider
// than that stays whole on its own line. A tab draws nothing and moves to
// the next stop of four spaces; byte 255 is skipped.
void draw_text(Window *window, const Font *font, int32_t x, int32_t y, int32_t max_width, int32_t max_height,
               int32_t scale, uint32_t flags, const char *text);
// draw_text laid out as at a scale of 1 pixel per unit and drawn `unit`
// times as large: (x, y) in canvas pixels, the maximum sizes in units. The
// result is the text draw_text gives at unit 1, each pixel a unit x unit
// block, wrapped and centred alike.
void draw_text_units(Window *window, const Font *font, int32_t x, int32_t y, int32_t max_width, int32_t max_height,
                     int32_t scale, int32_t unit, uint32_t flags, const char *text);

// UTF-8 text as the font draws it, whose glyphs are ASCII's: printable
// ASCII stays, and every other character (a whole UTF-8 sequence, or a
// byte that begins none) becomes one '?'. Writes at most capacity - 1 bytes
// and a zero; whole characters only.
void font_text_from_utf8(const char *utf8, char *out, int32_t capacity);

// The wrapped layout draw_text would give the text: its line count and its
// widest line, in canvas pixels (a word wider than the maximum counts whole).
struct TextExtent {
    int32_t lines;
    int32_t widest;
};
TextExtent measure_text(const Font *font, int32_t max_width, int32_t scale, uint32_t flags, const char *text);
