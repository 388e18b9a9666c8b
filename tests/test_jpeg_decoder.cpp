// Our JPEG decoder against stb_image: made files of every sampling, scan
// script and colour transform give its pixels byte for byte, in both byte
// orders and over any number of threads; damaged ones decode or fail where
// it decodes or fails.
#include "decode/jpeg_decoder.h"
#include "decode/jpeg_pixels.h"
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

static Bytes fixture_bytes(const DecoderFixture *f)
{
    return Bytes((const uint8_t *)f->bytes->data, (const uint8_t *)f->bytes->data + f->bytes->length);
}

static Bytes fixture_named(const char *name)
{
    for (const DecoderFixture *f = jpeg_fixtures; f->name; f++)
        if (strcmp(f->name, name) == 0)
            return fixture_bytes(f);
    ADD_FAILURE() << name;
    return Bytes();
}

// stb_image's pixels, 4 channels red first, for bytes the guard admits; null otherwise.
static unsigned char *reference_pixels(const Bytes &b, int *w, int *h)
{
    int64_t n = (int64_t)b.size();
    int width = 0, height = 0, channels = 0;
    if (!picture_header_acceptable(b.data(), n) || !stbi_info_from_memory(b.data(), (int)n, &width, &height, &channels) ||
        !picture_size_acceptable(b.data(), n, width, height) || !picture_data_acceptable(b.data(), n, width, height))
        return nullptr;
    return stbi_load_from_memory(b.data(), (int)n, w, h, &channels, 4);
}

static std::string first_difference(const Image &image, const unsigned char *reference, bool blue_first)
{
    const uint8_t *ours = (const uint8_t *)image.data;
    for (int64_t i = 0; i < (int64_t)image.width * image.height * 4; i++) {
        int64_t from = blue_first && i % 4 != 1 && i % 4 != 3 ? i ^ 2 : i;
        if (ours[i] != reference[from])
            return "pixel " + std::to_string(i / 4) + " byte " + std::to_string(i % 4) + ": " +
                   std::to_string(ours[i]) + " against " + std::to_string(reference[from]);
    }
    return "";
}

// Also through the intake, and through stb_image's own path behind its
// checks, which asks for a grey file's one channel and widens it.
TEST(JpegDecoder, EveryMadeFileGivesTheReferencePixelsInBothOrdersOnAnyThreads)
{
    int files = 0;
    for (const DecoderFixture *f = jpeg_fixtures; f->name; f++, files++) {
        SCOPED_TRACE(f->name);
        Bytes b = fixture_bytes(f);
        int w = 0, h = 0;
        unsigned char *reference = reference_pixels(b, &w, &h);
        ASSERT_NE(reference, nullptr);
        struct Way {
            bool blue_first;
            int32_t threads;
        };
        for (Way way : {Way{false, 1}, Way{true, 1}, Way{false, 3}, Way{true, 16}}) {
            Image image = {};
            ASSERT_EQ(jpeg_decode(b.data(), (int64_t)b.size(), &image, way.blue_first, way.threads), JPEG_DECODED);
            EXPECT_EQ(image.width, w);
            EXPECT_EQ(image.height, h);
            EXPECT_EQ(image.flags, 0); // opaque, as image_scan_alpha finds it
            if (image.width == w && image.height == h) {
                EXPECT_EQ(first_difference(image, reference, way.blue_first), "") << way.threads << " threads";
            }
            image_free(image.data);
        }
        struct Path {
            const char *name;
            bool by_stb, blue_first;
        };
        for (Path path : {Path{"intake", false, true}, Path{"stb_image's path", true, false},
                          Path{"stb_image's path", true, true}}) {
            Image shown = {};
            bool decoded = path.by_stb ? decode_picture_by_stb(b.data(), (int64_t)b.size(), &shown, path.blue_first)
                                       : decode_picture(b.data(), (int64_t)b.size(), &shown);
            EXPECT_TRUE(decoded && shown.width == w && shown.height == h) << path.name;
            if (decoded && shown.width == w && shown.height == h) {
                EXPECT_EQ(first_difference(shown, reference, path.blue_first), "") << path.name;
            }
            image_free(decoded ? shown.data : nullptr);
        }
        stbi_image_free(reference);
    }
    EXPECT_GE(files, 60);
}

// stb_image holds its planes and its finished pixels at once, these in as
// many bytes a pixel as it is asked for: asked for 4 channels, as the fuzz
// target's reference asks, a grey file's pixels take four times the bytes
// of its own one. The budget weighed for each count holds what stb_image
// holds, with no more than the working slack to spare.
TEST(JpegDecoder, StbImageDecodesWithinTheBudgetWeighedForTheChannelsItIsAskedFor)
{
    for (const char *name : {"grey-600x600.jpg", "grey-progressive-17x33.jpg", "baseline-420-8193x3.jpg",
                             "progressive-420-33x1100.jpg", "cmyk-adobe-17x33.jpg"})
        for (int channels = 1; channels <= 4; channels++) {
            Bytes b = fixture_named(name);
            uint64_t budget = jpeg_decoder_bytes(b.data(), (int64_t)b.size(), channels) + PICTURE_WORKING_SLACK;
            DecoderFence fence;
            decoder_fence_enter(&fence, budget);
            int w = 0, h = 0, n = 0;
            unsigned char *pixels = stbi_load_from_memory(b.data(), (int)b.size(), &w, &h, &n, channels);
            uint64_t peak = fence.peak;
            stbi_image_free(pixels);
            decoder_fence_leave(&fence);
            EXPECT_NE(pixels, nullptr) << name << " asked for " << channels;
            EXPECT_LE(budget, peak + PICTURE_WORKING_SLACK) << name << " asked for " << channels;
        }
}

// Ours decodes what the reference decodes, to the same pixels, and refuses
// what it refuses, for bytes the guard admits: through the intake on every
// core, and alone on one thread and on a few (restart intervals decoded
// apart, stripes transformed beside the decoding).
static void expect_as_the_reference(const std::string &what, const Bytes &b)
{
    int w = 0, h = 0;
    unsigned char *reference = reference_pixels(b, &w, &h);
    Image image = {};
    bool decoded = decode_picture_in_decoder_order(b.data(), (int64_t)b.size(), &image);
    EXPECT_EQ(decoded, reference != nullptr) << what;
    if (decoded && reference) {
        EXPECT_TRUE(image.width == w && image.height == h) << what;
        if (image.width == w && image.height == h) {
            EXPECT_EQ(first_difference(image, reference, false), "") << what;
        }
    }
    image_free(decoded ? image.data : nullptr);
    for (int32_t threads : {1, 4}) {
        if (!reference)
            break;
        Image alone = {};
        ASSERT_EQ(jpeg_decode(b.data(), (int64_t)b.size(), &alone, false, threads), JPEG_DECODED) << what;
        EXPECT_EQ(first_difference(alone, reference, false), "") << what << ", " << threads << " threads";
        image_free(alone.data);
    }
    stbi_image_free(reference);
}

// A damaged scan ends where the reference's bit reader ends it: cut short,
// bytes changed, restart markers changed into other markers or data.
TEST(JpegDecoder, DamagedFilesDecodeOrFailAsTheReferenceDoes)
{
    uint32_t seed = 2026;
    for (const DecoderFixture *f = jpeg_fixtures; f->name; f++) {
        Bytes original = fixture_bytes(f);
        std::string name = f->name;
        for (size_t cut = 2; cut < original.size(); cut += 1 + original.size() / 23)
            expect_as_the_reference(name + " cut at " + std::to_string(cut), Bytes(original.begin(), original.begin() + (int64_t)cut));
        // Restart markers, where there are some, changed into other markers
        // one at a time: the scan ends there, or goes on across it.
        for (size_t at = 2; at + 1 < original.size(); at++)
            if (original[at] == 0xFF && original[at + 1] >= 0xD0 && original[at + 1] <= 0xD7 && at % 3 == 0)
                for (uint8_t code : {0xD9, 0xC4, 0x00, 0xD3}) {
                    Bytes b = original;
                    b[at + 1] = code;
                    expect_as_the_reference(name + " restart at " + std::to_string(at) + " made " + std::to_string(code), b);
                }
        for (int round = 0; round < 40; round++) {
            Bytes b = original;
            for (int change = 0; change < 1 + round % 3; change++) {
                seed = seed * 1664525u + 1013904223u;
                size_t at = (seed >> 8) % b.size();
                b[at] = round % 5 == 0 ? (uint8_t)(0xD0 + (seed >> 28) % 10) : (uint8_t)(seed >> 24);
            }
            expect_as_the_reference(name + " changed, round " + std::to_string(round), b);
        }
    }
}

// A grey baseline JPEG of `blocks` blocks in a row, each adding 2047 to the
// DC sum: a one-bit code for an 11-bit difference, then an end of block.
static Bytes rising_dc_jpeg(int blocks)
{
    auto segment = [](Bytes &b, int code, const Bytes &body) {
        b.insert(b.end(), {0xFF, (uint8_t)code, (uint8_t)((body.size() + 2) >> 8), (uint8_t)(body.size() + 2)});
        b.insert(b.end(), body.begin(), body.end());
    };
    Bytes b = {0xFF, 0xD8};
    Bytes quant(65, 1);
    quant[0] = 0;
    segment(b, 0xDB, quant);
    int w = 8 * blocks;
    segment(b, 0xC0, {8, 0, 8, (uint8_t)(w >> 8), (uint8_t)w, 1, 1, 0x11, 0});
    Bytes dc = {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11};
    Bytes ac = {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    segment(b, 0xC4, dc);
    segment(b, 0xC4, ac);
    segment(b, 0xDA, {1, 1, 0x00, 0, 63, 0});
    std::vector<int> bits;
    for (int i = 0; i < blocks; i++) {
        bits.push_back(0);
        bits.insert(bits.end(), 11, 1);
        bits.push_back(0);
    }
    while (bits.size() % 8)
        bits.push_back(1);
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (int k = 0; k < 8; k++)
            byte = (uint8_t)(byte << 1 | bits[i + k]);
        b.push_back(byte);
        if (byte == 0xFF)
            b.push_back(0);
    }
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// Past 32767 the reference's 16-bit products overflow: such a file is
// refused, one that stays below decodes as the reference decodes it.
TEST(JpegDecoder, DcSumsPastSixteenBitsAreRefused)
{
    Bytes below = rising_dc_jpeg(16);
    Image image = {};
    EXPECT_TRUE(decode_picture(below.data(), (int64_t)below.size(), &image));
    image_free(image.data);
    expect_as_the_reference("DC up to 32752", below);
    Bytes past = rising_dc_jpeg(17);
    image = Image{};
    DecodeReport report;
    EXPECT_FALSE(decode_picture(past.data(), (int64_t)past.size(), &image, &report));
    EXPECT_EQ(report.refusal, REFUSAL_DAMAGED);
    expect_as_the_reference("DC up to 34799", past);
}

// A progressive file's scans are decoded side by side a stripe at a time
// into a ring of coefficients; here stripes of one MCU row, so that the
// ring wraps in every made file, on one thread and beside the transforms.
// Blocks no scan begins are zeros, never what the ring held before.
TEST(JpegDecoder, ProgressiveFilesInStripesOfOneRowGiveTheReferencePixels)
{
    jpeg_set_progressive_stripe_blocks(1);
    int files = 0;
    for (const DecoderFixture *f = jpeg_fixtures; f->name; f++) {
        if (!strstr(f->name, "progressive"))
            continue;
        SCOPED_TRACE(f->name);
        files++;
        Bytes b = fixture_bytes(f);
        int w = 0, h = 0;
        unsigned char *reference = reference_pixels(b, &w, &h);
        ASSERT_NE(reference, nullptr);
        for (int32_t threads : {1, 3}) {
            Image image = {};
            ASSERT_EQ(jpeg_decode(b.data(), (int64_t)b.size(), &image, false, threads), JPEG_DECODED);
            EXPECT_EQ(first_difference(image, reference, false), "") << threads << " threads";
            image_free(image.data);
        }
        stbi_image_free(reference);
    }
    // Each scan left out in turn: the blocks it would have begun keep
    // their zeros.
    for (const char *name : {"progressive-420-33x1100.jpg", "restart-progressive-100x75.jpg"}) {
        Bytes original = fixture_named(name);
        for (size_t at = 2; at + 1 < original.size(); at++) {
            if (original[at] != 0xFF || original[at + 1] != 0xDA)
                continue;
            size_t end = at + 2;
            auto marker_at = [&](size_t i) {
                return original[i] == 0xFF && original[i + 1] != 0 && (original[i + 1] < 0xD0 || original[i + 1] > 0xD7);
            };
            while (end + 1 < original.size() && !marker_at(end))
                end++;
            Bytes b(original.begin(), original.begin() + (int64_t)at);
            b.insert(b.end(), original.begin() + (int64_t)end, original.end());
            expect_as_the_reference(std::string(name) + " without its scan at " + std::to_string(at), b);
        }
    }
    // Each restart marker made the end of the picture in turn: the blocks
    // after it as the scans before left them, zeros where none began them.
    Bytes original = fixture_named("restart-progressive-100x75.jpg");
    for (size_t at = 2; at + 1 < original.size(); at++)
        if (original[at] == 0xFF && original[at + 1] >= 0xD0 && original[at + 1] <= 0xD7) {
            Bytes b = original;
            b[at + 1] = 0xD9;
            expect_as_the_reference("restart marker at " + std::to_string(at) + " made the end", b);
        }
    jpeg_set_progressive_stripe_blocks(0);
    EXPECT_GE(files, 20);
}

// Offsets of a file's segments before its first scan, then of that scan.
static std::vector<size_t> segments_to_scan(const Bytes &b)
{
    std::vector<size_t> at;
    size_t i = 2;
    while (i + 4 <= b.size() && b[i] == 0xFF) {
        at.push_back(i);
        if (b[i + 1] == 0xDA)
            break;
        i += 2 + ((size_t)b[i + 2] << 8 | b[i + 3]);
    }
    return at;
}

// A baseline file whose first scan carries every component, and a second
// scan with tables of its own that writes every plane again: the rows made
// while the first scan was read give way to the second's.
TEST(JpegDecoder, ALaterScanReplacesRowsMadeDuringTheFirst)
{
    Bytes first = fixture_named("baseline-444-33x17.jpg"), second = fixture_named("quality-100-33x17.jpg");
    Bytes joined(first.begin(), first.end() - 2);
    std::vector<size_t> at = segments_to_scan(second);
    ASSERT_GE(at.size(), 2u);
    for (size_t k = 0; k + 1 < at.size(); k++)
        if (second[at[k] + 1] == 0xDB || second[at[k] + 1] == 0xC4)
            joined.insert(joined.end(), second.begin() + (int64_t)at[k], second.begin() + (int64_t)at[k + 1]);
    joined.insert(joined.end(), second.begin() + (int64_t)at.back(), second.end());
    int w = 0, h = 0, w1 = 0, h1 = 0;
    unsigned char *replaced = reference_pixels(joined, &w, &h), *original = reference_pixels(first, &w1, &h1);
    ASSERT_TRUE(replaced && original && w == w1 && h == h1);
    EXPECT_NE(memcmp(replaced, original, (size_t)w * h * 4), 0);
    stbi_image_free(replaced);
    stbi_image_free(original);
    expect_as_the_reference("a second scan over the first", joined);
}

// Where the entropy-coded data of the first scan begins.
static size_t first_scan_data(const Bytes &b)
{
    for (size_t i = 2; i + 3 < b.size(); i++)
        if (b[i] == 0xFF && b[i + 1] == 0xDA)
            return i + 2 + (size_t)(b[i + 2] << 8 | b[i + 3]);
    return b.size();
}

// The bit reader loads eight bytes at a time where none is 0xFF and keeps
// the reference's one-byte fills beside it; where a scan or an interval
// ends depends on that reader's position to the byte. So at each of 20
// bytes from the scan's start, before a restart marker and before the
// scan's end: a marker, a restart marker, a stuffed 0xFF with and without
// fill bytes before it, or the file cut there.
TEST(JpegDecoder, ScansEndAsTheReferenceReaderEndsThemAtEveryByteOfARefill)
{
    struct Edit {
        const char *what;
        Bytes inserted;
        bool cut;
    };
    const Edit edits[] = {
        {"end of picture", {0xFF, 0xD9}, false}, {"restart", {0xFF, 0xD1}, false},
        {"tables", {0xFF, 0xC4}, false},         {"stuffed", {0xFF, 0x00}, false},
        {"filled stuffed", {0xFF, 0xFF, 0x00}, false}, {"zeros", {0, 0, 0}, false},
        {"cut", {}, true},
    };
    for (const char *name : {"restart-every-mcu-100x75.jpg", "baseline-420-100x75.jpg", "restart-progressive-100x75.jpg",
                             "grey-17x33.jpg"}) {
        Bytes original = fixture_named(name);
        size_t data = first_scan_data(original), restart = 0, end = data;
        std::vector<size_t> restarts;
        for (size_t i = data; i + 1 < original.size(); i++) {
            if (original[i] == 0xFF && original[i + 1] >= 0xD0 && original[i + 1] <= 0xD7) {
                restart = restart ? restart : i;
                restarts.push_back(i);
            }
            if (original[i] == 0xFF && original[i + 1] != 0 && (original[i + 1] < 0xD0 || original[i + 1] > 0xD7)) {
                end = i;
                break;
            }
        }
        ASSERT_GT(end, data + 40) << name;
        std::vector<size_t> places;
        for (size_t k = 0; k < 20; k++) {
            places.push_back(data + k);
            places.push_back(end - 1 - k);
            if (restart)
                places.push_back(restart - k);
        }
        for (size_t at : places)
            for (const Edit &edit : edits) {
                Bytes b(original.begin(), original.begin() + (int64_t)at);
                if (!edit.cut) {
                    b.insert(b.end(), edit.inserted.begin(), edit.inserted.end());
                    b.insert(b.end(), original.begin() + (int64_t)at, original.end());
                }
                expect_as_the_reference(std::string(name) + ", " + edit.what + " at " + std::to_string(at), b);
            }
        // Bytes after an interval's or the scan's last code, some of them a
        // stuffed 0xFF, or a fill byte before the marker: the reference's
        // reader stands among them, ours further on.
        restarts.push_back(end);
        for (size_t at : restarts)
            for (int zeros = 0; zeros <= 8; zeros++)
                for (int stuffed = 0; stuffed < 4; stuffed++) {
                    Bytes b(original.begin(), original.begin() + (int64_t)at);
                    b.insert(b.end(), (size_t)zeros, 0);
                    if (stuffed == 1 || stuffed == 2)
                        b.insert(b.end(), {0xFF, 0x00});
                    if (stuffed == 2)
                        b.insert(b.end(), 2, 0);
                    if (stuffed == 3)
                        b.push_back(0xFF);
                    b.insert(b.end(), original.begin() + (int64_t)at, original.end());
                    expect_as_the_reference(std::string(name) + ", " + std::to_string(zeros) + " zeros and " +
                                                std::to_string(stuffed) + " stuffed or filled at " + std::to_string(at),
                                            b);
                }
    }
}

// Restart intervals are decoded apart with a copy of the decoder's state
// per thread; on a machine of many cores those copies can outgrow what a
// small file may use. The scan is then read in one go, not refused: at
// every budget where one thread decodes the file, two do with no more
// than whole planes of its samples beside (the split writes whole planes,
// one thread three stripes of them).
TEST(JpegDecoder, RestartIntervalsDecodedApartNeverCostAFileItsPicture)
{
    Bytes b = fixture_named("restart-every-mcu-100x75.jpg");
    int w = 0, h = 0;
    unsigned char *reference = reference_pixels(b, &w, &h);
    ASSERT_NE(reference, nullptr);
    auto decodes = [&](uint64_t budget, int32_t threads) {
        DecoderFence fence;
        decoder_fence_enter(&fence, budget);
        Image image = {};
        JpegResult result = jpeg_decode(b.data(), (int64_t)b.size(), &image, false, threads);
        decoder_fence_leave(&fence);
        bool same = result == JPEG_DECODED && first_difference(image, reference, false).empty();
        image_free(image.data);
        return same;
    };
    int32_t decoded = 0;
    for (uint64_t budget = 16 << 10; budget <= 256 << 10; budget += 2 << 10)
        if (decodes(budget, 1)) {
            decoded++;
            EXPECT_TRUE(decodes(budget + (uint64_t)w * h * 3, 2)) << budget << " bytes";
        }
    EXPECT_GT(decoded, 0);
    stbi_image_free(reference);
}
