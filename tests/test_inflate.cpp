// inflate_stream against streams zlib made: every block type and level,
// long matches and runs, output cut where the caller's buffer ends, and
// damaged streams refused without reading or writing outside the buffers.
#include "decode/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

typedef std::vector<uint8_t> Bytes;

static Bytes deflated(const Bytes &data, int level, int strategy, bool raw = false)
{
    z_stream s = {};
    deflateInit2(&s, level, Z_DEFLATED, raw ? -15 : 15, 9, strategy);
    Bytes out(deflateBound(&s, data.size()) + 64);
    s.next_in = (Bytef *)data.data();
    s.avail_in = (uInt)data.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Text-like bytes, long repeats near and far, runs of one byte and of
// short patterns, and noise, so that every kind of code and distance comes
// up.
static Bytes mixed_data(size_t size, uint32_t seed)
{
    Bytes d;
    uint32_t x = seed;
    while (d.size() < size) {
        x = x * 1664525u + 1013904223u;
        uint32_t kind = x >> 29, n = 1 + (x >> 8 & 1023);
        for (uint32_t i = 0; i < n && d.size() < size; i++) {
            x = x * 1664525u + 1013904223u;
            if (kind == 0)
                d.push_back((uint8_t)(x >> 24));                                   // noise
            else if (kind == 1)
                d.push_back(d.empty() ? 7 : d.back());                             // distance 1
            else if (kind == 2 && d.size() > 40000)
                d.push_back(d[d.size() - 32768 + (i % 258)]);                       // farthest distance
            else if (kind == 3)
                d.push_back((uint8_t)("abcab"[i % 5]));                            // short distances
            else if (kind == 4 && d.size() > 64)
                d.push_back(d[d.size() - (16 + n % 48)]);                           // long matches 16 to 63 back
            else
                d.push_back((uint8_t)('a' + (x >> 27)));                           // text-like
        }
    }
    return d;
}

static int64_t inflate_into(const Bytes &stream, Bytes *out, bool zlib = true)
{
    InflateSegment whole = {stream.data(), (int64_t)stream.size()};
    InflateJob job = {&whole, 1, out->data(), (int64_t)out->size(), zlib, nullptr, nullptr};
    return inflate_stream(&job);
}

TEST(Inflate, EveryLevelAndStrategyGivesZlibsBytes)
{
    struct Case {
        int level, strategy;
        size_t size;
    } cases[] = {
        {0, Z_DEFAULT_STRATEGY, 200000}, // stored blocks
        {1, Z_FIXED, 300000},            // fixed codes
        {1, Z_DEFAULT_STRATEGY, 300000},
        {6, Z_DEFAULT_STRATEGY, 1000000},
        {9, Z_DEFAULT_STRATEGY, 700000},
        {9, Z_HUFFMAN_ONLY, 200000}, // literals alone
        {9, Z_RLE, 400000},          // distance 1 alone
        {6, Z_DEFAULT_STRATEGY, 1},
        {6, Z_DEFAULT_STRATEGY, 0},
    };
    for (const Case &c : cases) {
        Bytes data = mixed_data(c.size, (uint32_t)c.level * 31 + (uint32_t)c.strategy);
        for (bool raw : {false, true}) {
            Bytes stream = deflated(data, c.level, c.strategy, raw);
            Bytes out(data.size());
            ASSERT_EQ(inflate_into(stream, &out, !raw), (int64_t)data.size()) << c.level << " " << c.strategy;
            EXPECT_TRUE(out == data) << c.level << " " << c.strategy << " raw " << raw;
        }
    }
}

// The stream cut into pieces of every size, empty ones among them, as a
// PNG's data chunks cut it: a piece may end inside the header, a code, a
// stored block's header or its bytes.
TEST(Inflate, AStreamInPiecesGivesTheSameBytes)
{
    Bytes data = mixed_data(400000, 11);
    for (int level : {0, 1, 6}) {
        Bytes stream = deflated(data, level, Z_DEFAULT_STRATEGY);
        for (size_t piece : {(size_t)1, (size_t)2, (size_t)7, (size_t)100, (size_t)8192, (size_t)65535}) {
            std::vector<InflateSegment> segments;
            uint32_t seed = (uint32_t)piece;
            for (size_t at = 0; at < stream.size();) {
                seed = seed * 1664525u + 1013904223u;
                size_t n = std::min(stream.size() - at, 1 + (size_t)(seed >> 8) % piece);
                segments.push_back({stream.data() + at, (int64_t)n});
                if (seed >> 30 == 0)
                    segments.push_back({nullptr, 0});
                at += n;
            }
            Bytes out(data.size());
            InflateJob job = {segments.data(), (int32_t)segments.size(), out.data(), (int64_t)out.size(), true,
                              nullptr, nullptr};
            ASSERT_EQ(inflate_stream(&job), (int64_t)data.size()) << level << " " << piece;
            EXPECT_TRUE(out == data) << level << " " << piece;
        }
    }
}

TEST(Inflate, StopsWhereTheBufferEndsAndReportsAShortStream)
{
    Bytes data = mixed_data(100000, 5);
    Bytes stream = deflated(data, 6, Z_DEFAULT_STRATEGY);
    for (size_t cut : {(size_t)0, (size_t)1, (size_t)257, (size_t)4096, (size_t)99999}) {
        Bytes out(cut + 16, 0xEE);
        InflateSegment whole = {stream.data(), (int64_t)stream.size()};
        InflateJob job = {&whole, 1, out.data(), (int64_t)cut, true, nullptr, nullptr};
        ASSERT_EQ(inflate_stream(&job), (int64_t)cut);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + (long)cut, data.begin())) << cut;
        for (size_t i = cut; i < out.size(); i++)
            ASSERT_EQ(out[i], 0xEE) << "wrote past the buffer at " << cut;
    }
    Bytes out(data.size() + 100);
    EXPECT_EQ(inflate_into(stream, &out), (int64_t)data.size()); // the stream ends first
}

// Each call must tell of bytes already made, in order, ending at the whole.
static bool record_progress(void *context, int64_t made)
{
    ((std::vector<int64_t> *)context)->push_back(made);
    return true;
}

static bool stop_at_once(void *, int64_t)
{
    return false;
}

TEST(Inflate, TellsItsProgressInOrderUpToTheEnd)
{
    Bytes data = mixed_data(3000000, 9);
    Bytes stream = deflated(data, 6, Z_DEFAULT_STRATEGY);
    Bytes out(data.size());
    std::vector<int64_t> told;
    InflateSegment whole = {stream.data(), (int64_t)stream.size()};
    InflateJob job = {&whole, 1, out.data(), (int64_t)out.size(), true, record_progress, &told};
    EXPECT_EQ(inflate_stream(&job), (int64_t)data.size());
    ASSERT_GT(told.size(), 4u);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), (int64_t)data.size());
    job.progress = stop_at_once;
    EXPECT_EQ(inflate_stream(&job), -1) << "a listener that asks to stop";
}

TEST(Inflate, DamagedStreamsAreRefused)
{
    Bytes data = mixed_data(50000, 3);
    Bytes good = deflated(data, 6, Z_DEFAULT_STRATEGY);
    struct Case {
        const char *what;
        Bytes stream;
    } cases[] = {
        {"bad check bits", Bytes{0x78, 0x9D, 0x03, 0x00}},
        {"preset dictionary", Bytes{0x78, 0xBB, 0x03, 0x00}},
        {"method other than deflate", Bytes{0x79, 0x18, 0x03, 0x00}},
        {"block type 3", Bytes{0x78, 0x9C, 0x07, 0x00, 0x00, 0x00}},
        {"stored length without its complement", Bytes{0x78, 0x9C, 0x01, 0x05, 0x00, 0x05, 0x00, 1, 2, 3, 4, 5}},
        {"stored block past the input", Bytes{0x78, 0x9C, 0x01, 0x05, 0x00, 0xFA, 0xFF, 1, 2}},
        // Fixed codes: literal 'a', then length 3 at distance 2 with one byte made.
        {"distance before the first byte", Bytes{0x78, 0x9C, 0x4B, 0x04, 0x42, 0x00}},
        // The same with thirty literals after it: read by the loop for long streams.
        {"distance before the first byte, in a long stream",
         Bytes{0x78, 0x9C, 0x4B, 0x04, 0xC2, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4,
               0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0x24, 0x00}},
        // Dynamic block whose code-length code gives every symbol length 1.
        {"over-subscribed code", Bytes{0x78, 0x9C, 0x05, 0xE0, 0x93, 0x24, 0x49, 0x92, 0x24, 0x49, 0x92, 0x00}},
        {"cut short", Bytes(good.begin(), good.begin() + (long)good.size() / 2)},
    };
    for (const Case &c : cases) {
        Bytes out(data.size());
        EXPECT_EQ(inflate_into(c.stream, &out), -1) << c.what;
    }
}
