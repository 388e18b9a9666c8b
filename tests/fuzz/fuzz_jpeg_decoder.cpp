// Any JPEG bytes through our decoder and through stb_image, each behind the
// same guard and in a fence of its own: wherever stb_image gives a picture
// ours must give the same size and the same bytes, and wherever ours gives
// one stb_image must too. The sanitizers watch both. stb_image is asked for
// 4 channels here, so its fence holds a grey file's pixels in 4 bytes each,
// not in the 1 the program asks for.
#include "decode/picture_decoder.h"
#include "decode/picture_guard.h"
#include "platform/os_services.h"
#include "render/image.h"

#include <stb_image.h>
#include <stdlib.h>
#include <string.h>

struct Reference {
    uint8_t *pixels; // malloc'd copy, 4 bytes a pixel, red first
    int width, height;
};

// Nothing here changes after setjmp but what goes through the pointers.
static bool reference_fenced(DecoderFence *fence, const uint8_t *data, int64_t size, Reference *r)
{
    if (setjmp(fence->escape) != 0)
        return false;
    decoder_fence_enter(fence, (uint64_t)1 << 20);
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, (int)size, &width, &height, &channels) ||
        !picture_size_acceptable(data, size, width, height) || !picture_data_acceptable(data, size, width, height))
        return false;
    fence->budget = jpeg_decoder_bytes(data, size, 4) + PICTURE_WORKING_SLACK;
    unsigned char *pixels = stbi_load_from_memory(data, (int)size, &r->width, &r->height, &channels, 4);
    if (!pixels)
        return false;
    size_t bytes = (size_t)r->width * (size_t)r->height * 4;
    r->pixels = (uint8_t *)malloc(bytes);
    memcpy(r->pixels, pixels, bytes);
    stbi_image_free(pixels);
    return true;
}

static bool reference_decode(const uint8_t *data, int64_t size, Reference *r)
{
    if (!picture_header_acceptable(data, size))
        return false;
    DecoderFence fence;
    bool decoded = reference_fenced(&fence, data, size, r);
    decoder_fence_leave(&fence);
    return decoded;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (picture_format(data, (int64_t)size) != PICTURE_JPEG)
        return 0;
    Image ours = {};
    bool decoded = decode_picture_in_decoder_order(data, (int64_t)size, &ours);
    Reference reference = {};
    bool referenced = reference_decode(data, (int64_t)size, &reference);
    if (decoded != referenced)
        abort();
    if (decoded) {
        if (ours.width != reference.width || ours.height != reference.height || ours.flags != 0 ||
            memcmp(ours.data, reference.pixels, (size_t)ours.width * (size_t)ours.height * 4) != 0)
            abort();
        image_free(ours.data);
        free(reference.pixels);
    }
    if (decoder_fence_current())
        abort();
    return 0;
}
