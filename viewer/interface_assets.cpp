// The interface sheet and the viewer's start-up.
#include "viewer/interface_assets.h"

#include "assets/builtin_sheet.h"
#include "render/image.h"
#include "viewer/chrome_buttons.h"
#include "viewer/resample_worker.h"

#include <stb_image.h>
#include <stdio.h>
#include <string.h>

Image interface_sheet;
Font interface_font;

static const int32_t FONT_COLUMNS = 32;     // cells per sheet row
static const int32_t FONT_SPACE_WIDTH = 6;  // sheet pixels
static const int32_t FONT_LINE_HEIGHT = 12; // sheet pixels
static const int32_t FONT_SPACING = -1;     // neighbouring outlines overlap one column

// Takes decoded 4-byte pixels into a new Image with its alpha flags; the
// decoder's buffer is released either way.
static bool image_from_decoded(Image *image, unsigned char *pixels, int w, int h)
{
    Image made = image_alloc(w, h);
    if (made.data) {
        memcpy(made.data, pixels, (size_t)w * (size_t)h * 4);
        image_scan_alpha(&made);
    }
    stbi_image_free(pixels);
    if (!made.data)
        return false;
    *image = made;
    return true;
}

int32_t load_image_file(Image *image, String path)
{
    if (!path.data || path.length <= 0)
        return 1;
    char name[1024];
    if (path.length >= (int64_t)sizeof(name))
        return 1;
    memcpy(name, path.data, (size_t)path.length);
    name[path.length] = 0;
    FILE *file = fopen(name, "rb");
    if (!file)
        return 1;
    int w = 0, h = 0, channels = 0;
    // The decoder seeks back over what it read ahead and did not use.
    unsigned char *pixels = stbi_load_from_file(file, &w, &h, &channels, 4);
    fclose(file);
    if (!pixels)
        return 1;
    return image_from_decoded(image, pixels, w, h) ? 0 : 1;
}

bool sheet_fits_layout(const Image *sheet)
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
    int w = 0, h = 0, channels = 0;
    unsigned char *pixels = stbi_load_from_memory((const unsigned char *)builtin_sheet.data,
                                                  (int)builtin_sheet.length, &w, &h, &channels, 4);
    return pixels && image_from_decoded(sheet, pixels, w, h);
}

Image interface_load_sheet(void)
{
    Image sheet = {};
    if (!load_replacement_sheet(&sheet))
        load_builtin_sheet(&sheet);
    return sheet;
}

void viewer_init(void)
{
    chrome_build_buttons();
    // Without a sheet, texts and icons draw nothing and the rest works.
    interface_sheet = interface_load_sheet();
    interface_font.sheet = interface_sheet;
    font_build(&interface_font, FONT_COLUMNS, FONT_SPACE_WIDTH, FONT_LINE_HEIGHT, FONT_SPACING);
    os_create_lock(&resampled_lock);
    os_create_lock(&picture_lock);
    os_create_thread(resample_worker, 0);
}
