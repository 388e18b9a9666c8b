// The interface sheet (swatches, font glyphs and button icons) and the
// viewer's start-up.
#pragma once

#include "platform/os_window.h"
#include "render/font.h"

// Made once by viewer_init on the main thread, read-only afterwards. The
// sheet's pixels keep the decoder's byte order (red first); everything drawn
// from it is black, white or grey, so the exchange never shows.
extern Image interface_sheet;
extern Font interface_font;

static const int32_t SHEET_MIN_WIDTH = 320; // pixels: the icon row reaches x = 319
static const int32_t SHEET_MIN_HEIGHT = 96; // pixels: the icon row reaches y = 95

// Decodes an image file (a UTF-8 path with a zero byte after it) into 4-byte
// pixels in the decoder's byte order, with its alpha flags, through the same
// checks as pasted pictures. 0 on success, 1 when the file cannot be read or
// decoded.
int32_t load_image_file(Image *image, String path);
// Whether a sheet has room for the whole layout: the icon row and eight rows
// of 32 square font cells.
bool sheet_fits_layout(const Image *sheet);
// The sheet in use: "icons.png" beside the executable when it decodes and
// has the whole layout, else the built-in copy; empty if neither decodes.
Image interface_load_sheet(void);
// The button table, the sheet ("icons.png" beside the executable, else the
// built-in copy), the font, the two locks and the resampling worker.
void viewer_init(void);
