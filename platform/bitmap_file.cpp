// A clipboard bitmap (a DIB block: header, masks, colour table, pixels) made
// into a BMP file by putting a file header in front. No system call, so the
// native build and its tests run the same code; the block is untrusted input
// from whichever program filled the clipboard.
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
