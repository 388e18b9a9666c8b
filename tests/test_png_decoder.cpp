// The PNG decoder gives, in both byte orders, exactly the pixels, size and
// alpha flags stb_image gives through the fenced path: over a table of
// made files of every colour type and depth, interlaced or not, keyed or
// with palette alpha, Apple's variant, data split over many chunks, with
// and without the processor's byte shuffles; and over every PNG the
// project keeps.
#include "decode/picture_decoder.h"
#include "decode/png_decoder.h"
#include "decode/png_rows.h"
#include "platform/os_services.h"
#include "render/image.h"
#include "tests/decoder_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string.h>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

static void put32be(Bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back((uint8_t)(v >> s));
}

static void chunk(Bytes &b, const char *type, const Bytes &data)
{
    put32be(b, (uint32_t)data.size());
    size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    put32be(b, (uint32_t)crc32(0, &b[start], (uInt)(b.size() - start)));
}

struct PngCase {
    const char *what;
    uint32_t width, height;
    int depth, colour, interlace;
    bool transparency;     // a tRNS chunk: palette alpha, or a key colour
    bool apple;            // CgBI first, bare DEFLATE data
    size_t split;          // bytes per data chunk, 0 for one chunk
    bool empty_chunks;     // an empty data chunk after each
    int level;             // zlib's
    int alpha_entries = 0; // palette entries the tRNS chunk covers, 0 for three quarters of them
};

static int channels_of(int colour)
{
    static const int CHANNELS[7] = {1, 0, 3, 1, 2, 0, 4};
    return CHANNELS[colour];
}

// Filtered rows: every filter type, over rows of noise and rows of a few
// colours (the key among them, which matches where the row is unfiltered),
// so that runs and long matches come up.
static Bytes filtered_rows(const PngCase &c, uint32_t w, uint32_t h, uint32_t *seed)
{
    int channels = channels_of(c.colour), sample_bytes = c.depth == 16 ? 2 : 1;
    size_t row = ((size_t)channels * w * (size_t)c.depth + 7) / 8;
    Bytes out;
    for (uint32_t y = 0; y < h; y++) {
        *seed = *seed * 1664525u + 1013904223u;
        uint32_t kind = *seed >> 28;
        out.push_back((uint8_t)(y / 2 % 5)); // each filter on two rows running
        size_t start = out.size();
        for (size_t i = 0; i < row; i++) {
            *seed = *seed * 1664525u + 1013904223u;
            out.push_back((uint8_t)(*seed >> 24));
        }
        if (kind >= 10 && c.depth >= 8 && c.colour != 3) {
            size_t pixel = (size_t)channels * sample_bytes;
            for (size_t i = 0; i + pixel <= row; i += pixel) {
                uint32_t colour = (uint32_t)(i / pixel / 7) % 4; // runs of seven
                for (size_t k = 0; k < pixel; k++)
                    out[start + i + k] = colour == 0 ? 0x20 : colour == 1 ? 0xFF : colour == 2 ? 0 : 0x80;
            }
        }
    }
    return out;
}

static Bytes deflate_bytes(const Bytes &raw, int level, bool bare)
{
    z_stream s = {};
    deflateInit2(&s, level, Z_DEFLATED, bare ? -15 : 15, 9, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&s, raw.size()) + 16);
    s.next_in = (Bytef *)raw.data();
    s.avail_in = (uInt)raw.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    if (bare) // the check value Apple's files keep after the data
        for (int k = 0; k < 4; k++)
            out.push_back((uint8_t)(adler32(1, raw.data(), (uInt)raw.size()) >> (24 - 8 * k)));
    return out;
}

static Bytes make_png(const PngCase &c)
{
    static const int X0[7] = {0, 4, 0, 2, 0, 1, 0}, Y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    uint32_t seed = c.width * 7919u + c.height * 31u + (uint32_t)c.depth * 5u + (uint32_t)c.colour;
    Bytes raw;
    for (int p = 0; p < (c.interlace ? 7 : 1); p++) {
        uint32_t w = c.interlace ? (c.width - X0[p] + DX[p] - 1) / DX[p] : c.width;
        uint32_t h = c.interlace ? (c.height - Y0[p] + DY[p] - 1) / DY[p] : c.height;
        if ((int)c.width <= X0[p] || (int)c.height <= Y0[p])
            continue;
        Bytes rows = filtered_rows(c, w, h, &seed);
        raw.insert(raw.end(), rows.begin(), rows.end());
    }
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, header;
    if (c.apple)
        chunk(b, "CgBI", {0x50, 0x00, 0x20, 0x06});
    put32be(header, c.width), put32be(header, c.height);
    header.insert(header.end(), {(uint8_t)c.depth, (uint8_t)c.colour, 0, 0, (uint8_t)c.interlace});
    chunk(b, "IHDR", header);
    chunk(b, "tEXt", {'a', 0, 'b'});
    int entries = c.colour == 3 ? 1 << c.depth : 0;
    if (c.colour == 3) {
        Bytes palette;
        for (int i = 0; i < entries; i++)
            palette.insert(palette.end(), {(uint8_t)(i * 37), (uint8_t)(255 - i), (uint8_t)(i * 11 + 5)});
        chunk(b, "PLTE", palette);
    }
    if (c.transparency && c.colour == 3) {
        Bytes alpha;
        for (int i = 0; i < (c.alpha_entries ? c.alpha_entries : entries * 3 / 4); i++) // the rest stay opaque
            alpha.push_back(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : (uint8_t)(i * 13));
        chunk(b, "tRNS", alpha);
    } else if (c.transparency) {
        Bytes key;
        uint32_t value = c.depth == 16 ? 0x2020 : c.depth == 8 ? 0x20 : 1;
        for (int k = 0; k < channels_of(c.colour); k++)
            key.insert(key.end(), {(uint8_t)(value >> 8), (uint8_t)value});
        chunk(b, "tRNS", key);
    }
    Bytes data = deflate_bytes(raw, c.level, c.apple);
    size_t step = c.split ? c.split : data.size();
    for (size_t at = 0; at < data.size(); at += step) {
        chunk(b, "IDAT", Bytes(data.begin() + (long)at, data.begin() + (long)std::min(data.size(), at + step)));
        if (c.empty_chunks)
            chunk(b, "IDAT", {});
    }
    chunk(b, "IEND", {});
    return b;
}

// Ours against stb_image's, both orders: size, flags and every byte.
static void expect_stb_pixels(const std::string &what, const Bytes &b, bool must_decode)
{
    for (bool blue_first : {false, true}) {
        Image ours = {}, theirs = {};
        DecodeReport our_report, their_report;
        bool we = blue_first ? decode_picture(b.data(), (int64_t)b.size(), &ours, &our_report)
                             : decode_picture_in_decoder_order(b.data(), (int64_t)b.size(), &ours, &our_report);
        bool they = decode_picture_by_stb(b.data(), (int64_t)b.size(), &theirs, blue_first, &their_report);
        if (must_decode) {
            EXPECT_TRUE(they && we) << what << " decoded by stb " << they << " (refusal " << (int)their_report.refusal
                                    << "), by ours " << we << " (refusal " << (int)our_report.refusal << ")";
        }
        if (they) {
            EXPECT_TRUE(we) << what;
            if (we) {
                ASSERT_EQ(ours.width, theirs.width) << what;
                ASSERT_EQ(ours.height, theirs.height) << what;
                EXPECT_EQ(ours.flags, theirs.flags) << what;
                size_t n = (size_t)theirs.width * (size_t)theirs.height;
                size_t first = 0;
                while (first < n && ours.data[first] == theirs.data[first])
                    first++;
                EXPECT_EQ(first, n) << what << (blue_first ? " blue first" : " red first") << ": pixel " << first
                                    << " is " << std::hex << (first < n ? ours.data[first] : 0) << " not "
                                    << (first < n ? theirs.data[first] : 0);
            }
        } else if (!we) {
            EXPECT_EQ(our_report.refusal, their_report.refusal) << what;
        }
        image_free(ours.data);
        image_free(theirs.data);
    }
    EXPECT_EQ(decoder_fence_current(), nullptr);
}

static std::vector<PngCase> every_kind_of_png(void)
{
    std::vector<PngCase> cases;
    static const int DEPTHS[7][5] = {{1, 2, 4, 8, 16}, {}, {8, 16}, {1, 2, 4, 8}, {8, 16}, {}, {8, 16}};
    for (int colour : {0, 2, 3, 4, 6})
        for (int depth : DEPTHS[colour]) {
            if (depth == 0)
                continue;
            for (int interlace : {0, 1})
                for (bool transparency : {false, true}) {
                    if (transparency && (colour == 4 || colour == 6))
                        continue;
                    cases.push_back({"", 37, 19, depth, colour, interlace, transparency, false, 0, false, 6});
                }
        }
    // stb_image also reads low depths of colour types that the format itself does not allow.
    cases.push_back({"grey and alpha of 4 bits", 21, 5, 4, 4, 0, false, false, 0, false, 6});
    cases.push_back({"RGB of 2 bits, keyed", 21, 5, 2, 2, 1, true, false, 0, false, 6});
    cases.push_back({"RGBA of 2 bits", 21, 5, 2, 6, 0, false, false, 0, false, 6});
    struct Size {
        uint32_t w, h;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {3, 2}, {5, 5}, {8, 8}, {13, 7}, {8193, 3}, {3, 8193}};
    for (const Size &s : sizes)
        for (int interlace : {0, 1}) {
            cases.push_back({"", s.w, s.h, 8, 6, interlace, false, false, 0, false, 6});
            cases.push_back({"", s.w, s.h, 1, 0, interlace, true, false, 0, false, 6});
            cases.push_back({"", s.w, s.h, 8, 2, interlace, false, false, 0, false, 6});
        }
    cases.push_back({"stored blocks", 300, 200, 8, 2, 0, false, false, 0, false, 0});
    cases.push_back({"many data chunks", 300, 200, 8, 6, 0, false, false, 97, false, 9});
    cases.push_back({"empty data chunks between", 120, 80, 16, 6, 1, false, false, 50, true, 1});
    cases.push_back({"Apple's variant", 64, 48, 8, 6, 0, false, true, 0, false, 6});
    cases.push_back({"Apple's variant, palette", 64, 48, 4, 3, 1, true, true, 0, false, 6});
    // A tRNS chunk as long as the palette gives every entry its alpha.
    cases.push_back({"every palette entry with alpha", 9, 7, 2, 3, 0, true, false, 0, false, 6, 4});
    cases.push_back({"every palette entry with alpha", 9, 7, 2, 3, 1, true, false, 0, false, 6, 4});
    cases.push_back({"every palette entry with alpha", 30, 20, 8, 3, 0, true, false, 0, false, 6, 256});
    // Rows unfiltered behind the inflating, which copies rows from the ones above.
    cases.push_back({"rows following the inflating", 600, 500, 8, 2, 0, false, false, 0, false, 6});
    cases.push_back({"large RGBA on two threads", 1400, 900, 8, 6, 0, false, false, 8192, false, 6});
    cases.push_back({"large RGB interlaced", 1300, 1100, 8, 2, 1, true, false, 0, false, 1});
    cases.push_back({"large palette", 800, 900, 8, 3, 0, true, false, 0, false, 6});
    cases.push_back({"large 16-bit grey", 1500, 1500, 16, 0, 0, true, false, 0, false, 6});
    return cases;
}

TEST(PngDecoder, EveryKindOfFileGivesStbsPixels)
{
    for (const PngCase &c : every_kind_of_png()) {
        std::string what = std::string(c.what) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                           " depth " + std::to_string(c.depth) + " colour " + std::to_string(c.colour) +
                           (c.interlace ? " interlaced" : "") + (c.transparency ? " tRNS" : "");
        expect_stb_pixels(what, make_png(c), true);
    }
}

// Processors without byte shuffles take other steps for 8-bit RGB and RGBA.
TEST(PngDecoder, RowsWithoutByteShufflesGiveStbsPixels)
{
    png_rows_allow_shuffles(false);
    for (const PngCase &c : every_kind_of_png())
        if (c.depth == 8 && (c.colour == 2 || c.colour == 6))
            expect_stb_pixels(std::string(c.what) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                  " colour " + std::to_string(c.colour) + (c.interlace ? " interlaced" : "") +
                                  ", no shuffles",
                              make_png(c), true);
    png_rows_allow_shuffles(true);
}

TEST(PngDecoder, ThePicturesTheProjectKeepsGiveStbsPixels)
{
    for (const DecoderFixture *f = decoder_fixtures; f->name; f++) {
        Bytes b(f->bytes->data, f->bytes->data + f->bytes->length);
        expect_stb_pixels(f->name, b, false);
    }
}

// Damage of every kind stb_image refuses, made from one good file: each
// refused by both, or decoded by both to the same pixels.
TEST(PngDecoder, DamagedFilesAgreeWithStb)
{
    Bytes good = make_png({"", 40, 30, 8, 2, 1, true, false, 64, false, 6});
    uint32_t seed = 1;
    for (int i = 0; i < 400; i++) {
        Bytes b = good;
        seed = seed * 1664525u + 1013904223u;
        size_t at = 8 + (seed >> 8) % (b.size() - 8);
        if (i % 4 == 0)
            b.resize(at); // cut short
        else
            b[at] = (uint8_t)(b[at] ^ (1u << (seed >> 5 & 7)));
        expect_stb_pixels("damage " + std::to_string(i), b, false);
    }
}

// The decode looks at its abandon flag as it inflates, not only when it
// asks for a block, on one thread and on two.
TEST(PngDecoder, AnAbandonedDecodeStopsWhileInflating)
{
    Bytes b = make_png({"", 1400, 900, 8, 6, 0, false, false, 0, false, 6});
    PngFile file;
    ASSERT_TRUE(png_read_file(b.data(), (int64_t)b.size(), &file));
    for (int32_t threads : {1, 2}) {
        std::atomic<uint8_t> abandon{0};
        Image image = {};
        ASSERT_EQ(png_decode_file(&file, true, threads, &image, nullptr, &abandon), PNG_DECODED);
        image_free(image.data);
        abandon = 1;
        image = {};
        EXPECT_EQ(png_decode_file(&file, true, threads, &image, nullptr, &abandon), PNG_DAMAGED) << threads;
        EXPECT_EQ(image.data, nullptr);
    }
}

// ------------------------------------------------ pictures that compress well

// A flat picture as people make them: a background and one rectangle, or a
// pattern of lines, or a gradient, each sample given by `sample`.
struct FlatPicture {
    const char *what;
    uint32_t w, h;
    int depth, colour;
    uint32_t (*sample)(uint32_t x, uint32_t y, int channel); // at the file's depth
};

static bool inside(uint32_t x, uint32_t y, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

static uint32_t mock_up(uint32_t x, uint32_t y, int c) { return inside(x, y, 1000, 1000, 3000, 2000) ? 60 * c : 255; }
static uint32_t web_page(uint32_t x, uint32_t y, int) { return y % 40 < 12 && x > 200 && x < 2600 ? 90 : 250; }
static uint32_t line_art(uint32_t x, uint32_t y, int) { return x % 500 == 0 || y % 500 == 0 ? 0 : 1; }
static uint32_t gradient(uint32_t x, uint32_t, int) { return x * 65535 / 6999; }
static uint32_t with_holes(uint32_t x, uint32_t y, int c)
{
    return inside(x, y, 2000, 2000, 4000, 4000) ? (c == 0 || c == 3 ? 255 : 0) : 0;
}

// Each row filtered against the one above, as encoders do, and deflated a
// row at a time, so the test never holds the inflated rows.
static Bytes flat_png(const FlatPicture &p)
{
    int channels = channels_of(p.colour);
    size_t row_bytes = ((size_t)p.w * channels * p.depth + 7) / 8;
    z_stream s = {};
    deflateInit(&s, 6);
    Bytes row(row_bytes + 1), above(row_bytes + 1, 0), filtered(row_bytes + 1, 2), data(1 << 16), out;
    for (uint32_t y = 0; y <= p.h; y++) {
        memset(row.data(), 0, row.size());
        for (uint32_t x = 0; y < p.h && x < p.w; x++)
            for (int c = 0; c < channels; c++) {
                uint32_t v = p.sample(x, y, c), at = x * channels + c;
                if (p.depth == 16)
                    row[1 + 2 * at] = (uint8_t)(v >> 8), row[2 + 2 * at] = (uint8_t)v;
                else if (p.depth == 8)
                    row[1 + at] = (uint8_t)v;
                else
                    row[1 + at / 8] |= (uint8_t)(v << (7 - at % 8));
            }
        for (size_t i = 1; i < row.size(); i++)
            filtered[i] = (uint8_t)(row[i] - above[i]);
        above.swap(row);
        s.next_in = filtered.data();
        s.avail_in = y < p.h ? (uInt)filtered.size() : 0;
        do {
            s.next_out = data.data();
            s.avail_out = (uInt)data.size();
            deflate(&s, y < p.h ? Z_NO_FLUSH : Z_FINISH);
            out.insert(out.end(), data.data(), data.data() + (data.size() - s.avail_out));
        } while (s.avail_out == 0);
    }
    deflateEnd(&s);
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, header;
    put32be(header, p.w), put32be(header, p.h);
    header.insert(header.end(), {(uint8_t)p.depth, (uint8_t)p.colour, 0, 0, 0});
    chunk(b, "IHDR", header);
    if (p.colour == 3)
        chunk(b, "PLTE", {0, 0, 0, 255, 255, 255});
    chunk(b, "IDAT", out);
    chunk(b, "IEND", {});
    return b;
}

// The decoder's red-first pixel the samples make, as stb_image makes it.
static uint32_t expected_pixel(const FlatPicture &p, uint32_t x, uint32_t y)
{
    int channels = channels_of(p.colour);
    uint32_t v[4];
    for (int c = 0; c < channels; c++) {
        uint32_t s = p.sample(x, y, c);
        v[c] = p.depth == 16 ? s >> 8 : p.depth == 1 ? s * 255 : s;
    }
    if (channels == 1)
        return 0xFF000000u | v[0] * 0x010101u;
    uint32_t alpha = channels == 4 ? v[3] : 255;
    return alpha << 24 | v[2] << 16 | v[1] << 8 | v[0];
}

// However few bytes they take, pictures within the size limits open.
TEST(PngDecoder, FlatPicturesOfManyMegapixelsOpen)
{
    const FlatPicture cases[] = {
        {"an 8000 x 6000 mock-up", 8000, 6000, 8, 2, mock_up},
        {"a web page captured at 2x", 2880, 20000, 8, 2, web_page},
        {"a 1-bit line-art scan", 10000, 10000, 1, 0, line_art},
        {"a 16-bit grey gradient", 7000, 5000, 16, 0, gradient},
        {"a flat picture with transparency", 6000, 6000, 8, 6, with_holes},
    };
    for (const FlatPicture &p : cases) {
        Bytes b = flat_png(p);
        EXPECT_LT(b.size(), (size_t)300000) << p.what; // what makes them hard to weigh by length
        Image image = {};
        DecodeReport report;
        ASSERT_TRUE(decode_picture_in_decoder_order(b.data(), (int64_t)b.size(), &image, &report))
            << p.what << ", refusal " << (int)report.refusal;
        EXPECT_EQ(image.width, (int32_t)p.w) << p.what;
        EXPECT_EQ(image.height, (int32_t)p.h) << p.what;
        int wrong = 0;
        for (uint32_t y = 0; y < p.h; y += 7)
            for (uint32_t x = 0; x < p.w; x += 13)
                wrong += image.data[(size_t)y * p.w + x] != expected_pixel(p, x, y);
        EXPECT_EQ(wrong, 0) << p.what;
        image_free(image.data);
    }
}

static uint32_t blank(uint32_t, uint32_t, int) { return 0; }

// A valid picture past the size limits says so with its size, before a
// byte of it is inflated; of 1-bit palette indices, which stb_image would
// weigh as 4 bytes a pixel.
TEST(PngDecoder, AValidPicturePastTheLimitsIsTooLargeWithItsSize)
{
    Bytes b = flat_png({"20000 x 20000", 20000, 20000, 1, 3, blank});
    Image image = {};
    DecodeReport report;
    EXPECT_FALSE(decode_picture(b.data(), (int64_t)b.size(), &image, &report));
    EXPECT_EQ(report.refusal, REFUSAL_TOO_LARGE);
    EXPECT_EQ(report.width, 20000);
    EXPECT_EQ(report.height, 20000);
}
