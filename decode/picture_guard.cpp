// Which format the decoder will see, and what a declared size may cost.
#include "decode/picture_guard.h"

#include "platform/os_window.h"

#include <string.h>

static const int64_t PICTURE_MAX_LENGTH = 0x7FFFFFFF;   // bytes: the decoder counts its input in a signed int
static const int64_t PNG_DEFLATE_RATIO = 1032;          // most bytes deflate can make of one
static const int64_t RUN_PACKET_PIXELS = 128;           // most pixels one TGA or PSD run packet covers
static const int64_t PNM_MAX_NUMBER = 1 << 24;          // the decoder's largest dimension

// Reads past the end give 0, as the decoder's own reads do.
static uint32_t byte_at(const uint8_t *bytes, int64_t length, int64_t at)
{
    return at >= 0 && at < length ? bytes[at] : 0;
}

static uint32_t le16(const uint8_t *b, int64_t n, int64_t at)
{
    return byte_at(b, n, at) | byte_at(b, n, at + 1) << 8;
}

static uint32_t le32(const uint8_t *b, int64_t n, int64_t at)
{
    return le16(b, n, at) | le16(b, n, at + 2) << 16;
}

static uint32_t be16(const uint8_t *b, int64_t n, int64_t at)
{
    return byte_at(b, n, at) << 8 | byte_at(b, n, at + 1);
}

static uint32_t be32(const uint8_t *b, int64_t n, int64_t at)
{
    return be16(b, n, at) << 16 | be16(b, n, at + 2);
}

static bool starts_with(const uint8_t *bytes, int64_t length, const char *text)
{
    int64_t n = (int64_t)strlen(text);
    return length >= n && memcmp(bytes, text, (size_t)n) == 0;
}

// The decoder's TGA test: it has no signature, only plausible header fields.
static bool looks_like_tga(const uint8_t *b, int64_t n)
{
    uint32_t colour_map = byte_at(b, n, 1), type = byte_at(b, n, 2), depth = byte_at(b, n, 16);
    if (colour_map > 1)
        return false;
    if (colour_map == 1) {
        uint32_t entry = byte_at(b, n, 7);
        if ((type != 1 && type != 9) || (entry != 8 && entry != 15 && entry != 16 && entry != 24 && entry != 32))
            return false;
        if (depth != 8 && depth != 16)
            return false;
    } else if (type != 2 && type != 3 && type != 10 && type != 11) {
        return false;
    }
    return le16(b, n, 12) >= 1 && le16(b, n, 14) >= 1 &&
           (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32);
}

PictureFormat picture_format(const uint8_t *b, int64_t n)
{
    static const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && memcmp(b, PNG_SIGNATURE, 8) == 0)
        return PICTURE_PNG;
    uint32_t bmp_header = le32(b, n, 14);
    if (starts_with(b, n, "BM") &&
        (bmp_header == 12 || bmp_header == 40 || bmp_header == 56 || bmp_header == 108 || bmp_header == 124))
        return PICTURE_BMP;
    if (starts_with(b, n, "GIF87a") || starts_with(b, n, "GIF89a"))
        return PICTURE_GIF;
    if (starts_with(b, n, "8BPS"))
        return PICTURE_PSD;
    if (n >= 92 && be32(b, n, 0) == 0x5380F634 && memcmp(b + 88, "PICT", 4) == 0)
        return PICTURE_PIC;
    // The decoder's start marker is 0xFF, any number of fill 0xFFs, then 0xD8.
    int64_t fill = 0;
    while (fill < n && b[fill] == 0xFF)
        fill++;
    if (fill >= 1 && byte_at(b, n, fill) == 0xD8)
        return PICTURE_JPEG;
    if (starts_with(b, n, "P5") || starts_with(b, n, "P6"))
        return PICTURE_PNM;
    if (starts_with(b, n, "#?RADIANCE\n") || starts_with(b, n, "#?RGBE\n"))
        return PICTURE_HDR;
    if (looks_like_tga(b, n))
        return PICTURE_TGA;
    return PICTURE_UNKNOWN;
}

// ------------------------------------------------------------------ PNM

// The decoder's reading of a PNM header, which needs its data offset too.
struct PnmHeader {
    int64_t width, height, max_value;
    int64_t data_at;
    bool number_too_long;
};

struct TextCursor {
    const uint8_t *bytes;
    int64_t length, at;
};

static char text_next(TextCursor *t)
{
    return t->at < t->length ? (char)t->bytes[t->at++] : 0;
}

static bool text_end(const TextCursor *t)
{
    return t->at >= t->length;
}

static void pnm_skip_space(TextCursor *t, char *c)
{
    for (;;) {
        while (!text_end(t) && (*c == ' ' || (*c >= '\t' && *c <= '\r')))
            *c = text_next(t);
        if (text_end(t) || *c != '#')
            return;
        while (!text_end(t) && *c != '\n' && *c != '\r')
            *c = text_next(t);
    }
}

// The decoder adds digits without an overflow test; a long number is refused.
static int64_t pnm_number(TextCursor *t, char *c, bool *too_long)
{
    int64_t value = 0;
    while (!text_end(t) && *c >= '0' && *c <= '9') {
        value = value * 10 + (*c - '0');
        if (value > PNM_MAX_NUMBER)
            *too_long = true, value = PNM_MAX_NUMBER;
        *c = text_next(t);
    }
    return value;
}

static PnmHeader read_pnm_header(const uint8_t *bytes, int64_t length)
{
    PnmHeader h = {};
    TextCursor t = {bytes, length, 2};
    char c = text_next(&t);
    pnm_skip_space(&t, &c);
    h.width = pnm_number(&t, &c, &h.number_too_long);
    pnm_skip_space(&t, &c);
    h.height = pnm_number(&t, &c, &h.number_too_long);
    pnm_skip_space(&t, &c);
    h.max_value = pnm_number(&t, &c, &h.number_too_long);
    h.data_at = t.at;
    return h;
}

bool picture_header_acceptable(const uint8_t *bytes, int64_t length)
{
    if (!bytes || length <= 0 || length > PICTURE_MAX_LENGTH)
        return false;
    PictureFormat format = picture_format(bytes, length);
    if (format == PICTURE_JPEG)
        return jpeg_stream_acceptable(bytes, length);
    if (format == PICTURE_PNM) {
        // 16-bit samples have no safe way through the decoder: asked for 4
        // channels it reads past its buffer, asked for the file's own it
        // keeps the low byte of each big-endian sample.
        PnmHeader h = read_pnm_header(bytes, length);
        return !h.number_too_long && h.max_value <= 255;
    }
    return format != PICTURE_UNKNOWN;
}

// ---------------------------------------------------- bytes a size needs
// The least input that could hold a picture of the declared size in each
// format; the decoder itself pads what is missing with zeros, so without
// these a few header bytes could make it build a whole picture of nothing.

static const int64_t LEAST_UNREADABLE = INT64_MAX; // more than any input: a header to refuse

static int64_t ceil_div(int64_t a, int64_t b)
{
    return (a + b - 1) / b;
}

// The compressed bytes of all data chunks, or -1 for a data chunk the
// decoder must not see: one that ends past the input, for which it would
// first make a buffer of the declared length, or (for stb_image) an empty
// first one, which it would copy from a buffer it has not made yet; our
// own decoder takes an empty chunk as the nothing it holds.
static int64_t png_compressed_bytes(const uint8_t *b, int64_t n, int64_t at, PictureDecoders decoders)
{
    int64_t total = 0;
    while (at + 12 <= n) {
        int64_t length = be32(b, n, at);
        const uint8_t *type = b + at + 4;
        if (memcmp(type, "IEND", 4) == 0)
            break;
        if (memcmp(type, "IDAT", 4) == 0) {
            if ((length == 0 && total == 0 && decoders == DECODERS_STB) || length > n - at - 8)
                return -1;
            total += length;
        }
        at += 12 + length;
    }
    return total;
}

static int64_t png_least_bytes(const uint8_t *b, int64_t n, int64_t width, int64_t height, PictureDecoders decoders)
{
    // Apple's variant puts chunks of its own before the header chunk.
    int64_t at = 8;
    while (at + 8 <= n && memcmp(b + at + 4, "CgBI", 4) == 0)
        at += 12 + (int64_t)be32(b, n, at);
    if (at + 8 > n || memcmp(b + at + 4, "IHDR", 4) != 0)
        return LEAST_UNREADABLE;
    static const int COLOUR_CHANNELS[7] = {1, 0, 3, 1, 2, 0, 4};
    uint32_t depth = byte_at(b, n, at + 16), colour = byte_at(b, n, at + 17);
    if (colour > 6 || COLOUR_CHANNELS[colour] == 0 || depth == 0 || depth > 16)
        return LEAST_UNREADABLE;
    int64_t row_bytes = 1 + ceil_div(width * COLOUR_CHANNELS[colour] * depth, 8);
    int64_t compressed = png_compressed_bytes(b, n, at, decoders);
    if (compressed < ceil_div(height * row_bytes, PNG_DEFLATE_RATIO))
        return LEAST_UNREADABLE;
    return 0;
}

static int64_t bmp_least_bytes(const uint8_t *b, int64_t n, int64_t width, int64_t height)
{
    int64_t depth = le32(b, n, 14) == 12 ? le16(b, n, 24) : le16(b, n, 28);
    if (depth < 1)
        depth = 1;
    return 14 + height * ceil_div(width * depth, 8);
}

static int64_t tga_least_bytes(const uint8_t *b, int64_t n, int64_t width, int64_t height)
{
    int64_t header = 18 + byte_at(b, n, 0);
    if (byte_at(b, n, 1) == 1)
        header += (int64_t)le16(b, n, 5) * ceil_div(byte_at(b, n, 7), 8);
    int64_t pixel_bytes = ceil_div(byte_at(b, n, 16), 8);
    int64_t pixels = width * height;
    if (byte_at(b, n, 2) >= 8)
        return header + ceil_div(pixels, RUN_PACKET_PIXELS) * (1 + pixel_bytes);
    return header + pixels * pixel_bytes;
}

static int64_t psd_least_bytes(const uint8_t *b, int64_t n, int64_t width, int64_t height)
{
    int64_t channels = be16(b, n, 12), sample_bytes = be16(b, n, 22) / 8;
    int64_t at = 26;
    for (int section = 0; section < 3 && at <= n; section++) // mode data, resources, layers
        at += 4 + (int64_t)be32(b, n, at);
    int64_t compression = be16(b, n, at);
    at += 2;
    int64_t planes = channels < 1 ? 1 : channels > 4 ? 4 : channels, pixels = width * height;
    if (compression == 0)
        return at + planes * pixels * sample_bytes;
    return at + channels * height * 2 + planes * ceil_div(pixels, RUN_PACKET_PIXELS) * 2;
}

// One channel of a PSD's pixels as the decoder reads them: stored bytes
// (the high byte of 16-bit samples), or run-length packets, which follow on
// from one channel to the next.
struct PsdChannel {
    const uint8_t *bytes;
    int64_t length, at;
    int64_t step;          // bytes per stored sample; 0 for packets
    int64_t literal, runs; // pixels left in the current packet
    uint32_t run_value;
};

static uint32_t psd_next(PsdChannel *c)
{
    if (c->step) {
        uint32_t v = byte_at(c->bytes, c->length, c->at);
        c->at += c->step;
        return v;
    }
    while (c->literal == 0 && c->runs == 0 && c->at < c->length) {
        uint32_t header = byte_at(c->bytes, c->length, c->at++);
        if (header < 128)
            c->literal = header + 1;
        else if (header > 128)
            c->runs = 257 - header, c->run_value = byte_at(c->bytes, c->length, c->at++);
    }
    if (c->literal > 0)
        return c->literal--, byte_at(c->bytes, c->length, c->at++);
    if (c->runs > 0)
        c->runs--;
    return c->run_value;
}

// The decoder takes a PSD's colours as matted against white and divides the
// matte out, turning each into a byte straight from its float: a colour
// darker than the matte allows gives a value below -1, which is undefined
// (real files never hold one). Every translucent pixel is computed as the
// decoder computes it.
static bool psd_matte_in_range(const uint8_t *b, int64_t n, int64_t pixels, int64_t height)
{
    int64_t channels = be16(b, n, 12), sample_bytes = be16(b, n, 22) / 8;
    if (channels < 4)
        return true;
    int64_t at = 26;
    for (int section = 0; section < 3 && at <= n; section++)
        at += 4 + (int64_t)be32(b, n, at);
    bool packets = be16(b, n, at) != 0;
    at += 2;
    PsdChannel planes[4] = {};
    for (int i = 0; i < 4; i++)
        planes[i] = {b, n, at + (packets ? 0 : i * pixels * sample_bytes), packets ? 0 : sample_bytes, 0, 0, 0};
    if (packets) {
        planes[0].at = at + channels * height * 2;
        for (int i = 1; i < 4; i++) { // each channel starts where the last one's packets ended
            planes[i] = planes[i - 1];
            for (int64_t p = 0; p < pixels; p++)
                psd_next(&planes[i]);
            planes[i].literal = planes[i].runs = 0;
        }
    }
    for (int64_t p = 0; p < pixels; p++) {
        uint32_t colour[3] = {psd_next(&planes[0]), psd_next(&planes[1]), psd_next(&planes[2])};
        uint32_t alpha = psd_next(&planes[3]);
        if (alpha == 0 || alpha == 255)
            continue;
        float a = (float)alpha / 255.0f, ra = 1.0f / a, inv_a = 255.0f * (1 - ra);
        for (uint32_t c : colour)
            if (!((float)c * ra + inv_a > -1.0f))
                return false;
    }
    return true;
}

static int64_t pic_least_bytes(const uint8_t *b, int64_t n, int64_t width, int64_t height)
{
    static const int PIC_MAX_PACKETS = 10;
    int64_t at = 104, row_bytes = 0;
    for (int packet = 0;; packet++) {
        if (packet == PIC_MAX_PACKETS || byte_at(b, n, at + 1) != 8)
            return LEAST_UNREADABLE;
        uint32_t chained = byte_at(b, n, at), type = byte_at(b, n, at + 2), mask = byte_at(b, n, at + 3);
        at += 4;
        int64_t channels = 0;
        for (uint32_t bit = 0x80; bit >= 0x10; bit >>= 1)
            channels += (mask & bit) != 0;
        if (type == 0)
            row_bytes += width * channels;
        else if (type == 1)
            row_bytes += ceil_div(width, 255) * (1 + channels);
        else if (type == 2)
            row_bytes += ceil_div(width, 65535);
        else
            return LEAST_UNREADABLE;
        if (!chained)
            break;
    }
    return at + height * row_bytes;
}

static int64_t pnm_least_bytes(const uint8_t *b, int64_t n, int64_t width, int64_t height)
{
    PnmHeader h = read_pnm_header(b, n);
    int64_t channels = b[1] == '6' ? 3 : 1;
    return h.data_at + width * height * channels;
}

// One header line as the decoder reads it: up to a newline, at most 1023 bytes kept.
static int64_t hdr_line(TextCursor *t, char *line)
{
    static const int64_t HDR_LINE_LIMIT = 1023;
    int64_t kept = 0;
    char c = text_next(t);
    while (!text_end(t) && c != '\n') {
        line[kept++] = c;
        if (kept == HDR_LINE_LIMIT) {
            while (!text_end(t) && text_next(t) != '\n') {
            }
            break;
        }
        c = text_next(t);
    }
    line[kept] = 0;
    return kept;
}

// The run-length rows as the decoder reads them. A row whose runs end before
// the file does would have the decoder read zeros, which advance nothing,
// for ever.
static bool hdr_runs_complete(const uint8_t *b, int64_t n, int64_t at, int64_t width, int64_t height)
{
    for (int64_t row = 0; row < height; row++) {
        if (at + 4 > n)
            return false;
        if (b[at] != 2 || b[at + 1] != 2 || (b[at + 2] & 0x80))
            return n - at >= 4 * width * height; // the decoder starts again, reading every pixel flat
        if (((int64_t)b[at + 2] << 8 | b[at + 3]) != width)
            return false;
        at += 4;
        for (int channel = 0; channel < 4; channel++) {
            for (int64_t filled = 0; filled < width;) {
                if (at >= n)
                    return false;
                int64_t count = b[at++];
                bool run = count > 128;
                if (run)
                    count -= 128;
                if (count > width - filled || (run ? 1 : count) > n - at)
                    return false;
                at += run ? 1 : count;
                filled += count;
            }
        }
    }
    return true;
}

static bool hdr_data_complete(const uint8_t *b, int64_t n, int64_t width, int64_t height)
{
    static const int64_t HDR_RUN_MIN_WIDTH = 8, HDR_RUN_MAX_WIDTH = 32767; // outside these rows are flat
    char line[1024];
    TextCursor t = {b, n, 0};
    hdr_line(&t, line);
    while (hdr_line(&t, line) > 0) {
    }
    hdr_line(&t, line); // the size
    if (width < HDR_RUN_MIN_WIDTH || width > HDR_RUN_MAX_WIDTH)
        return n - t.at >= 4 * width * height;
    return hdr_runs_complete(b, n, t.at, width, height);
}

static int64_t least_bytes(PictureFormat format, const uint8_t *b, int64_t n, int64_t width, int64_t height,
                           PictureDecoders decoders)
{
    switch (format) {
    case PICTURE_PNG: return png_least_bytes(b, n, width, height, decoders);
    case PICTURE_BMP: return bmp_least_bytes(b, n, width, height);
    case PICTURE_TGA: return tga_least_bytes(b, n, width, height);
    case PICTURE_PSD: return psd_least_bytes(b, n, width, height);
    case PICTURE_PIC: return pic_least_bytes(b, n, width, height);
    case PICTURE_PNM: return pnm_least_bytes(b, n, width, height);
    case PICTURE_HDR: return hdr_data_complete(b, n, width, height) ? 0 : LEAST_UNREADABLE;
    default: return 0; // JPEG's data was weighed by its marker walk; GIF's by the allowance
    }
}

// ------------------------------------------------- what a decode costs
// Per format, from what its decoder allocates and loops over for a real
// picture of the declared size: stb_image asked for the file's own
// channels (decode/picture_decoder.cpp), or our own PNG and JPEG decoders.

struct DecodeCost {
    uint64_t peak;   // bytes the decoder holds at once
    uint64_t output; // bytes of its finished pixels, held beside the Image while they are copied
    uint64_t work;   // steps, as picture_guard.h counts them
};

static const uint64_t IMAGE_BYTES_PER_PIXEL = 4;
static const uint64_t INFLATE_WORK = 6;        // per inflated byte: inflating and unfiltering
static const uint64_t PIXEL_BYTE_WORK = 1;     // per byte a pass over pixels writes
static const uint64_t PNG_PACKED_WORK = 14;    // per sample of 1, 2 or 4 bits, which the decoder unpacks one by one
static const uint64_t PNG_WIDE_WORK = 36;      // per 16-bit sample, swapped, then cut to 8 bits
static const uint64_t LZW_PIXEL_WORK = 8;      // per pixel an LZW code's chain gives, written or not
static const uint64_t GIF_FRAME_WORK = 8;      // per pixel of the first frame, which the chains write
static const uint64_t OWN_INFLATE_WORK = 2;    // per byte our inflater makes, unfiltered in the cache
static const uint64_t OWN_PNG_PIXEL_WORK = 4;  // per pixel our PNG rows make
// A GIF's screen must be justified by its first frame, and that by its
// codes: a real first frame covers most of the screen, and its codes give
// about its pixels. Filling and copying the screen is the dearest part of
// the decode, and needs no codes at all.
static const int64_t GIF_SCREEN_PER_FRAME = 16;
static const uint64_t GIF_FREE_SCREEN = (uint64_t)1 << 20; // pixels

static uint64_t larger(uint64_t a, uint64_t b)
{
    return a > b ? a : b;
}

struct PngHeader {
    uint32_t depth, colour, interlace;
    bool transparency; // a tRNS chunk before the data
    int64_t compressed;
};

static PngHeader read_png_header(const uint8_t *b, int64_t n)
{
    PngHeader h = {};
    int64_t at = 8;
    while (at + 8 <= n && memcmp(b + at + 4, "CgBI", 4) == 0)
        at += 12 + (int64_t)be32(b, n, at);
    h.depth = byte_at(b, n, at + 16);
    h.colour = byte_at(b, n, at + 17);
    h.interlace = byte_at(b, n, at + 20);
    h.compressed = png_compressed_bytes(b, n, at, DECODERS_STB);
    for (; at + 12 <= n && memcmp(b + at + 4, "IDAT", 4) != 0; at += 12 + (int64_t)be32(b, n, at))
        if (memcmp(b + at + 4, "tRNS", 4) == 0)
            h.transparency = true;
    return h;
}

// Inflated rows, the picture as unfiltered, then a palette's colours or
// 16-bit samples cut to 8 bits, each a buffer of its own beside the last.
static DecodeCost png_cost(const uint8_t *b, int64_t n, uint64_t pixels, int64_t width, int64_t height)
{
    static const int COLOUR_CHANNELS[7] = {1, 0, 3, 1, 2, 0, 4};
    PngHeader h = read_png_header(b, n);
    uint64_t channels = (uint64_t)COLOUR_CHANNELS[h.colour < 7 ? h.colour : 1];
    bool palette = h.colour == 3;
    uint64_t sample = h.depth == 16 ? 2 : 1;
    uint64_t raw = (uint64_t)height * (1 + (uint64_t)ceil_div(width * (int64_t)(channels * h.depth), 8));
    uint64_t inflating = h.interlace ? 2 * raw : raw; // the decoder's first guess ignores the passes' own rows
    uint64_t unfiltered_channels = palette ? 1 : channels + (h.transparency ? 1 : 0);
    uint64_t unfiltered = pixels * unfiltered_channels * sample * (h.interlace ? 2 : 1);
    uint64_t final_channels = palette ? (h.transparency ? 4 : 3) : unfiltered_channels;
    DecodeCost c;
    c.output = pixels * final_channels;
    c.peak = larger(2 * (uint64_t)(h.compressed > 0 ? h.compressed : 0) + inflating, inflating + unfiltered);
    if (palette || sample == 2)
        c.peak = larger(c.peak, unfiltered + c.output);
    uint64_t samples = pixels * unfiltered_channels;
    uint64_t sample_work = h.depth < 8 ? PNG_PACKED_WORK : h.depth == 16 ? PNG_WIDE_WORK : PIXEL_BYTE_WORK;
    c.work = raw * INFLATE_WORK + samples * sample_work + (c.output + pixels * IMAGE_BYTES_PER_PIXEL) * PIXEL_BYTE_WORK;
    return c;
}

// Our decoder inflates the rows once, into the picture's block where they
// fit, and makes each pixel once: its work is in proportion to the rows'
// bytes, at most 8 and a filter byte a row for each pixel. Its blocks are
// weighed by the decoder itself (png_decoder_bytes).
static DecodeCost own_png_cost(const uint8_t *b, int64_t n, uint64_t pixels, int64_t width, int64_t height)
{
    static const int COLOUR_CHANNELS[7] = {1, 0, 3, 1, 2, 0, 4};
    PngHeader h = read_png_header(b, n);
    uint64_t channels = (uint64_t)COLOUR_CHANNELS[h.colour < 7 ? h.colour : 1];
    uint64_t raw = (uint64_t)height * (1 + (uint64_t)ceil_div(width * (int64_t)(channels * h.depth), 8));
    DecodeCost c = {0, 0, raw * OWN_INFLATE_WORK + pixels * OWN_PNG_PIXEL_WORK};
    return c;
}

// The pixels the first frame's codes give, counted as the decoder makes
// them: each code writes its whole chain of prefixes, inside the frame or
// not. False where the decoder would fail or find no frame.
static bool gif_lzw_pixels(const uint8_t *b, int64_t n, int64_t at, uint64_t *pixels)
{
    static const int GIF_MAX_CODES = 8192;
    uint16_t chain[GIF_MAX_CODES + 1];
    int32_t lzw_size = (int32_t)byte_at(b, n, at++);
    if (lzw_size > 12)
        return false;
    int32_t clear = 1 << lzw_size, size = lzw_size + 1, mask = (1 << size) - 1, next = clear + 2, previous = -1;
    for (int32_t code = 0; code < clear; code++)
        chain[code] = 1;
    bool cleared = false;
    uint32_t bits = 0;
    int32_t valid = 0, block = 0;
    for (;;) {
        if (valid < size) {
            if (block == 0 && (block = (int32_t)byte_at(b, n, at++)) == 0)
                return true;
            block--;
            bits |= byte_at(b, n, at++) << valid;
            valid += 8;
            continue;
        }
        int32_t code = (int32_t)(bits & (uint32_t)mask);
        bits >>= size;
        valid -= size;
        if (code == clear) {
            size = lzw_size + 1, mask = (1 << size) - 1, next = clear + 2, previous = -1, cleared = true;
            continue;
        }
        if (code == clear + 1)
            return true;
        if (code > next || !cleared || (previous < 0 && code == next))
            return false;
        if (previous >= 0) {
            if (++next > GIF_MAX_CODES)
                return false;
            chain[next - 1] = (uint16_t)(chain[previous] + 1);
        }
        *pixels += chain[code];
        if ((next & mask) == 0 && next <= 0x0FFF)
            size++, mask = (1 << size) - 1;
        previous = code;
    }
}

static int64_t gif_skip_blocks(const uint8_t *b, int64_t n, int64_t at)
{
    for (uint32_t length; at < n && (length = byte_at(b, n, at)) != 0;)
        at += 1 + length;
    return at + 1;
}

// The screen, its background and what each frame touched, all held at
// once; then the first frame's codes.
static bool gif_cost(const uint8_t *b, int64_t n, uint64_t pixels, DecodeCost *c)
{
    uint32_t flags = byte_at(b, n, 10);
    int64_t at = 13 + ((flags & 0x80) ? 3 * ((int64_t)2 << (flags & 7)) : 0);
    for (uint32_t tag; (tag = byte_at(b, n, at++)) != 0x2C;) {
        if (tag != 0x21 || at >= n)
            return false;
        if (byte_at(b, n, at++) == 0xF9) {
            uint32_t length = byte_at(b, n, at++);
            at += length;
            if (length != 4)
                continue; // the decoder reads no data blocks after an odd control block
        }
        at = gif_skip_blocks(b, n, at);
    }
    int64_t frame = (int64_t)le16(b, n, at + 4) * le16(b, n, at + 6);
    uint32_t local = byte_at(b, n, at + 8);
    at += 9 + ((local & 0x80) ? 3 * ((int64_t)2 << (local & 7)) : 0);
    uint64_t lzw = 0;
    if (frame * GIF_SCREEN_PER_FRAME < (int64_t)pixels || !gif_lzw_pixels(b, n, at, &lzw) ||
        pixels > GIF_FREE_SCREEN + GIF_SCREEN_PER_FRAME * lzw)
        return false;
    c->output = 4 * pixels;
    c->peak = 9 * pixels;
    c->work = (c->peak + c->output + IMAGE_BYTES_PER_PIXEL * pixels) * PIXEL_BYTE_WORK + lzw * LZW_PIXEL_WORK +
              (uint64_t)frame * GIF_FRAME_WORK;
    return true;
}

// The other formats decode straight into their pixels: per pixel, the
// bytes the decoder holds at its peak and those it hands back.
static DecodeCost plain_cost(PictureFormat format, uint64_t pixels)
{
    uint64_t peak = 4, output = 4;
    if (format == PICTURE_PIC)
        peak = 7, output = 3; // its 4 channels, then those it has
    if (format == PICTURE_HDR)
        peak = 15, output = 3; // 3 floats, then bytes
    DecodeCost c = {peak * pixels, output * pixels, 0};
    c.work = (c.peak + c.output + IMAGE_BYTES_PER_PIXEL * pixels) * PIXEL_BYTE_WORK;
    return c;
}

// `with_work` false: the peak alone is asked for, and a JPEG's scans need
// not be walked again for their work (a millisecond for a photo's).
static bool decode_cost(PictureFormat format, const uint8_t *b, int64_t n, int64_t width, int64_t height,
                        PictureDecoders decoders, DecodeCost *c, bool with_work)
{
    uint64_t pixels = (uint64_t)width * (uint64_t)height;
    if (format == PICTURE_PNG) {
        *c = decoders == DECODERS_OWN ? own_png_cost(b, n, pixels, width, height) : png_cost(b, n, pixels, width, height);
        return true;
    }
    if (format == PICTURE_GIF)
        return gif_cost(b, n, pixels, c);
    if (format == PICTURE_JPEG) {
        c->peak = jpeg_decoder_bytes(b, n, 0) + (decoders == DECODERS_OWN ? jpeg_stripe_bytes(b, n) : 0);
        c->output = 4 * pixels + 1;
        c->work = with_work ? jpeg_decode_work(b, n) : 0;
        return c->peak > 0 && c->work != UINT64_MAX;
    }
    *c = plain_cost(format, pixels);
    return true;
}

bool picture_size_within_limits(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0 || width > PICTURE_MAX_PIXELS || height > PICTURE_MAX_PIXELS ||
        width * height > PICTURE_MAX_PIXELS)
        return false;
    uint64_t installed = memory_bytes ? memory_bytes : os_installed_memory();
    // A machine that cannot say is held to the pixel count alone.
    return installed == 0 || IMAGE_BYTES_PER_PIXEL * (uint64_t)(width * height) <= installed / PICTURE_MEMORY_SHARE;
}

PictureVerdict picture_size_verdict(const uint8_t *bytes, int64_t length, int64_t width, int64_t height,
                                    PictureDecoders decoders)
{
    PictureFormat format = picture_format(bytes, length);
    // Top-down BMPs declare a negative height.
    if (format == PICTURE_BMP && height < 0)
        height = -height;
    if (width <= 0 || height <= 0)
        return VERDICT_SHORT;
    if (!picture_size_within_limits(width, height))
        return VERDICT_TOO_LARGE;
    if (length < least_bytes(format, bytes, length, width, height, decoders))
        return VERDICT_SHORT;
    DecodeCost c;
    if (!decode_cost(format, bytes, length, width, height, decoders, &c, true) ||
        c.work > picture_work_allowance(width * height))
        return VERDICT_OUT_OF_PROPORTION;
    return VERDICT_ACCEPTED;
}

bool picture_size_acceptable(const uint8_t *bytes, int64_t length, int64_t width, int64_t height)
{
    return picture_size_verdict(bytes, length, width, height) == VERDICT_ACCEPTED;
}

bool picture_data_acceptable(const uint8_t *bytes, int64_t length, int64_t width, int64_t height)
{
    PictureFormat format = picture_format(bytes, length);
    if (format == PICTURE_JPEG)
        return jpeg_data_acceptable(bytes, length);
    if (format == PICTURE_PSD)
        return psd_matte_in_range(bytes, length, width * height, height);
    return true;
}

uint64_t picture_decode_budget(const uint8_t *bytes, int64_t length, int64_t width, int64_t height,
                               PictureDecoders decoders)
{
    if (height < 0)
        height = -height;
    DecodeCost c = {};
    decode_cost(picture_format(bytes, length), bytes, length, width, height, decoders, &c, false);
    // A damaged stream can keep asking after the input ends; what a real
    // picture of this size needs is where it must stop.
    return c.peak + PICTURE_WORKING_SLACK;
}

uint64_t picture_work_allowance(int64_t pixels)
{
    return PICTURE_FREE_WORK + PICTURE_WORK_PER_PIXEL * (uint64_t)(pixels > 0 ? pixels : 0);
}

uint64_t picture_memory_allowance(int64_t pixels)
{
    return PICTURE_FREE_MEMORY + PICTURE_MEMORY_PER_PIXEL * (uint64_t)(pixels > 0 ? pixels : 0);
}
