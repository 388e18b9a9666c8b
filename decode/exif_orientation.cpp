// The EXIF orientation of a JPEG and the turn that stands its picture upright.
//
// The reader sees the same untrusted bytes as the decoder. It walks only the
// segments in front of the frame, reads one IFD and no chain, and takes any
// doubt (a length or count that does not fit, an unexpected type) to mean the
// picture is stored upright.
#include "decode/exif_orientation.h"

#include "render/image.h"
#include "render/image_turn.h"

#include <string.h>

static const int64_t TIFF_HEADER_BYTES = 8; // byte order, 42, IFD0's offset
static const int64_t TIFF_ENTRY_BYTES = 12; // tag, type, count, value
static const uint32_t TIFF_TAG_ORIENTATION = 0x0112;
static const uint32_t TIFF_TYPE_SHORT = 3;
static const uint32_t JPEG_APP1 = 0xE1;

struct TiffBlock {
    const uint8_t *bytes;
    int64_t length;
    bool big_endian;
};

// Bounds are checked by the caller, once for a whole structure.
static uint32_t tiff_16(const TiffBlock *t, int64_t at)
{
    const uint8_t *p = t->bytes + at;
    return t->big_endian ? (uint32_t)p[0] << 8 | p[1] : (uint32_t)p[1] << 8 | p[0];
}

static uint32_t tiff_32(const TiffBlock *t, int64_t at)
{
    uint32_t first = tiff_16(t, at), second = tiff_16(t, at + 2);
    return t->big_endian ? first << 16 | second : second << 16 | first;
}

static PictureOrientation tiff_orientation(const uint8_t *bytes, int64_t length)
{
    if (length < TIFF_HEADER_BYTES)
        return ORIENTATION_NORMAL;
    TiffBlock t = {bytes, length, memcmp(bytes, "MM\0*", 4) == 0};
    if (!t.big_endian && memcmp(bytes, "II*\0", 4) != 0)
        return ORIENTATION_NORMAL;
    // IFD0 whole inside the block: its count, its entries and the next IFD's
    // offset, which is never followed. An offset into the header is damage.
    int64_t ifd = tiff_32(&t, 4);
    if (ifd < TIFF_HEADER_BYTES || ifd > length - 2)
        return ORIENTATION_NORMAL;
    int64_t entries = tiff_16(&t, ifd);
    if (2 + entries * TIFF_ENTRY_BYTES + 4 > length - ifd)
        return ORIENTATION_NORMAL;
    for (int64_t i = 0; i < entries; i++) {
        int64_t at = ifd + 2 + i * TIFF_ENTRY_BYTES;
        if (tiff_16(&t, at) != TIFF_TAG_ORIENTATION)
            continue;
        // One SHORT sits in the first two bytes of the value field.
        uint32_t value = tiff_16(&t, at + 8);
        bool one_short = tiff_16(&t, at + 2) == TIFF_TYPE_SHORT && tiff_32(&t, at + 4) == 1;
        return one_short && value >= ORIENTATION_NORMAL && value <= ORIENTATION_TURN_COUNTER_CLOCKWISE
                   ? (PictureOrientation)value
                   : ORIENTATION_NORMAL;
    }
    return ORIENTATION_NORMAL;
}

// The segments the decoder takes in front of its frame: tables, restart
// interval, application data, comments. The frame, a scan, the end or any
// other marker ends the walk: an orientation after them is not the picture's.
static bool jpeg_header_segment(uint32_t code)
{
    return code == 0xC4 || code == 0xDB || code == 0xDD || (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
}

PictureOrientation jpeg_orientation(const uint8_t *bytes, int64_t length)
{
    if (!bytes || length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return ORIENTATION_NORMAL;
    int64_t at = 2;
    while (at < length && bytes[at] == 0xFF) {
        while (at < length && bytes[at] == 0xFF) // a marker's fill bytes
            at++;
        if (length - at < 3)
            return ORIENTATION_NORMAL;
        uint32_t code = bytes[at];
        int64_t size = (int64_t)bytes[at + 1] << 8 | bytes[at + 2]; // counts its own two bytes
        if (!jpeg_header_segment(code) || size < 2 || size - 2 > length - at - 3)
            return ORIENTATION_NORMAL;
        const uint8_t *body = bytes + at + 3;
        if (code == JPEG_APP1 && size - 2 >= 6 && memcmp(body, "Exif\0\0", 6) == 0)
            return tiff_orientation(body + 6, size - 8);
        at += 1 + size;
    }
    return ORIENTATION_NORMAL;
}

// The layout that stands a picture stored this way upright.
static ImageTurn upright_turn(PictureOrientation orientation)
{
    switch (orientation) {
    case ORIENTATION_MIRRORED_LEFT_RIGHT: return IMAGE_TURN_MIRROR_LEFT_RIGHT;
    case ORIENTATION_TURNED_180: return IMAGE_TURN_HALF;
    case ORIENTATION_MIRRORED_TOP_BOTTOM: return IMAGE_TURN_MIRROR_TOP_BOTTOM;
    case ORIENTATION_TRANSPOSED: return IMAGE_TURN_TRANSPOSE;
    case ORIENTATION_TURN_CLOCKWISE: return IMAGE_TURN_CLOCKWISE;
    case ORIENTATION_TRANSVERSE: return IMAGE_TURN_TRANSVERSE;
    case ORIENTATION_TURN_COUNTER_CLOCKWISE: return IMAGE_TURN_COUNTER_CLOCKWISE;
    default: return IMAGE_TURN_NONE;
    }
}

bool picture_turn_upright(Image *image, PictureOrientation orientation)
{
    if (!image_has_pixels(image) || orientation <= ORIENTATION_NORMAL ||
        orientation > ORIENTATION_TURN_COUNTER_CLOCKWISE)
        return true;
    Image upright = image_turned(image, upright_turn(orientation));
    if (!upright.data)
        return false;
    image_free(image->data);
    *image = upright;
    return true;
}
