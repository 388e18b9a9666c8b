// decode_picture: real pictures of every format decode to the right pixels;
// inputs of every hostile class, and every input kept from fuzzing, are
// refused or decoded without the decoder straying, and leave nothing behind.
#include "decode/picture_decoder.h"
#include "decode/picture_guard.h"
#include "platform/os_services.h"
#include "render/image.h"
#include "tests/decoder_fixtures.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <string.h>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// ------------------------------------------------------------ builders

static void put(Bytes &b, std::initializer_list<int> values)
{
    for (int v : values)
        b.push_back((uint8_t)v);
}

static void put_text(Bytes &b, const std::string &text)
{
    b.insert(b.end(), text.begin(), text.end());
}

static void put16le(Bytes &b, uint32_t v) { put(b, {(int)(v & 255), (int)(v >> 8 & 255)}); }
static void put32le(Bytes &b, uint32_t v) { put16le(b, v & 0xFFFF), put16le(b, v >> 16); }
static void put16be(Bytes &b, uint32_t v) { put(b, {(int)(v >> 8 & 255), (int)(v & 255)}); }
static void put32be(Bytes &b, uint32_t v) { put16be(b, v >> 16), put16be(b, v & 0xFFFF); }

static uint32_t crc32_of(const uint8_t *p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

static void png_chunk(Bytes &b, const char *type, const Bytes &data)
{
    put32be(b, (uint32_t)data.size());
    size_t start = b.size();
    put_text(b, type);
    b.insert(b.end(), data.begin(), data.end());
    put32be(b, crc32_of(&b[start], b.size() - start));
}

// An 8-bit PNG of the given colour type; rows are stored, not deflated.
static Bytes png(uint32_t w, uint32_t h, int colour, const Bytes &rows)
{
    Bytes b, header, data;
    put(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    put32be(header, w), put32be(header, h), put(header, {8, colour, 0, 0, 0});
    png_chunk(b, "IHDR", header);
    uint32_t a = 1, s = 0;
    for (uint8_t v : rows)
        a = (a + v) % 65521, s = (s + a) % 65521;
    put(data, {0x78, 0x01, 1}), put16le(data, (uint32_t)rows.size()), put16le(data, (uint32_t)~rows.size() & 0xFFFF);
    data.insert(data.end(), rows.begin(), rows.end());
    put32be(data, s << 16 | a);
    png_chunk(b, "IDAT", data);
    png_chunk(b, "IEND", {});
    return b;
}

static Bytes bmp(int32_t w, int32_t h, int bits, const Bytes &pixels)
{
    Bytes b;
    put_text(b, "BM"), put32le(b, 54 + (uint32_t)pixels.size()), put32le(b, 0), put32le(b, 54);
    put32le(b, 40), put32le(b, (uint32_t)w), put32le(b, (uint32_t)h), put16le(b, 1), put16le(b, bits);
    for (int i = 0; i < 6; i++)
        put32le(b, 0);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

static Bytes tga(int type, int w, int h, int bits, const Bytes &pixels)
{
    Bytes b;
    put(b, {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    put16le(b, w), put16le(b, h), put(b, {bits, 0x20}); // 0x20: top row first
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// An RGB PSD with its channels one plane after another, uncompressed; a
// fourth channel is alpha.
static Bytes psd(uint32_t w, uint32_t h, const Bytes &planes, int channels = 3)
{
    Bytes b;
    put_text(b, "8BPS"), put16be(b, 1), put(b, {0, 0, 0, 0, 0, 0});
    put16be(b, channels), put32be(b, h), put32be(b, w), put16be(b, 8), put16be(b, 3);
    put32be(b, 0), put32be(b, 0), put32be(b, 0), put16be(b, 0);
    b.insert(b.end(), planes.begin(), planes.end());
    return b;
}

// A Softimage PIC with one uncompressed packet of the given channels.
static Bytes pic(int w, int h, int channels, const Bytes &data)
{
    Bytes b(104, 0);
    const uint8_t magic[4] = {0x53, 0x80, 0xF6, 0x34};
    memcpy(&b[0], magic, 4);
    memcpy(&b[88], "PICT", 4);
    b[92] = (uint8_t)(w >> 8), b[93] = (uint8_t)w, b[94] = (uint8_t)(h >> 8), b[95] = (uint8_t)h;
    put(b, {0, 8, 0, channels});
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

static Bytes text_file(const std::string &header, const Bytes &data)
{
    Bytes b;
    put_text(b, header);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

static Bytes hdr(int w, int h, const Bytes &data)
{
    return text_file("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n",
                     data);
}

// One run-length row of 8 pixels: a run of 8 of each RGBE byte, red 1.0.
static Bytes red_run_row(void)
{
    Bytes b = {2, 2, 0, 8};
    for (int channel : {128, 0, 0, 129})
        put(b, {128 + 8, channel});
    return b;
}

// A GIF89a of two pixels, palette red and green, index 1 transparent.
static Bytes gif_two_pixels(void)
{
    Bytes b;
    put_text(b, "GIF89a"), put16le(b, 2), put16le(b, 1), put(b, {0x80, 0, 0});
    put(b, {0xFF, 0, 0, 0, 0xFF, 0});
    put(b, {0x21, 0xF9, 4, 1, 0, 0, 1, 0});
    put(b, {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0});
    // Codes of 3 bits, lowest first: clear 4, index 0, index 1, end 5.
    put(b, {2, 2, 0x44, 0x0A, 0, 0x3B});
    return b;
}

// JPEG segments, for a grey picture whose every block is flat: one code of
// one bit in each table, the DC difference 0 and the end of block.
static void jpeg_segment(Bytes &b, int code, const Bytes &body)
{
    put(b, {0xFF, code});
    put16be(b, (uint32_t)body.size() + 2);
    b.insert(b.end(), body.begin(), body.end());
}

static Bytes one_code_table(int table_class_and_slot)
{
    Bytes t = {(uint8_t)table_class_and_slot, 1};
    t.resize(17, 0);
    t.push_back(0);
    return t;
}

struct JpegScanSpec {
    int tables, start, end, bits; // table byte of the one component, spectral band, approximation
    size_t data_bytes;
};

static Bytes grey_jpeg(int sof, int w, int h, std::initializer_list<JpegScanSpec> scans)
{
    Bytes b = {0xFF, 0xD8}, q = {0};
    q.resize(65, 1);
    jpeg_segment(b, 0xDB, q);
    jpeg_segment(b, sof, {8, (uint8_t)(h >> 8), (uint8_t)h, (uint8_t)(w >> 8), (uint8_t)w, 1, 1, 0x11, 0});
    jpeg_segment(b, 0xC4, one_code_table(0x00));
    jpeg_segment(b, 0xC4, one_code_table(0x10));
    for (const JpegScanSpec &s : scans) {
        jpeg_segment(b, 0xDA, {1, 1, (uint8_t)s.tables, (uint8_t)s.start, (uint8_t)s.end, (uint8_t)s.bits});
        b.insert(b.end(), s.data_bytes, 0); // every code a zero bit
    }
    put(b, {0xFF, 0xD9});
    return b;
}

// A 32 x 16 colour JPEG of one interleaved scan, 4:2:0 or 4:4:4, whose
// DC codes each take 4 more bits from a pattern: blocks of many colours.
static Bytes colour_jpeg(int luma_sampling)
{
    Bytes b = {0xFF, 0xD8}, q = {0};
    q.resize(65, 1);
    jpeg_segment(b, 0xDB, q);
    jpeg_segment(b, 0xC0, {8, 0, 16, 0, 32, 3, 1, (uint8_t)luma_sampling, 0, 2, 0x11, 0, 3, 0x11, 0});
    Bytes dc = one_code_table(0x00), ac = one_code_table(0x10);
    dc.back() = 4;
    jpeg_segment(b, 0xC4, dc);
    jpeg_segment(b, 0xC4, ac);
    jpeg_segment(b, 0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0});
    // Each block: the DC code 0, 4 bits of difference, the end-of-block code 0.
    uint32_t bits = 0, count = 0;
    for (int block = 0; block < 24; block++) {
        bits = bits << 6 | (uint32_t)(block * 7 % 16) << 1, count += 6;
        for (; count >= 8; count -= 8)
            b.push_back((uint8_t)(bits >> (count - 8))); // never 0xFF: the codes are 0 bits
    }
    if (count > 0)
        b.push_back((uint8_t)(bits << (8 - count) | (0xFFu >> count)));
    put(b, {0xFF, 0xD9});
    return b;
}

static const JpegScanSpec BASELINE_8X8 = {0x00, 0, 63, 0, 1};
static const JpegScanSpec DC_64X64 = {0x00, 0, 0, 0, 8};  // 64 blocks, a bit each
static const JpegScanSpec AC_64X64 = {0x00, 1, 63, 0, 8}; // an end of block each

// ------------------------------------------------------------ checks

// Decodes; expects the fence left and, on success, a whole image.
static bool decodes(const Bytes &b, Image *image)
{
    *image = Image{};
    bool decoded = decode_picture(b.data(), (int64_t)b.size(), image);
    EXPECT_EQ(decoder_fence_current(), nullptr);
    if (decoded) {
        EXPECT_TRUE(image_has_pixels(image));
    }
    return decoded;
}

static std::string hex_pixels(const Image &image)
{
    std::string text;
    char cell[12];
    for (int32_t i = 0; i < image.width * image.height; i++) {
        const uint8_t *p = (const uint8_t *)&image.data[i];
        snprintf(cell, sizeof(cell), "%s%02X%02X%02X%02X", i ? " " : "", p[0], p[1], p[2], p[3]);
        text += cell;
    }
    return text;
}

// ------------------------------------------------------------ real pictures

struct RealCase {
    const char *name;
    Bytes bytes;
    int32_t width, height;
    const char *pixels; // bytes blue, green, red, alpha of each pixel
    uint8_t flags;
};

static const uint8_t BOTH_FLAGS = IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT;

TEST(DecoderPictures, EveryFormatGivesThePixelsInImageOrder)
{
    const RealCase cases[] = {
        {"png rgba", png(2, 1, 6, {0, 255, 0, 0, 255, 0, 255, 0, 128}), 2, 1, "0000FFFF 00FF0080", BOTH_FLAGS},
        {"png rgb", png(1, 1, 2, {0, 255, 0, 0}), 1, 1, "0000FFFF", 0},
        {"bmp 24-bit", bmp(2, 1, 24, {0, 0, 255, 0, 255, 0, 0, 0}), 2, 1, "0000FFFF 00FF00FF", 0},
        {"bmp 32-bit top-down", bmp(2, -1, 32, {0, 0, 255, 255, 255, 0, 0, 0}), 2, 1, "0000FFFF FF000000",
         IMAGE_FLAG_TRANSPARENT},
        {"gif", gif_two_pixels(), 2, 1, "0000FFFF 00000000", IMAGE_FLAG_TRANSPARENT},
        {"psd", psd(2, 1, {255, 0, 0, 255, 0, 0}), 2, 1, "0000FFFF 00FF00FF", 0},
        {"tga", tga(2, 2, 1, 24, {0, 0, 255, 255, 0, 0}), 2, 1, "0000FFFF FF0000FF", 0},
        {"tga run", tga(10, 2, 1, 32, {0x81, 0, 0, 255, 128}), 2, 1, "0000FF80 0000FF80", BOTH_FLAGS},
        {"pic", pic(2, 1, 0xE0, {255, 0, 0, 0, 0, 255}), 2, 1, "0000FFFF FF0000FF", 0},
        {"ppm", text_file("P6\n2 1\n255\n", {255, 0, 0, 0, 255, 0}), 2, 1, "0000FFFF 00FF00FF", 0},
        {"pgm", text_file("P5 1 1 255 ", {128}), 1, 1, "808080FF", 0},
        {"hdr flat", hdr(2, 1, {128, 0, 0, 129, 0, 0, 0, 0}), 2, 1, "0000FFFF 000000FF", 0},
        {"hdr runs", hdr(8, 1, red_run_row()), 8, 1, nullptr, 0},
        {"jpeg", grey_jpeg(0xC0, 8, 8, {BASELINE_8X8}), 8, 8, nullptr, 0},
        {"jpeg progressive", grey_jpeg(0xC2, 64, 64, {DC_64X64, AC_64X64}), 64, 64, nullptr, 0},
    };
    for (const RealCase &c : cases) {
        Image image;
        ASSERT_TRUE(decodes(c.bytes, &image)) << c.name;
        EXPECT_EQ(image.width, c.width) << c.name;
        EXPECT_EQ(image.height, c.height) << c.name;
        EXPECT_EQ(image.flags, c.flags) << c.name;
        if (c.pixels) {
            EXPECT_EQ(hex_pixels(image), c.pixels) << c.name;
        }
        image_free(image.data);
    }
}

TEST(DecoderPictures, FlatJpegAndRunLengthHdrFillEveryPixel)
{
    struct Case {
        const char *name;
        Bytes bytes;
        uint32_t pixel;
    } cases[] = {
        {"jpeg", grey_jpeg(0xC0, 8, 8, {BASELINE_8X8}), 0xFF808080u},
        {"jpeg progressive", grey_jpeg(0xC2, 64, 64, {DC_64X64, AC_64X64}), 0xFF808080u},
        {"hdr runs", hdr(8, 1, red_run_row()), 0xFFFF0000u},
    };
    for (const Case &c : cases) {
        Image image;
        ASSERT_TRUE(decodes(c.bytes, &image)) << c.name;
        for (int32_t i = 0; i < image.width * image.height; i++)
            ASSERT_EQ(image.data[i], c.pixel) << c.name << " pixel " << i;
        image_free(image.data);
    }
}

// ------------------------------------------------------------ the decoder's own pixels

// A PNG of any depth and colour type, with chunks (PLTE, tRNS) before its
// data; rows are stored, not deflated.
static Bytes png_with(uint32_t w, uint32_t h, int depth, int colour, std::initializer_list<std::pair<const char *, Bytes>> chunks,
                      const Bytes &rows)
{
    Bytes b = png(w, h, colour, rows);
    b[24] = (uint8_t)depth;
    Bytes header(b.begin() + 12, b.begin() + 29); // the IHDR chunk's type and data, for its check value
    uint32_t crc = crc32_of(header.data(), header.size());
    b[29] = (uint8_t)(crc >> 24), b[30] = (uint8_t)(crc >> 16), b[31] = (uint8_t)(crc >> 8), b[32] = (uint8_t)crc;
    Bytes extra;
    for (const auto &c : chunks)
        png_chunk(extra, c.first, c.second);
    b.insert(b.begin() + 33, extra.begin(), extra.end());
    return b;
}

// Rows of `h` lines of `row_bytes` bytes each, every line filter 0, filled
// with a pattern that touches every sample value the depth has.
static Bytes pattern_rows(int h, int row_bytes)
{
    Bytes rows;
    for (int y = 0; y < h; y++) {
        rows.push_back(0);
        for (int x = 0; x < row_bytes; x++)
            rows.push_back((uint8_t)(x * 37 + y * 101 + 11));
    }
    return rows;
}

static Bytes rgb_triples(int count)
{
    Bytes b;
    for (int i = 0; i < count; i++)
        put(b, {i * 13 & 255, i * 71 & 255, i * 29 & 255});
    return b;
}

static const int BUILT_PICTURES = 34; // before the inputs kept from fuzzing

// Pictures of every format and PNG colour type, transparency and depth,
// then the inputs kept from fuzzing.
static std::vector<std::pair<std::string, Bytes>> pictures_of_every_kind(void)
{
    std::vector<std::pair<std::string, Bytes>> all = {
        {"png grey 1-bit", png_with(13, 3, 1, 0, {}, pattern_rows(3, 2))},
        {"png grey 4-bit", png_with(5, 3, 4, 0, {}, pattern_rows(3, 3))},
        {"png grey", png_with(5, 3, 8, 0, {}, pattern_rows(3, 5))},
        {"png grey 16-bit", png_with(5, 3, 16, 0, {}, pattern_rows(3, 10))},
        {"png grey tRNS", png_with(5, 3, 8, 0, {{"tRNS", {0, 11}}}, pattern_rows(3, 5))},
        {"png grey 16-bit tRNS", png_with(5, 3, 16, 0, {{"tRNS", {11, 112}}}, pattern_rows(3, 10))},
        {"png grey alpha", png_with(5, 3, 8, 4, {}, pattern_rows(3, 10))},
        {"png grey alpha 16-bit", png_with(5, 3, 16, 4, {}, pattern_rows(3, 20))},
        {"png rgb", png_with(5, 3, 8, 2, {}, pattern_rows(3, 15))},
        {"png rgb 16-bit", png_with(5, 3, 16, 2, {}, pattern_rows(3, 30))},
        {"png rgb tRNS", png_with(5, 3, 8, 2, {{"tRNS", {0, 11, 0, 48, 0, 85}}}, pattern_rows(3, 15))},
        {"png rgba", png_with(5, 3, 8, 6, {}, pattern_rows(3, 20))},
        {"png rgba 16-bit", png_with(5, 3, 16, 6, {}, pattern_rows(3, 40))},
        {"png palette", png_with(5, 3, 8, 3, {{"PLTE", rgb_triples(256)}}, pattern_rows(3, 5))},
        {"png palette 2-bit", png_with(7, 3, 2, 3, {{"PLTE", rgb_triples(4)}}, pattern_rows(3, 2))},
        {"png palette 2-bit, tRNS for every entry",
         png_with(7, 3, 2, 3, {{"PLTE", rgb_triples(4)}, {"tRNS", {0, 128, 255, 7}}}, pattern_rows(3, 2))},
        {"png palette tRNS", png_with(5, 3, 8, 3, {{"PLTE", rgb_triples(256)}, {"tRNS", {0, 128, 255, 7}}},
                                     pattern_rows(3, 5))},
        {"bmp 24-bit", bmp(2, 1, 24, {0, 0, 255, 0, 255, 0, 0, 0})},
        {"bmp 32-bit", bmp(2, -1, 32, {0, 0, 255, 255, 255, 0, 0, 0})},
        {"gif", gif_two_pixels()},
        {"psd", psd(2, 1, {255, 0, 0, 255, 0, 0})},
        {"psd alpha matted on white", psd(2, 1, {255, 200, 128, 255, 255, 200, 255, 128}, 4)},
        {"tga grey", tga(3, 2, 1, 8, {7, 200})},
        {"tga rgb", tga(2, 2, 1, 24, {0, 0, 255, 255, 0, 0})},
        {"tga run", tga(10, 2, 1, 32, {0x81, 0, 0, 255, 128})},
        {"pic", pic(2, 1, 0xE0, {255, 0, 0, 0, 0, 255})},
        {"pic alpha", pic(2, 1, 0xF0, {255, 0, 0, 9, 0, 0, 255, 200})},
        {"ppm", text_file("P6\n2 1\n255\n", {255, 0, 0, 0, 255, 0})},
        {"pgm", text_file("P5 1 1 255 ", {128})},
        {"hdr", hdr(2, 1, {128, 0, 0, 129, 0, 0, 0, 0})},
        {"jpeg grey", grey_jpeg(0xC0, 8, 8, {BASELINE_8X8})},
        {"jpeg colour 4:2:0", colour_jpeg(0x22)},
        {"jpeg colour 4:4:4", colour_jpeg(0x11)},
        {"jpeg progressive", grey_jpeg(0xC2, 64, 64, {DC_64X64, AC_64X64})},
    };
    for (const DecoderFixture *f = decoder_fixtures; f->name; f++)
        all.push_back({f->name, Bytes((const uint8_t *)f->bytes->data,
                                      (const uint8_t *)f->bytes->data + f->bytes->length)});
    return all;
}

// What the decoder gives when asked for 4 channels, which the Image must
// hold byte for byte. Called only on bytes the guard admitted.
static bool expect_the_decoders_own_pixels(const std::string &what, const Bytes &b)
{
    Image image = {};
    if (!decode_picture_in_decoder_order(b.data(), (int64_t)b.size(), &image))
        return false;
    int w = 0, h = 0, n = 0;
    unsigned char *reference = stbi_load_from_memory(b.data(), (int)b.size(), &w, &h, &n, 4);
    // A PNG whose data is damaged only past its last row has all its
    // pixels, which the program's own decoder gives and stb_image refuses.
    bool own_decoder = picture_format(b.data(), (int64_t)b.size()) == PICTURE_PNG;
    EXPECT_TRUE(reference || own_decoder) << what;
    EXPECT_TRUE((!reference && own_decoder) || (reference && w == image.width && h == image.height)) << what;
    if (reference && w == image.width && h == image.height) {
        EXPECT_EQ(memcmp(reference, image.data, (size_t)w * h * 4), 0) << what;
    }
    Image scanned = image;
    scanned.flags = 0;
    image_scan_alpha(&scanned);
    EXPECT_EQ(image.flags, scanned.flags) << what;
    stbi_image_free(reference);
    image_free(image.data);
    return true;
}

TEST(DecoderPictures, TheFilesOwnChannelsWidenToTheDecodersFourChannelPixels)
{
    int built = 0;
    for (const auto &p : pictures_of_every_kind()) {
        bool kept_from_fuzzing = built >= BUILT_PICTURES;
        EXPECT_TRUE(expect_the_decoders_own_pixels(p.first, p.second) || kept_from_fuzzing) << p.first;
        built++;
    }
}

// As a fuzzer would: each picture with a few bytes changed, every one the
// guard admits compared with the decoder's 4-channel pixels.
TEST(DecoderPictures, MutatedPicturesStillWidenToTheDecodersPixels)
{
    uint32_t seed = 12345;
    for (const auto &p : pictures_of_every_kind()) {
        for (int round = 0; round < 200; round++) {
            Bytes b = p.second;
            for (int change = 0; change < 1 + round % 4; change++) {
                seed = seed * 1664525u + 1013904223u;
                b[(seed >> 8) % b.size()] = (uint8_t)(seed >> 24);
            }
            expect_the_decoders_own_pixels(p.first + " mutated", b);
        }
    }
}

// ------------------------------------------------------------ hostile inputs

struct HostileCase {
    const char *name;
    Bytes bytes;
};

static Bytes with_prefix(Bytes prefix, const Bytes &rest)
{
    prefix.insert(prefix.end(), rest.begin(), rest.end());
    return prefix;
}

static Bytes without_end(Bytes b)
{
    b.resize(b.size() - 2);
    return b;
}

static Bytes jpeg_with_tables(const Bytes &huffman_segment_body)
{
    Bytes b = grey_jpeg(0xC0, 8, 8, {BASELINE_8X8});
    Bytes segment;
    jpeg_segment(segment, 0xC4, huffman_segment_body);
    b.insert(b.begin() + 2, segment.begin(), segment.end());
    return b;
}

static Bytes counts_past_256(void)
{
    Bytes t = {0x01, 0, 0, 0, 0, 0, 0, 0, 200, 100};
    t.resize(17, 0);
    t.resize(17 + 300, 0);
    return t;
}

static Bytes many_passes(int ac_scans)
{
    Bytes b = grey_jpeg(0xC2, 64, 64, {DC_64X64});
    b.resize(b.size() - 2);
    for (int i = 0; i < ac_scans; i++) {
        jpeg_segment(b, 0xDA, {1, 1, 0, 1, 63, 0});
        b.insert(b.end(), 8, 0);
    }
    put(b, {0xFF, 0xD9});
    return b;
}

TEST(DecoderRefuses, EveryHostileClass)
{
    const HostileCase cases[] = {
        // JPEG structure, checked before any decoder call.
        {"jpeg table counts past 256 in 9 bytes", {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00, 0xFF, 0xFF}},
        {"jpeg table counts past 256, table complete", jpeg_with_tables(counts_past_256())},
        {"jpeg table longer than its segment", jpeg_with_tables({0x01, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"jpeg scan names undefined tables", grey_jpeg(0xC0, 8, 8, {{0x11, 0, 63, 0, 1}})},
        {"jpeg start behind fill bytes", with_prefix({0xFF}, grey_jpeg(0xC0, 8, 8, {BASELINE_8X8}))},
        {"jpeg scan without the data for its blocks", grey_jpeg(0xC0, 1024, 1024, {{0x00, 0, 63, 0, 16}})},
        {"jpeg without end marker", without_end(grey_jpeg(0xC0, 8, 8, {BASELINE_8X8}))},
        {"jpeg progressive, AC before DC", grey_jpeg(0xC2, 64, 64, {AC_64X64, DC_64X64})},
        {"jpeg progressive, AC of a component with no DC", grey_jpeg(0xC2, 64, 64, {AC_64X64})},
        // Sizes of zero.
        {"pgm of width 0", text_file("P5\n0 4\n255\n", {1, 2, 3, 4})},
        {"ppm of height 0", text_file("P6 4 0 255\n", {1, 2, 3})},
        {"bmp of width 0", bmp(0, 1, 24, {0, 0, 0, 0})},
        {"psd of height 0", psd(1, 0, {1, 2, 3})},
        {"pic of width 0", pic(0, 1, 0xE0, {1, 2, 3})},
        // Run-length rows cut short: the decoder would read zeros for ever.
        {"hdr runs cut short", hdr(8, 2, {2, 2, 0, 8, 128 + 8, 7})},
        // Declared sizes the bytes cannot hold.
        {"png 100000 x 100000", png(100000, 100000, 6, {0, 1, 2, 3, 4})},
        {"png 2000 x 2000 in a few bytes", png(2000, 2000, 6, {0, 1, 2, 3, 4})},
        {"gif 65535 x 65535", text_file("GIF89a\xFF\xFF\xFF\xFF", {0, 0, 0, 0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"bmp 30000 x 30000", bmp(30000, 30000, 24, {0, 0, 0})},
        {"bmp 1000 x 1000 without pixels", bmp(1000, 1000, 24, {0, 0, 0})},
        {"psd 30000 x 30000", psd(30000, 30000, {0})},
        {"psd 500 x 500 without pixels", psd(500, 500, {0})},
        {"tga 65535 x 65535", tga(2, 65535, 65535, 24, {0, 0, 0})},
        {"tga 1000 x 1000 without pixels", tga(2, 1000, 1000, 24, {0, 0, 0})},
        {"tga runs 2000 x 2000 in one packet", tga(10, 2000, 2000, 24, {0xFF, 0, 0, 0})},
        {"hdr 30000 x 30000", hdr(30000, 30000, {2, 2, 0x75, 0x30})},
        {"hdr flat 4 x 1000 without pixels", hdr(4, 1000, {0, 0, 0, 0})},
        {"pic 65535 x 65535", pic(65535, 65535, 0xE0, {0})},
        {"pic 1000 x 1000 without pixels", pic(1000, 1000, 0xE0, {0})},
        {"pgm 30000 x 30000", text_file("P5 30000 30000 255\n", {0})},
        {"ppm 1000 x 1000 without pixels", text_file("P6 1000 1000 255\n", {0})},
        {"pgm number past int", text_file("P5 99999999999 1 255\n", {0})},
        {"pgm of 16-bit samples", text_file("P5 2 1 65535\n", {255, 255, 128, 0})},
        {"ppm of 16-bit samples", text_file("P6 1 1 256\n", {255, 0, 0, 0, 0, 0})},
        // Not pictures.
        {"text", text_file("just some text, not a picture", {})},
        {"nine zero bytes", Bytes(9, 0)},
    };
    for (const HostileCase &c : cases) {
        Image image;
        EXPECT_FALSE(decodes(c.bytes, &image)) << c.name;
        EXPECT_EQ(image.data, nullptr) << c.name;
        image_free(image.data);
    }
}

// Arithmetic coding is a JPEG form, not damage: its frame markers say it
// before any scan, and Huffman-coded frames beside them still decode.
TEST(DecoderRefuses, ArithmeticCodedJpegByName)
{
    const struct {
        int sof;
        bool arithmetic;
        Bytes b;
    } cases[] = {{0xC9, true, grey_jpeg(0xC9, 8, 8, {BASELINE_8X8})},
                 {0xCA, true, grey_jpeg(0xCA, 64, 64, {DC_64X64, AC_64X64})},
                 {0xCB, true, grey_jpeg(0xCB, 8, 8, {BASELINE_8X8})},
                 {0xCD, true, grey_jpeg(0xCD, 8, 8, {BASELINE_8X8})},
                 {0xCE, true, grey_jpeg(0xCE, 64, 64, {DC_64X64, AC_64X64})},
                 {0xCF, true, grey_jpeg(0xCF, 8, 8, {BASELINE_8X8})},
                 {0xC0, false, grey_jpeg(0xC0, 8, 8, {BASELINE_8X8})},
                 {0xC2, false, grey_jpeg(0xC2, 64, 64, {DC_64X64, AC_64X64})}};
    for (const auto &c : cases) {
        const Bytes &b = c.b;
        Image image = {};
        DecodeReport report;
        bool decoded = decode_picture(b.data(), (int64_t)b.size(), &image, &report);
        image_free(image.data);
        EXPECT_EQ(decoded, !c.arithmetic) << std::hex << c.sof;
        EXPECT_EQ(report.refusal, c.arithmetic ? REFUSAL_UNSUPPORTED : REFUSAL_NONE) << std::hex << c.sof;
        EXPECT_STREQ(report.format_name, c.arithmetic ? "Arithmetic-coded JPEG" : nullptr) << std::hex << c.sof;
    }
    // The marker is looked for only before the first scan.
    Bytes late = grey_jpeg(0xC0, 8, 8, {BASELINE_8X8});
    late.insert(late.end() - 2, {0xFF, 0xC9, 0x00, 0x02});
    DecodeReport report;
    Image image = {};
    decode_picture(late.data(), (int64_t)late.size(), &image, &report);
    image_free(image.data);
    EXPECT_NE(report.refusal, REFUSAL_UNSUPPORTED);
}

// A grey baseline JPEG of two blocks whose DC code asks for 5 more bits:
// 7 bits a block, more than the guard's least of 2.
static Bytes jpeg_of_seven_bit_blocks(size_t data_bytes)
{
    Bytes b = grey_jpeg(0xC0, 8, 16, {{0x00, 0, 63, 0, data_bytes}});
    const uint8_t dc_table[] = {0xFF, 0xC4, 0x00, 0x14, 0x00};
    for (size_t i = 0; i + sizeof(dc_table) < b.size(); i++)
        if (memcmp(&b[i], dc_table, sizeof(dc_table)) == 0)
            b[i + sizeof(dc_table) + 16] = 5; // the table's one symbol
    return b;
}

// The decoder reads past a scan's data as zeros, with a bit count that goes
// negative and then shifts by 32 or more; the guard reads every scan as it
// does and refuses one that runs out. The same scan with its bits decodes.
TEST(DecoderRefuses, JpegScansWhoseCodesRunPastTheirData)
{
    struct Case { size_t data_bytes; bool decodes; };
    const Case cases[] = {{1, false}, {2, true}};
    for (const Case &c : cases) {
        Image image;
        EXPECT_EQ(decodes(jpeg_of_seven_bit_blocks(c.data_bytes), &image), c.decodes) << c.data_bytes;
        image_free(image.data);
    }
    // PSD colours darker than their matte allows would be undefined as bytes.
    Image image;
    EXPECT_FALSE(decodes(psd(2, 1, {0, 200, 0, 255, 0, 200, 128, 128}, 4), &image));
    EXPECT_TRUE(decodes(psd(2, 1, {200, 200, 200, 255, 200, 200, 128, 128}, 4), &image));
    image_free(image.data);
}

// A 128 x 128 grey scan needs 64 bytes of data (256 blocks of at least 2
// bits). Stuffed bytes, runs of fill bytes and restart markers are counted
// as the decoder reads them, wherever they fall among the sixteen-byte
// steps of the guard's walk: one byte short is refused.
TEST(DecoderRefuses, JpegDataCountedAcrossStuffedBytesAndRestarts)
{
    for (int phase = 0; phase < 20; phase++)
        for (int data_bytes : {63, 64}) {
            Bytes data;
            for (int i = 0; i < data_bytes; i++) {
                int k = i + phase;
                if (k % 13 == 6)
                    put(data, {0xFF, 0xD0}); // a restart: no data
                if (k % 5 == 2)
                    put(data, {0xFF, 0x00}); // a stuffed 0xFF: one byte of data
                else if (k % 17 == 9)
                    put(data, {0xFF, 0xFF, 0x00}); // a fill byte before it
                else
                    data.push_back(0x00);
            }
            Bytes b = grey_jpeg(0xC0, 128, 128, {{0x00, 0, 63, 0, 0}});
            b.insert(b.end() - 2, data.begin(), data.end());
            EXPECT_EQ(jpeg_stream_acceptable(b.data(), (int64_t)b.size()), data_bytes == 64)
                << "phase " << phase << ", " << data_bytes << " bytes";
        }
}

// Passes over a small picture cost nothing beside the free work, however many.
TEST(DecoderRefuses, JpegWorkInProportionIsStillTaken)
{
    for (int passes : {4, 5, 40}) {
        Image image;
        ASSERT_TRUE(decodes(many_passes(passes), &image)) << passes;
        EXPECT_EQ(image.width, 64);
        image_free(image.data);
    }
}

TEST(DecoderRefuses, LengthsTheDecoderCannotCountWithoutReadingThem)
{
    Bytes real = png(1, 1, 2, {0, 255, 0, 0});
    const int64_t lengths[] = {(int64_t)1 << 31, ((int64_t)1 << 31) + (int64_t)real.size(), INT64_MAX, 0, -1};
    for (int64_t length : lengths) {
        Image image = {};
        // Only the first bytes exist: a decoder that read on would be caught by the sanitizers.
        EXPECT_FALSE(decode_picture(real.data(), length, &image)) << length;
        EXPECT_EQ(image.data, nullptr);
    }
    Image image = {};
    EXPECT_FALSE(decode_picture(nullptr, 100, &image));
}

// ------------------------------------------------------------ the fence

// Stands for the decoder's own frames between the fence and a failed assertion.
static void fail_deep_inside(int depth)
{
    if (depth == 0)
        decoder_heap_assertion_failed();
    else
        fail_deep_inside(depth - 1);
    decoder_heap_free(decoder_heap_alloc(1)); // keeps the calls from becoming jumps
}

TEST(DecoderFence, AnAbandonedDecodeGivesEveryBlockBack)
{
    DecoderFence fence;
    volatile int returns = 0;
    if (setjmp(fence.escape) == 0) {
        decoder_fence_enter(&fence, 1 << 20);
        uint8_t *a = (uint8_t *)decoder_heap_alloc(1000);
        uint8_t *b = (uint8_t *)decoder_heap_realloc(decoder_heap_alloc(10), 5000);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a[999], 0);
        EXPECT_EQ(b[4999], 0);
        EXPECT_EQ(fence.in_use, 6000u);
        EXPECT_EQ(decoder_heap_alloc(1 << 20), nullptr) << "over the budget";
        fail_deep_inside(3);
        returns++;
    }
    EXPECT_EQ(returns, 0) << "the assertion returned into the decode";
    EXPECT_EQ(fence.refusals, 1u);
    decoder_fence_leave(&fence); // the sanitizers would report the two blocks if it kept them
    EXPECT_EQ(fence.blocks, nullptr);
    EXPECT_EQ(decoder_fence_current(), nullptr);
    // Outside a fence an assertion carries on and blocks are plain.
    decoder_heap_assertion_failed();
    void *plain = decoder_heap_alloc(100);
    EXPECT_NE(plain, nullptr);
    decoder_heap_free(plain);
}

// A grown block is charged only its growth, but weighed whole against the
// heap's 32-bit block sizes: a size past them must fail, not be cut short.
TEST(DecoderFence, ReallocationChargesGrowthAndWeighsTheWholeBlock)
{
    struct Case { uint64_t budget, first, second; bool grows; const char *what; };
    const Case cases[] = {
        {4096, 3000, 4000, true, "growth within the budget, the whole block past it"},
        {4096, 3000, 5000, false, "growth past the budget"},
        {4096, 3000, 100, true, "shrinking"},
        {(uint64_t)1 << 40, 3000, ((uint64_t)1 << 32) + 16, false, "past 32 bits, small once truncated"},
        {(uint64_t)1 << 40, 3000, 0xFFFFFFFFull, false, "past the block limit by its header"},
    };
    for (const Case &c : cases) {
        DecoderFence fence;
        if (setjmp(fence.escape) != 0) {
            ADD_FAILURE() << c.what;
            continue;
        }
        decoder_fence_enter(&fence, c.budget);
        uint8_t *block = (uint8_t *)decoder_heap_alloc(c.first);
        ASSERT_NE(block, nullptr) << c.what;
        block[c.first - 1] = 7;
        uint8_t *grown = (uint8_t *)decoder_heap_realloc(block, c.second);
        EXPECT_EQ(grown != nullptr, c.grows) << c.what;
        if (grown) {
            EXPECT_EQ(fence.in_use, c.second) << c.what;
            if (c.second > c.first) {
                EXPECT_EQ(grown[c.first - 1], 7) << c.what;
                EXPECT_EQ(grown[c.second - 1], 0) << c.what;
            }
        } else {
            EXPECT_EQ(fence.in_use, c.first) << c.what;
            EXPECT_EQ(block[c.first - 1], 7) << c.what << ": the old block stays whole";
        }
        decoder_fence_leave(&fence);
        EXPECT_EQ(fence.blocks, nullptr) << c.what;
    }
}

// ------------------------------------------------------------ fuzz findings

// Each one once made the decoder stray, run out of time or memory, or trip
// a sanitizer; now it is refused, or decoded whole, and leaves nothing held.
TEST(DecoderFixtures, EveryInputKeptFromFuzzingIsHandled)
{
    int count = 0;
    for (const DecoderFixture *f = decoder_fixtures; f->name; f++, count++) {
        SCOPED_TRACE(f->name);
        Bytes bytes((const uint8_t *)f->bytes->data, (const uint8_t *)f->bytes->data + f->bytes->length);
        Image image;
        decodes(bytes, &image);
        image_free(image.data);
    }
    EXPECT_GT(count, 0);
}

// A first data chunk left empty holds nothing: the file decodes as it does
// without that chunk, to stb_image's pixels for the file so mended (stb_image
// itself is not given the empty chunk, which it would copy from a buffer it
// has not made).
TEST(DecoderFixtures, APngWhoseFirstDataChunkIsEmptyDecodes)
{
    const DecoderFixture *f = png_fixtures;
    while (f->name && strcmp(f->name, "empty-first-idat-40x30.png") != 0)
        f++;
    ASSERT_NE(f->name, nullptr);
    Bytes bytes((const uint8_t *)f->bytes->data, (const uint8_t *)f->bytes->data + f->bytes->length);
    static const size_t EMPTY_CHUNK_AT = 8 + 25, CHUNK_BYTES = 12;
    ASSERT_EQ(memcmp(&bytes[EMPTY_CHUNK_AT], "\0\0\0\0IDAT", 8), 0);
    Bytes mended = bytes;
    mended.erase(mended.begin() + EMPTY_CHUNK_AT, mended.begin() + EMPTY_CHUNK_AT + CHUNK_BYTES);
    Image ours = {}, theirs = {};
    ASSERT_TRUE(decode_picture_in_decoder_order(bytes.data(), (int64_t)bytes.size(), &ours));
    ASSERT_TRUE(decode_picture_by_stb(mended.data(), (int64_t)mended.size(), &theirs, false));
    EXPECT_EQ(ours.width, 40);
    EXPECT_EQ(ours.height, 30);
    EXPECT_EQ(hex_pixels(ours), hex_pixels(theirs));
    image_free(ours.data);
    image_free(theirs.data);
}

// A PNG of the given size and depth whose data chunk holds `data_bytes`
// bytes: enough for the guard's weighing, not for decoding.
static Bytes png_header_and_data(uint32_t w, uint32_t h, int colour, size_t data_bytes, int depth = 8)
{
    Bytes b, header;
    put(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    put32be(header, w), put32be(header, h), put(header, {depth, colour, 0, 0, 0});
    png_chunk(b, "IHDR", header);
    png_chunk(b, "IDAT", Bytes(data_bytes, 0x55));
    png_chunk(b, "IEND", {});
    return b;
}

// A GIF screen with a first frame of the given size and no codes but the end.
static Bytes gif_screen(int screen_w, int screen_h, int frame_w, int frame_h, size_t length)
{
    Bytes b;
    put_text(b, "GIF89a"), put16le(b, screen_w), put16le(b, screen_h), put(b, {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    put(b, {0x2C, 0, 0, 0, 0}), put16le(b, frame_w), put16le(b, frame_h), put(b, {0, 2, 1, 0x05, 0});
    b.resize(length > b.size() ? length - 1 : b.size(), 0);
    put(b, {0x3B});
    return b;
}

// What a decode of the declared size would cost, against what its picture
// allows: scans, pages and screenshots in a few kilobytes pass whatever
// their samples, as does anything within the size limits; data too short for
// its size, or a GIF screen its codes do not fill, do not.
TEST(DecoderCost, DeclaredSizeWeighedAgainstThePictureNotTheLength)
{
    struct Case { const char *what; Bytes bytes; int64_t w, h; PictureVerdict verdict; };
    const Case cases[] = {
        {"a 1-bit A4 scan at 600 dpi in 23 KB", png_header_and_data(4960, 7016, 0, 23000, 1), 4960, 7016, VERDICT_ACCEPTED},
        {"a blank 6000 x 4000 grey page in 24 KB", png_header_and_data(6000, 4000, 0, 24000), 6000, 4000, VERDICT_ACCEPTED},
        {"a 5K screenshot in 44 KB", png_header_and_data(5120, 2880, 2, 44000), 5120, 2880, VERDICT_ACCEPTED},
        {"fewer bytes than deflate can expand to that", png_header_and_data(6000, 4000, 0, 20000), 6000, 4000, VERDICT_SHORT},
        {"2^25 16-bit grey samples in 66 KB", png_header_and_data(8192, 4096, 0, 66000, 16), 8192, 4096, VERDICT_ACCEPTED},
        {"10000 x 10000 1-bit samples in 40 KB", png_header_and_data(10000, 10000, 0, 40000, 1), 10000, 10000,
         VERDICT_ACCEPTED},
        {"4000 x 4000 16-bit RGBA in 200 KB", png_header_and_data(4000, 4000, 6, 200000, 16), 4000, 4000, VERDICT_ACCEPTED},
        {"2^28 pixels and one row more", png_header_and_data(16384, 16385, 0, 300000), 16384, 16385, VERDICT_TOO_LARGE},
        {"20000 x 20000 in enough bytes", png_header_and_data(20000, 20000, 0, 400000), 20000, 20000, VERDICT_TOO_LARGE},
        {"a 1000 x 1000 GIF screen and frame, no codes", gif_screen(1000, 1000, 1000, 1000, 100), 1000, 1000,
         VERDICT_ACCEPTED},
        {"a 6000 x 4000 GIF screen and frame, no codes", gif_screen(6000, 4000, 6000, 4000, 48000), 6000, 4000,
         VERDICT_OUT_OF_PROPORTION},
        {"a 6000 x 4000 GIF screen over a 1 x 1 frame", gif_screen(6000, 4000, 1, 1, 40), 6000, 4000,
         VERDICT_OUT_OF_PROPORTION},
    };
    for (const Case &c : cases) {
        EXPECT_EQ((int)picture_size_verdict(c.bytes.data(), (int64_t)c.bytes.size(), c.w, c.h), (int)c.verdict) << c.what;
    }
}

// 254 scans of one AC coefficient each over a 5504 x 5504 grey picture in
// 60 KB: 120 million block visits, weighed before any scan's data is read.
static Bytes jpeg_of_many_one_coefficient_scans(void)
{
    Bytes b = grey_jpeg(0xC2, 5504, 5504, {{0x00, 0, 0, 0, 5504 * 5504 / 512}});
    b.resize(b.size() - 2);
    for (int i = 0; i < 254; i++) {
        jpeg_segment(b, 0xDA, {1, 1, 0, (uint8_t)(1 + i % 63), (uint8_t)(1 + i % 63), 0});
        put(b, {0, 0, 0, 0});
    }
    put(b, {0xFF, 0xD9});
    return b;
}

// A grey baseline JPEG whose every block is flat: a bit for its DC and one
// for its end, all there is to a valid picture of any size.
static Bytes flat_grey_jpeg(int w, int h)
{
    size_t blocks = (size_t)((w + 7) / 8) * (size_t)((h + 7) / 8);
    return grey_jpeg(0xC0, w, h, {{0x00, 0, 63, 0, (blocks * 2 + 7) / 8}});
}

// A size past the limits says so with the size; work out of all proportion
// to the picture reads as a picture that cannot be read.
TEST(DecoderCost, ARefusalForSizeIsTooLargeWithTheDeclaredSize)
{
    struct Case { const char *what; Bytes bytes; PictureRefusal refusal; int64_t w, h; };
    // Each has data enough for its size (a cut-short one reads as damaged).
    const Case cases[] = {
        {"a valid 20000 x 20000 JPEG", flat_grey_jpeg(20000, 20000), REFUSAL_TOO_LARGE, 20000, 20000},
        {"a valid JPEG of 2^28 pixels and a row more", flat_grey_jpeg(16384, 16385), REFUSAL_TOO_LARGE, 16384, 16385},
        {"a 7000 x 7000 GIF screen of no codes", gif_screen(7000, 7000, 7000, 7000, 60000), REFUSAL_DAMAGED, 7000, 7000},
        {"progressive JPEG of 255 scans", jpeg_of_many_one_coefficient_scans(), REFUSAL_DAMAGED, 5504, 5504},
    };
    for (const Case &c : cases) {
        Image image = {};
        DecodeReport report;
        EXPECT_FALSE(decode_picture(c.bytes.data(), (int64_t)c.bytes.size(), &image, &report)) << c.what;
        EXPECT_EQ(report.refusal, c.refusal) << c.what;
        EXPECT_EQ(report.width, c.w) << c.what;
        EXPECT_EQ(report.height, c.h) << c.what;
    }
    // Codes that run past their scan's data make a damaged file, not a large one.
    Image image = {};
    DecodeReport report;
    Bytes short_scan = jpeg_of_seven_bit_blocks(1);
    EXPECT_FALSE(decode_picture(short_scan.data(), (int64_t)short_scan.size(), &image, &report));
    EXPECT_EQ(report.refusal, REFUSAL_DAMAGED);
}

// The same flat JPEG opens at the largest size the limits allow beside it.
TEST(DecoderCost, AFlatJpegWithinTheLimitsOpens)
{
    Bytes b = flat_grey_jpeg(8000, 6000);
    Image image = {};
    ASSERT_TRUE(decodes(b, &image));
    EXPECT_EQ(image.width, 8000);
    EXPECT_EQ(image.height, 6000);
    image_free(image.data);
}

// The allowances grow with the picture's pixels; its size is held to the
// pixels an Image holds and a share of the memory.
TEST(DecoderCost, AllowancesByPixelsAndSizeUpToAShareOfTheMachine)
{
    EXPECT_EQ(picture_memory_allowance(0), PICTURE_FREE_MEMORY);
    EXPECT_EQ(picture_work_allowance(0), PICTURE_FREE_WORK);
    EXPECT_EQ(picture_work_allowance(1000000) - picture_work_allowance(0), 1000000 * PICTURE_WORK_PER_PIXEL);
    EXPECT_EQ(picture_memory_allowance(1000000) - picture_memory_allowance(0), 1000000 * PICTURE_MEMORY_PER_PIXEL);
    EXPECT_TRUE(picture_size_within_limits(16384, 16384));
    EXPECT_FALSE(picture_size_within_limits(16384, 16385));
    EXPECT_FALSE(picture_size_within_limits(PICTURE_MAX_PIXELS + 1, 1));
    EXPECT_FALSE(picture_size_within_limits(0, 10));
    uint64_t share = os_installed_memory() / PICTURE_MEMORY_SHARE;
    int64_t widest = (int64_t)(share / 4) + 1; // one pixel past the share, in a row of its own
    if (widest <= PICTURE_MAX_PIXELS) {
        EXPECT_FALSE(picture_size_within_limits(widest, 1));
        EXPECT_TRUE(picture_size_within_limits(widest - 1, 1));
    }
}
