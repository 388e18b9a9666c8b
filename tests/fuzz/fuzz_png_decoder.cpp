// The PNG decoder against stb_image on any bytes: where stb_image decodes,
// the decoder must too, to the same size, flags and pixels in both byte
// orders. Where only the decoder accepts the bytes (data damaged after the
// last row, a stream cut in its last bytes), nothing is compared. A
// palette index past every colour the file wrote is left out: stb_image
// gives whatever its stack held there.
#include "decode/picture_decoder.h"
#include "decode/picture_guard.h"
#include "decode/png_decoder.h"
#include "platform/os_services.h"
#include "render/image.h"

#include <initializer_list>
#include <stdlib.h>
#include <string.h>

static bool palette_overrun(const uint8_t *data, size_t size)
{
    PngFile file;
    if (!png_read_file(data, (int64_t)size, &file))
        return false;
    DecoderFence fence;
    decoder_fence_enter(&fence, (uint64_t)1 << 30);
    Image image = {};
    bool overrun = false;
    if (png_decode_file(&file, true, 1, &image, &overrun) == PNG_DECODED)
        image_free(image.data);
    decoder_fence_leave(&fence);
    return overrun;
}

static bool same_pixels(const Image &a, const Image &b)
{
    return a.width == b.width && a.height == b.height && a.flags == b.flags &&
           memcmp(a.data, b.data, (size_t)a.width * (size_t)a.height * 4) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The other formats go to stb_image either way (fuzz_decode_picture).
    if (picture_format(data, (int64_t)size) != PICTURE_PNG)
        return 0;
    for (bool blue_first : {true, false}) {
        Image ours = {}, theirs = {};
        bool we = blue_first ? decode_picture(data, (int64_t)size, &ours)
                             : decode_picture_in_decoder_order(data, (int64_t)size, &ours);
        bool they = decode_picture_by_stb(data, (int64_t)size, &theirs, blue_first);
        if (we && !image_has_pixels(&ours))
            abort();
        if (they && !(we && same_pixels(ours, theirs)) && !palette_overrun(data, size))
            abort();
        image_free(ours.data);
        image_free(theirs.data);
    }
    if (decoder_fence_current())
        abort();
    return 0;
}
