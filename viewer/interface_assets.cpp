// The interface sheet and its font.
#include "viewer/interface_assets.h"

#include "assets/builtin_sheet.h"
#include "decode/picture_decoder.h"
#include "platform/os_services.h"
#include "render/image.h"

#include <string.h>

Image interface_sheet;
Font interface_font;

static const int32_t SHEET_MIN_WIDTH = 320; // pixels: the icon row reaches x = 319
static const int32_t SHEET_MIN_HEIGHT = 96; // pixels: the icon row reaches y = 95

static const int32_t FONT_COLUMNS = 32;     // cells per sheet row
static const int32_t FONT_SPACE_WIDTH = 6;  // sheet pixels
static const int32_t FONT_LINE_HEIGHT = 12; // sheet pixels
static const int32_t FONT_SPACING = -1;     // neighbouring outlines overlap one column

// The sheet's pixels keep the decoder's byte order, red first; everything
// drawn from it is grey, so the order does not show.
int32_t load_image_file(Image *image, String path)
{
    String bytes = {};
    if (!path.data || path.length <= 0 || os_read_entire_file(path, &bytes) != 0)
        return 1;
    bool decoded = decode_picture_in_decoder_order((const uint8_t *)bytes.data, bytes.length, image);
    os_free(bytes.data);
    return decoded ? 0 : 1;
}

// Whether a sheet has room for the whole layout: the icon row and eight rows
// of 32 square font cells.
static bool sheet_fits_layout(const Image *sheet)
{
    int32_t cell = sheet->width / FONT_COLUMNS;
    return sheet->data && sheet->width >= SHEET_MIN_WIDTH && sheet->height >= SHEET_MIN_HEIGHT &&
           sheet->height >= 8 * cell;
}

// "icons.png" beside the executable, if it decodes and has the whole layout.
static bool load_replacement_sheet(Image *sheet)
{
    static const char FILE_NAME[] = "icons.png";
    if (!exe_dir.data || exe_dir.length <= 0)
        return false;
    char path[1024];
    if (exe_dir.length + (int64_t)sizeof(FILE_NAME) > (int64_t)sizeof(path))
        return false;
    memcpy(path, exe_dir.data, (size_t)exe_dir.length);
    memcpy(path + exe_dir.length, FILE_NAME, sizeof(FILE_NAME));
    Image loaded = {};
    if (load_image_file(&loaded, String{exe_dir.length + (int64_t)sizeof(FILE_NAME) - 1, path}) != 0)
        return false;
    if (!sheet_fits_layout(&loaded)) {
        image_free(loaded.data);
        return false;
    }
    *sheet = loaded;
    return true;
}

static bool load_builtin_sheet(Image *sheet)
{
    if (!builtin_sheet.data || builtin_sheet.length <= 8)
        return false;
    return decode_picture_in_decoder_order((const uint8_t *)builtin_sheet.data, builtin_sheet.length, sheet);
}

Image interface_load_sheet(void)
{
    Image sheet = {};
    if (!load_replacement_sheet(&sheet))
        load_builtin_sheet(&sheet);
    return sheet;
}

void interface_load_assets(void)
{
    // Without a sheet, texts and icons draw nothing and the rest works.
    interface_sheet = interface_load_sheet();
    interface_font.sheet = interface_sheet;
    font_build(&interface_font, FONT_COLUMNS, FONT_SPACE_WIDTH, FONT_LINE_HEIGHT, FONT_SPACING);
}
