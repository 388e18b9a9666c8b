// Decoding pasted and dropped pictures. The decoder runs only on bytes the
// guard admits, and only inside a fence: its blocks are budgeted, and a
// failed assertion abandons the decode with every block given back.
#include "decode/picture_decoder.h"

#include "decode/exif_orientation.h"
#include "decode/jpeg_decoder.h"
#include "decode/picture_guard.h"
#include "decode/png_decoder.h"
#include "platform/os_services.h"
#include "render/image.h"

#include <stb_image.h>
#include <string.h>

static const uint64_t DECODER_HEADER_BUDGET = (uint64_t)1 << 20; // bytes: the header readers' state records

struct DecodedPixels {
    unsigned char *bytes; // the decoder's buffer: `channels` bytes per pixel, red first
    int width, height;
    int channels;         // 1 grey, 2 grey and alpha, 3 red, green, blue, 4 with alpha
    bool blue_first;      // widen into an Image's byte order, not the decoder's
};

// The channels to ask the decoder for: the file's own where it gives them
// in fewer bytes that make the same pixels once widened here. Not for
// colour JPEGs, whose colour conversion the decoder vectorises only for 4
// channels (asked for 3, a 100-megapixel photograph takes 0.6 s longer to
// save 95 MB), nor PIC, which converts a failed decode's null buffer when
// asked for fewer than 4; GIF and PSD decode into 4 anyway. A JPEG's budget
// holds its pixels in these channels (jpeg_decoder_bytes).
static int requested_channels(const uint8_t *bytes, int64_t length, int file_channels)
{
    switch (picture_format(bytes, length)) {
    case PICTURE_JPEG: return file_channels == 1 ? 0 : 4;
    case PICTURE_PIC:
    case PICTURE_GIF:
    case PICTURE_PSD: return 4;
    default: return 0;
    }
}

// Weighs the declared size against the program's limits and the work the
// picture may cost, and checks the data itself where the decoder trusts it
// (not for our own JPEG decoder, which refuses what that check would as it
// reads), then gives the fence its budget for the decode: false, with the
// reason reported, for a size or data the guard refuses.
static bool size_weighed(const uint8_t *bytes, int64_t length, int64_t width, int64_t height, bool check_data,
                         PictureDecoders decoders, DecoderFence *fence, DecodeReport *report)
{
    report->width = width;
    report->height = height < 0 ? -height : height;
    PictureVerdict verdict = picture_size_verdict(bytes, length, width, height, decoders);
    if (verdict != VERDICT_ACCEPTED) {
        report->refusal = verdict == VERDICT_TOO_LARGE ? REFUSAL_TOO_LARGE : REFUSAL_DAMAGED;
        return false;
    }
    if (check_data && !picture_data_acceptable(bytes, length, width, height))
        return false;
    fence->budget = picture_decode_budget(bytes, length, width, height, decoders);
    return true;
}

// Asks the decoder for the size, weighs it, then decodes. Sizes come back
// as plain ints, which the guard checks before anything is allocated.
static bool decode_weighed(const uint8_t *bytes, int64_t length, DecoderFence *fence, DecodedPixels *d,
                           DecodeReport *report)
{
    int width = 0, height = 0, channels = 0;
    PictureDecoders decoders = picture_format(bytes, length) == PICTURE_PNG ? DECODERS_STB : DECODERS_OWN;
    if (!stbi_info_from_memory(bytes, (int)length, &width, &height, &channels) ||
        !size_weighed(bytes, length, width, height, true, decoders, fence, report))
        return false;
    int requested = requested_channels(bytes, length, channels);
    d->bytes = stbi_load_from_memory(bytes, (int)length, &d->width, &d->height, &channels, requested);
    d->channels = requested ? requested : channels;
    if (!d->bytes && fence->refusals > 0)
        report->refusal = REFUSAL_TOO_LARGE;
    // The picture must be the one that was weighed.
    int64_t weighed = (int64_t)width * (height < 0 ? -(int64_t)height : height);
    return d->bytes && d->width > 0 && d->height > 0 && (int64_t)d->width * d->height <= weighed &&
           d->channels >= 1 && d->channels <= 4;
}

// JPEG goes to our own decoder, which writes the picture's block itself,
// on every core.
static bool decode_jpeg_weighed(const uint8_t *bytes, int64_t length, DecoderFence *fence, Image *out,
                                DecodeReport *report, bool blue_first)
{
    int width = 0, height = 0;
    if (!jpeg_read_size(bytes, length, &width, &height) ||
        !size_weighed(bytes, length, width, height, false, DECODERS_OWN, fence, report))
        return false;
    JpegResult result = jpeg_decode(bytes, length, out, blue_first, os_processor_count());
    if (result == JPEG_NO_MEMORY)
        report->refusal = fence->refusals > 0 ? REFUSAL_TOO_LARGE : REFUSAL_NO_MEMORY;
    return result == JPEG_DECODED;
}

// Each pixel widened to 4 bytes, as the decoder's own 4-channel conversion
// widens it: grey to all three colours, alpha 255 where there is none. Red
// and blue land in the decoder's order (red first) or, with blue_first, in
// an Image's (blue first), so no second pass swaps them. The alpha flags
// come out of the same pass, as image_scan_alpha would set them. One loop
// per channel count, with no branch inside: a choice per pixel would halve
// its speed.
static uint8_t widen_pixels(const unsigned char *from, int channels, int64_t pixels, uint32_t *to, bool blue_first)
{
    uint32_t not_opaque = 0, translucent = 0;
    const int red_shift = blue_first ? 16 : 0, blue_shift = blue_first ? 0 : 16;
    if (channels == 1) {
        for (int64_t i = 0; i < pixels; i++)
            to[i] = 0xFF000000u | (uint32_t)from[i] * 0x010101u;
    } else if (channels == 3) {
        for (int64_t i = 0; i < pixels; i++, from += 3)
            to[i] = 0xFF000000u | (uint32_t)from[2] << blue_shift | (uint32_t)from[1] << 8 |
                    (uint32_t)from[0] << red_shift;
    } else {
        for (int64_t i = 0; i < pixels; i++, from += channels) {
            uint32_t alpha = from[channels - 1];
            uint32_t colour = channels == 2 ? (uint32_t)from[0] * 0x010101u
                                            : (uint32_t)from[2] << blue_shift | (uint32_t)from[1] << 8 |
                                                  (uint32_t)from[0] << red_shift;
            to[i] = alpha << 24 | colour;
            not_opaque |= alpha ^ 255;
            translucent |= (uint32_t)(alpha - 1 < 254);
        }
    }
    return (uint8_t)((not_opaque ? IMAGE_FLAG_TRANSPARENT : 0) | (translucent ? IMAGE_FLAG_TRANSLUCENT : 0));
}

static bool image_from_pixels(DecodedPixels *d, Image *out, DecodeReport *report)
{
    Image image = image_alloc(d->width, d->height);
    if (image.data)
        image.flags |= widen_pixels(d->bytes, d->channels, (int64_t)d->width * d->height, image.data, d->blue_first);
    stbi_image_free(d->bytes);
    d->bytes = nullptr;
    if (!image.data) {
        report->refusal = REFUSAL_NO_MEMORY;
        return false;
    }
    *out = image;
    return true;
}

// Nothing here changes after setjmp, so nothing is lost when a failed
// assertion returns to it; the fence itself lives in the caller's frame, and
// the report is written through its pointer.
static bool decode_fenced(DecoderFence *fence, const uint8_t *bytes, int64_t length, Image *out,
                          DecodeReport *report, const std::atomic<uint8_t> *abandon, bool blue_first,
                          bool own_decoders)
{
    if (setjmp(fence->escape) != 0)
        return false;
    decoder_fence_enter(fence, DECODER_HEADER_BUDGET);
    fence->abandon = abandon;
    if (own_decoders && picture_format(bytes, length) == PICTURE_JPEG)
        return decode_jpeg_weighed(bytes, length, fence, out, report, blue_first);
    DecodedPixels decoded = {};
    decoded.blue_first = blue_first;
    return decode_weighed(bytes, length, fence, &decoded, report) && image_from_pixels(&decoded, out, report);
}

// PNG has a decoder of its own, which writes the picture's block itself
// and weighs its own blocks.
static bool decode_png_fenced(DecoderFence *fence, const uint8_t *bytes, int64_t length, Image *out,
                              DecodeReport *report, const std::atomic<uint8_t> *abandon, bool blue_first)
{
    if (setjmp(fence->escape) != 0)
        return false;
    decoder_fence_enter(fence, DECODER_HEADER_BUDGET);
    fence->abandon = abandon;
    PngFile file;
    if (!png_read_file(bytes, length, &file) ||
        !size_weighed(bytes, length, file.width, file.height, true, DECODERS_OWN, fence, report))
        return false;
    fence->budget = png_decoder_bytes(&file) + PICTURE_WORKING_SLACK;
    PngOutcome outcome = png_decode_file(&file, blue_first, os_processor_count(), out, nullptr, abandon);
    if (outcome == PNG_NO_MEMORY)
        report->refusal = fence->refusals > 0 ? REFUSAL_TOO_LARGE : REFUSAL_NO_MEMORY;
    return outcome == PNG_DECODED;
}

// Formats people paste and drop that the decoder does not read, by their
// signatures: offset, bytes, name.
struct ForeignSignature {
    int32_t at;
    int32_t length;
    const char *bytes;
    const char *name;
};

static const ForeignSignature FOREIGN_SIGNATURES[] = {
    {8, 4, "WEBP", "WebP"},
    {0, 4, "II*\0", "TIFF"},
    {0, 4, "MM\0*", "TIFF"},
    {4, 8, "ftypheic", "HEIC"},
    {4, 8, "ftypheix", "HEIC"},
    {4, 8, "ftypmif1", "HEIC"},
    {4, 8, "ftypavif", "AVIF"},
    {0, 2, "\xFF\x0A", "JPEG XL"},
    {4, 8, "JXL \r\n\x87\n", "JPEG XL"},
    {4, 8, "jP  \r\n\x87\n", "JPEG 2000"},
    {0, 4, "\0\0\1\0", "ICO"},
    {0, 4, "qoif", "QOI"},
    {0, 4, "<svg", "SVG"},
    {0, 5, "%PDF-", "PDF"},
};

const char *picture_unsupported_format(const uint8_t *bytes, int64_t length)
{
    if (!bytes)
        return nullptr;
    for (const ForeignSignature &f : FOREIGN_SIGNATURES)
        if (length >= f.at + f.length && memcmp(bytes + f.at, f.bytes, (size_t)f.length) == 0)
            return f.name;
    return nullptr;
}

// Whether a JPEG's frame is arithmetic-coded (SOF9 to SOF15 but the DAC
// marker's 0xCC), which no decoder here reads: said as such, such a file is
// not taken for a damaged one. Only the markers before the first scan count.
static bool jpeg_arithmetic_coded(const uint8_t *b, int64_t n)
{
    if (!b || picture_format(b, n) != PICTURE_JPEG)
        return false;
    for (int64_t at = 2; at + 4 <= n && b[at] == 0xFF;) {
        uint8_t code = b[at + 1];
        if (code == 0xFF || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            at += code == 0xFF ? 1 : 2; // fill bytes and markers without a length
            continue;
        }
        if (code == 0xDA || code == 0xD9)
            return false;
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC)
            return code >= 0xC9;
        at += 2 + ((int64_t)b[at + 2] << 8 | b[at + 3]);
    }
    return false;
}

// A refusal before the decoder runs: not a format it knows, or one whose
// structure the guard refuses.
static PictureRefusal header_refusal(const uint8_t *bytes, int64_t length, DecodeReport *report)
{
    if (!bytes || length <= 0)
        return REFUSAL_NOT_A_PICTURE;
    if (picture_format(bytes, length) != PICTURE_UNKNOWN)
        return REFUSAL_DAMAGED;
    report->format_name = picture_unsupported_format(bytes, length);
    return report->format_name ? REFUSAL_UNSUPPORTED : REFUSAL_NOT_A_PICTURE;
}

// Both orders' decode: the header checks, the fenced decode, the abandon flag.
static bool decode_in_order(const uint8_t *bytes, int64_t length, Image *out, DecodeReport *report,
                            const std::atomic<uint8_t> *abandon, bool blue_first, bool own_decoders = true)
{
    DecodeReport ignored;
    if (!report)
        report = &ignored;
    *report = DecodeReport{};
    if (!out)
        return false;
    if (jpeg_arithmetic_coded(bytes, length)) {
        report->refusal = REFUSAL_UNSUPPORTED;
        report->format_name = "Arithmetic-coded JPEG";
        return false;
    }
    if (!picture_header_acceptable(bytes, length)) {
        report->refusal = header_refusal(bytes, length, report);
        return false;
    }
    DecoderFence fence;
    Image image = {};
    bool png = own_decoders && picture_format(bytes, length) == PICTURE_PNG;
    bool decoded = png ? decode_png_fenced(&fence, bytes, length, &image, report, abandon, blue_first)
                       : decode_fenced(&fence, bytes, length, &image, report, abandon, blue_first, own_decoders);
    decoder_fence_leave(&fence);
    if (decoded && abandon && *abandon) {
        image_free(image.data);
        decoded = false;
    }
    if (!decoded) {
        if (abandon && *abandon)
            report->refusal = REFUSAL_ABANDONED;
        else if (report->refusal == REFUSAL_NONE)
            report->refusal = REFUSAL_DAMAGED;
        return false;
    }
    *out = image;
    return true;
}

bool decode_picture_in_decoder_order(const uint8_t *bytes, int64_t length, Image *out, DecodeReport *report,
                                     const std::atomic<uint8_t> *abandon)
{
    return decode_in_order(bytes, length, out, report, abandon, false);
}

bool decode_picture_by_stb(const uint8_t *bytes, int64_t length, Image *out, bool blue_first, DecodeReport *report)
{
    return decode_in_order(bytes, length, out, report, nullptr, blue_first, false);
}

bool decode_picture(const uint8_t *bytes, int64_t length, Image *out, DecodeReport *report,
                    const std::atomic<uint8_t> *abandon)
{
    Image image = {};
    if (!decode_in_order(bytes, length, out ? &image : nullptr, report, abandon, true))
        return false;
    // A photo is shown as the scene stood, not as the camera was held.
    bool jpeg = picture_format(bytes, length) == PICTURE_JPEG;
    if (jpeg && !picture_turn_upright(&image, jpeg_orientation(bytes, length))) {
        image_free(image.data);
        if (report)
            report->refusal = REFUSAL_NO_MEMORY;
        return false;
    }
    *out = image;
    return true;
}
