// Decoding pasted and dropped pictures. The decoder runs only on bytes the
// guard admits, and only inside a fence: its blocks are budgeted, and a
// failed assertion abandons the decode with every block given back.
#include "viewer/picture_decoder.h"

#include "platform/os_services.h"
#include "render/image.h"
#include "viewer/picture_guard.h"

#include <stb_image.h>
#include <string.h>

static const uint64_t DECODER_HEADER_BUDGET = (uint64_t)1 << 20; // bytes: the header readers' state records

struct DecodedPixels {
    unsigned char *bytes; // the decoder's buffer: red, green, blue, alpha per pixel
    int width, height;
};

// Asks the decoder for the size, weighs it, then decodes. Sizes come back
// as plain ints, which the guard checks before anything is allocated.
static bool decode_weighed(const uint8_t *bytes, int64_t length, DecoderFence *fence, DecodedPixels *d)
{
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, (int)length, &width, &height, &channels))
        return false;
    if (!picture_size_acceptable(bytes, length, width, height))
        return false;
    fence->budget = picture_decode_budget(bytes, length, width, height);
    d->bytes = stbi_load_from_memory(bytes, (int)length, &d->width, &d->height, &channels, 4);
    // The picture must be the one that was weighed.
    int64_t weighed = (int64_t)width * (height < 0 ? -(int64_t)height : height);
    return d->bytes && d->width > 0 && d->height > 0 && (int64_t)d->width * d->height <= weighed;
}

// Red and blue change places: the decoder's byte order is red first, an
// Image pixel's is blue first.
static void swap_red_and_blue(Image *image)
{
    int64_t pixels = (int64_t)image->width * image->height;
    for (int64_t i = 0; i < pixels; i++) {
        uint32_t v = image->data[i];
        image->data[i] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    }
}

static bool image_from_pixels(DecodedPixels *d, Image *out)
{
    Image image = image_alloc(d->width, d->height);
    if (image.data) {
        memcpy(image.data, d->bytes, (size_t)d->width * (size_t)d->height * 4);
        image_scan_alpha(&image);
    }
    stbi_image_free(d->bytes);
    d->bytes = nullptr;
    if (!image.data)
        return false;
    *out = image;
    return true;
}

// Nothing here changes after setjmp, so nothing is lost when a failed
// assertion returns to it; the fence itself lives in the caller's frame.
static bool decode_fenced(DecoderFence *fence, const uint8_t *bytes, int64_t length, Image *out)
{
    if (setjmp(fence->escape) != 0)
        return false;
    decoder_fence_enter(fence, DECODER_HEADER_BUDGET);
    DecodedPixels decoded = {};
    return decode_weighed(bytes, length, fence, &decoded) && image_from_pixels(&decoded, out);
}

bool decode_picture_in_decoder_order(const uint8_t *bytes, int64_t length, Image *out)
{
    if (!out || !picture_header_acceptable(bytes, length))
        return false;
    DecoderFence fence;
    bool decoded = decode_fenced(&fence, bytes, length, out);
    decoder_fence_leave(&fence);
    return decoded;
}

bool decode_picture(const uint8_t *bytes, int64_t length, Image *out)
{
    if (!decode_picture_in_decoder_order(bytes, length, out))
        return false;
    swap_red_and_blue(out);
    return true;
}
