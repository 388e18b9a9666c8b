// Pictures encoded as PNG files, for copying them out through the
// clipboard. No system call, so the native build and its tests run the
// same code.
#include "platform/os_services_internal.h"

// The encoder writes to memory only (platform/stb_libraries.cpp).
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
#include <string.h>

// Filtered rows (a filter byte and four bytes a pixel) the encoder may be
// given. Its sizes are ints, and the buffer it compresses into doubles as it
// grows, reaching twice the stream, which is at most 9/8 of the rows: this
// keeps every size it computes below 2^31.
static const uint64_t PNG_MAX_FILTERED_BYTES = (uint64_t)1 << 29;
// The encoder's blocks are limited only by the heap; the fence is there to
// give them all back when one is refused half-way.
static const uint64_t PNG_ENCODER_BUDGET = UINT64_MAX;

struct PngOutput {
    String *png;
};

// The encoder hands over the finished file once, from a block it frees
// itself; the copy is the caller's.
static void take_png(void *context, void *data, int size)
{
    PngOutput *output = (PngOutput *)context;
    char *copy = size > 0 ? (char *)os_alloc((uint32_t)size + 1) : nullptr;
    if (!copy)
        return;
    memcpy(copy, data, (size_t)size);
    copy[size] = 0;
    output->png->length = size;
    output->png->data = copy;
}

static bool encodable(const Image *image)
{
    if (!image || !image->data || image->width <= 0 || image->height <= 0)
        return false;
    uint64_t filtered = ((uint64_t)image->width * 4 + 1) * (uint64_t)image->height;
    return filtered <= PNG_MAX_FILTERED_BYTES;
}

// The picture's bytes in the encoder's order: red, green, blue, alpha.
static uint8_t *rgba_copy(const Image *image)
{
    uint64_t pixels = (uint64_t)image->width * (uint64_t)image->height;
    uint8_t *rgba = (uint8_t *)os_alloc((uint32_t)(pixels * 4));
    if (!rgba)
        return nullptr;
    for (uint64_t i = 0; i < pixels; i++) {
        uint32_t argb = image->data[i];
        rgba[4 * i] = (uint8_t)(argb >> 16);
        rgba[4 * i + 1] = (uint8_t)(argb >> 8);
        rgba[4 * i + 2] = (uint8_t)argb;
        rgba[4 * i + 3] = (uint8_t)(argb >> 24);
    }
    return rgba;
}

// Nothing here changes after setjmp: the encoder's failed checks, among them
// a refused block it goes on without, return to it, and the output is
// written through its pointer.
static bool encode_fenced(DecoderFence *fence, const Image *image, const uint8_t *rgba, PngOutput *output,
                          uint64_t budget)
{
    if (setjmp(fence->escape) != 0)
        return false;
    decoder_fence_enter(fence, budget);
    return stbi_write_png_to_func(take_png, output, image->width, image->height, 4, rgba, image->width * 4) != 0;
}

bool os_encode_png_within(const Image *image, String *png, uint64_t budget)
{
    if (!encodable(image))
        return false;
    uint8_t *rgba = rgba_copy(image);
    if (!rgba)
        return false;
    String encoded = {0, nullptr};
    PngOutput output = {&encoded};
    DecoderFence fence;
    bool written = encode_fenced(&fence, image, rgba, &output, budget);
    decoder_fence_leave(&fence);
    os_free(rgba);
    if (!written || !encoded.data) {
        if (encoded.data)
            os_free(encoded.data);
        return false;
    }
    *png = encoded;
    return true;
}

bool os_encode_png(const Image *image, String *png)
{
    return os_encode_png_within(image, png, PNG_ENCODER_BUDGET);
}
