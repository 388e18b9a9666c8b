// The PNG writer against stb_image: a picture made from the input (its
// first bytes its shape and alpha, the rest its pixels, repeated) is
// written, on one thread and in bands, and must decode to its own pixels.
#include "decode/decode_threads.h"
#include "decode/picture_decoder.h"
#include "decode/png_writer.h"
#include "platform/os_services.h"
#include "render/image.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    int32_t w = 1 + (data[0] | (data[1] & 1) << 8), h = 1 + (data[2] | (data[3] & 1) << 8); // up to 512
    bool opaque = data[4] & 1, bands = data[4] & 2;
    data += 5;
    size -= 5;
    std::vector<uint32_t> pixels((size_t)w * (size_t)h);
    for (size_t i = 0; i < pixels.size(); i++) {
        uint32_t p = 0;
        for (size_t k = 0; k < 4 && size; k++)
            p = p << 8 | data[(4 * i + k) % size];
        pixels[i] = opaque ? p | 0xFF000000u : p;
    }
    Image image = {};
    image.width = w;
    image.height = h;
    image.data = pixels.data();
    String png = {0, nullptr};
    if (!png_write(&image, bands ? encode_band_pool() : nullptr, &png, nullptr))
        abort();
    Image decoded = {};
    bool read = decode_picture_by_stb((const uint8_t *)png.data, png.length, &decoded, true);
    os_free(png.data);
    if (!read || decoded.width != w || decoded.height != h ||
        memcmp(decoded.data, pixels.data(), pixels.size() * 4) != 0)
        abort();
    image_free(decoded.data);
    return 0;
}
