// Any bytes as a clipboard bitmap block: turned into a BMP file as a paste
// does, then decoded as a paste would decode it. The conversion trusts
// nothing in the block's header, so the sanitizers must see no stray read.
#include "decode/picture_decoder.h"
#include "platform/os_services_internal.h"
#include "render/image.h"

#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact copy, so a read past the block lands outside any allocation.
    uint8_t *block = (uint8_t *)malloc(size ? size : 1);
    memcpy(block, data, size);
    String file = {};
    if (os_bmp_from_dib(block, size, &file) == 0) {
        if (file.length != (int64_t)size + 14 || memcmp(file.data, "BM", 2) != 0)
            abort();
        Image image = {};
        if (decode_picture((const uint8_t *)file.data, file.length, &image))
            image_free(image.data);
        os_free(file.data);
    }
    free(block);
    return 0;
}
