// Any bytes through decode_picture: the sanitizers catch a decoder that
// strays outside its buffers, libFuzzer's limits one that takes too long or
// too much memory, and the checks below a fence that keeps a block.
#include "decode/picture_decoder.h"
#include "platform/os_services.h"
#include "render/image.h"

#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Image image = {};
    if (decode_picture(data, (int64_t)size, &image)) {
        if (!image_has_pixels(&image))
            abort();
        image_free(image.data);
    }
    // Every decode leaves its fence, whatever happened inside it.
    if (decoder_fence_current())
        abort();
    return 0;
}
