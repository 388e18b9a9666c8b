// Clipboard bitmaps (DIB blocks: header, masks, colour table, pixels) both
// ways: one made into a BMP file by putting a file header in front, and a
// picture made into one. No system call, so the native build and its tests
// run the same code; a block read is untrusted input from whichever program
// filled the clipboard.
#include "platform/os_services_internal.h"

#include <string.h>

static const uint32_t BMP_FILE_HEADER_SIZE = 14;  // bytes: "BM", file size, reserved, pixel offset
static const uint32_t DIB_INFO_HEADER_SIZE = 40;  // bytes: BITMAPINFOHEADER, the smallest header taken
static const uint32_t DIB_BITFIELDS = 3;          // compression: three masks follow a 40-byte header
static const uint32_t DIB_ALPHABITFIELDS = 6;     // compression: four masks follow a 40-byte header
static const uint32_t DIB_MASK_SIZE = 4;          // bytes per colour mask
static const uint32_t DIB_PALETTE_ENTRY_SIZE = 4; // bytes per colour-table entry (blue, green, red, 0)
// The largest block whose file, with the zero byte every String carries,
// still fits the 32-bit file-size field and a 32-bit allocation.
static const uint64_t DIB_MAX_BLOCK = 0xFFFFFFFFu - BMP_FILE_HEADER_SIZE - 1;

static uint32_t read_u32(const uint8_t *bytes)
{
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

static void write_u32(uint8_t *bytes, uint32_t value)
{
    bytes[0] = (uint8_t)value;
    bytes[1] = (uint8_t)(value >> 8);
    bytes[2] = (uint8_t)(value >> 16);
    bytes[3] = (uint8_t)(value >> 24);
}

// Bytes between the header and the pixels. 64-bit sums: every field may lie.
static uint64_t dib_masks_and_palette(const uint8_t *block, uint32_t header_size)
{
    uint32_t bit_count = (uint32_t)block[14] | (uint32_t)block[15] << 8;
    uint32_t compression = read_u32(block + 16);
    uint64_t colours = read_u32(block + 32);
    uint64_t masks = 0;
    // Later header versions carry their masks inside the header.
    if (header_size == DIB_INFO_HEADER_SIZE && compression == DIB_BITFIELDS)
        masks = 3 * DIB_MASK_SIZE;
    if (header_size == DIB_INFO_HEADER_SIZE && compression == DIB_ALPHABITFIELDS)
        masks = 4 * DIB_MASK_SIZE;
    // An unstated table is full size; a bit count of 0 means embedded JPEG or
    // PNG pixels, which bring their own colours.
    if (colours == 0 && bit_count >= 1 && bit_count <= 8)
        colours = (uint64_t)1 << bit_count;
    return masks + colours * DIB_PALETTE_ENTRY_SIZE;
}

int32_t os_bmp_from_dib(const uint8_t *block, uint64_t size, String *out)
{
    if (!block || size <= DIB_INFO_HEADER_SIZE || size > DIB_MAX_BLOCK)
        return 1;
    uint32_t header_size = read_u32(block);
    if (header_size < DIB_INFO_HEADER_SIZE || header_size > size)
        return 1;
    uint64_t file_size = BMP_FILE_HEADER_SIZE + size;
    uint64_t pixel_offset = BMP_FILE_HEADER_SIZE + header_size + dib_masks_and_palette(block, header_size);
    if (pixel_offset > file_size)
        return 1;
    uint8_t *file = (uint8_t *)os_alloc((uint32_t)file_size + 1);
    if (!file)
        return 1;
    file[0] = 'B';
    file[1] = 'M';
    write_u32(file + 2, (uint32_t)file_size);
    write_u32(file + 6, 0);
    write_u32(file + 10, (uint32_t)pixel_offset);
    memcpy(file + BMP_FILE_HEADER_SIZE, block, (size_t)size);
    file[file_size] = 0;
    out->length = (int64_t)file_size;
    out->data = (char *)file;
    return 0;
}

// ------------------------------------------------- a picture as a DIB block

static const uint32_t DIB_V5_HEADER_SIZE = 124;   // bytes: BITMAPV5HEADER
static const uint32_t DIB_COLOUR_SPACE_SRGB = 0x73524742; // 'sRGB'
static const uint32_t DIB_INTENT_PICTURES = 4;    // LCS_GM_IMAGES: perceptual, for photographs
// The masks of a 0xAARRGGBB pixel: the block holds the pixels as they are.
static const uint32_t DIB_MASKS_ARGB[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

uint64_t os_dibv5_size(const Image *image)
{
    if (!image || !image->data || image->width <= 0 || image->height <= 0)
        return 0;
    uint64_t size = DIB_V5_HEADER_SIZE + (uint64_t)image->width * (uint64_t)image->height * 4;
    return size <= 0xFFFFFFFFu ? size : 0;
}

void os_write_dibv5(const Image *image, uint8_t *block)
{
    uint32_t width = (uint32_t)image->width, height = (uint32_t)image->height;
    memset(block, 0, DIB_V5_HEADER_SIZE);
    write_u32(block, DIB_V5_HEADER_SIZE);
    write_u32(block + 4, width);
    write_u32(block + 8, height); // positive: the bottom row first, as every reader takes
    block[12] = 1;                // planes
    block[14] = 32;               // bits a pixel
    write_u32(block + 16, DIB_BITFIELDS);
    write_u32(block + 20, width * height * 4);
    for (int i = 0; i < 4; i++)
        write_u32(block + 40 + 4 * i, DIB_MASKS_ARGB[i]);
    write_u32(block + 56, DIB_COLOUR_SPACE_SRGB);
    write_u32(block + 108, DIB_INTENT_PICTURES);
    uint8_t *rows = block + DIB_V5_HEADER_SIZE;
    for (uint32_t y = 0; y < height; y++)
        memcpy(rows + (uint64_t)(height - 1 - y) * width * 4, image->data + (uint64_t)y * width,
               (size_t)width * 4);
}
