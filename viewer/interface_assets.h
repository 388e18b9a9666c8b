// The interface sheet (swatches, font glyphs and button icons) and the font
// cut from it.
#pragma once

#include "platform/os_window.h"
#include "render/font.h"

// Made once at the viewer's start-up on the main thread, read-only
// afterwards. The sheet's pixels keep the decoder's byte order (red first);
// everything drawn from it is black, white or grey, so the exchange never
// shows.
extern Image interface_sheet;
extern Font interface_font;

// Decodes an image file (a UTF-8 path with a zero byte after it) into 4-byte
// pixels in the decoder's byte order, with its alpha flags, through the same
// checks as pasted pictures. 0 on success, 1 when the file cannot be read or
// decoded.
int32_t load_image_file(Image *image, String path);
// The sheet in use: "icons.png" beside the executable when it decodes and
// has the whole layout, else the built-in copy; empty if neither decodes.
Image interface_load_sheet(void);
// Loads the sheet in use into interface_sheet and builds interface_font
// from it.
void interface_load_assets(void);
