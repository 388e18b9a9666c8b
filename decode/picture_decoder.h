// Encoded pictures held in memory, decoded into Images.
#pragma once

#include <atomic>

#include "platform/os_window.h"

// Why a decode gave no picture.
enum PictureRefusal : uint8_t {
    REFUSAL_NONE,          // decoded
    REFUSAL_NOT_A_PICTURE, // no picture format the bytes could be
    REFUSAL_UNSUPPORTED,   // a picture format this program does not read (format_name says which)
    REFUSAL_DAMAGED,       // a known format that cannot be read as it stands
    REFUSAL_TOO_LARGE,     // more than its bytes or the memory can justify (width and height say what)
    REFUSAL_NO_MEMORY,     // the heap refused the picture's own block
    REFUSAL_ABANDONED,     // the caller asked for the decode to stop
    REFUSAL_UNREADABLE,    // a file that could not be read (the decoder never says this)
    REFUSAL_NOTHING_TO_PASTE, // an empty clipboard (nor this)
};

struct DecodeReport {
    PictureRefusal refusal;
    const char *format_name; // for REFUSAL_UNSUPPORTED: "WebP", "TIFF", ...
    int64_t width, height;   // the declared size, once the header was read
};

// Decodes PNG, JPEG, BMP, GIF (first frame), PSD, TGA, HDR, PIC or PNM bytes
// into a new Image of 4-byte pixels in the Image byte order, with its alpha
// flags; the caller owns its pixels. A JPEG comes out turned upright by its
// EXIF orientation (decode/exif_orientation.h). False, with *out untouched, for bytes
// that are not a picture, or that the checks in decode/picture_guard.h
// refuse as unsafe or out of proportion; nothing is printed then, except the
// decoder's own assertion line when one fails. The report, when given, says
// why. A decode whose `abandon` flag becomes non-zero stops at the decoder's
// next allocation, or is thrown away at its end, and reports
// REFUSAL_ABANDONED.
bool decode_picture(const uint8_t *bytes, int64_t length, Image *out, DecodeReport *report = nullptr,
                    const std::atomic<uint8_t> *abandon = nullptr);
// As decode_picture, with each pixel's bytes left in the decoder's order:
// red, green, blue, alpha. The interface sheet is kept that way.
bool decode_picture_in_decoder_order(const uint8_t *bytes, int64_t length, Image *out,
                                     DecodeReport *report = nullptr, const std::atomic<uint8_t> *abandon = nullptr);
// As decode_picture_in_decoder_order (or, with blue_first, in the Image
// order, without the EXIF turn), with stb_image decoding every format,
// PNG included: the reference the program's own decoders are held to.
bool decode_picture_by_stb(const uint8_t *bytes, int64_t length, Image *out, bool blue_first,
                           DecodeReport *report = nullptr);
// Names a picture format that the decoder does not read, from its first
// bytes ("WebP", "TIFF", "HEIC", "AVIF", "JPEG XL", "JPEG 2000", "ICO",
// "QOI", "SVG", "PDF"), or null.
const char *picture_unsupported_format(const uint8_t *bytes, int64_t length);
