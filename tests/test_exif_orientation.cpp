// Upright photos: the EXIF orientation read from crafted and damaged
// segments, the turn of every orientation against EXIF's own wording of
// where the stored rows and columns go, and a decoded JPEG shown upright.
#include "decode/exif_orientation.h"
#include "decode/picture_decoder.h"
#include "render/image.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

// Builds JPEG files byte by byte and checks both halves of showing them upright: jpeg_orientation,
// which finds the number, and picture_turn_upright, which moves the pixels. The builders nest,
// tiff inside exif inside jpeg, and with_16 and with_32 then overwrite a field of a finished file
// to damage it. MODELS and upright_position predict where each stored pixel must land. The decode
// test joins the halves: it writes each orientation into a small grey JPEG, passes it to
// decode_picture and compares with the same model.
typedef std::vector<uint8_t> Bytes;

// ------------------------------------------------------------ builders

static void put(Bytes &b, std::initializer_list<int> values)
{
    for (int v : values)
        b.push_back((uint8_t)v);
}

static void append(Bytes &b, const Bytes &more)
{
    b.insert(b.end(), more.begin(), more.end());
}

static void put_16(Bytes &b, bool big_endian, uint32_t v)
{
    if (big_endian)
        put(b, {(int)(v >> 8 & 255), (int)(v & 255)});
    else
        put(b, {(int)(v & 255), (int)(v >> 8 & 255)});
}

static void put_32(Bytes &b, bool big_endian, uint32_t v)
{
    // The halves follow the same order as the bytes in them: 0x01020304 becomes 01 02 03 04
    // big-endian and 04 03 02 01 little-endian.
    put_16(b, big_endian, big_endian ? v >> 16 : v & 0xFFFF);
    put_16(b, big_endian, big_endian ? v & 0xFFFF : v >> 16);
}

static Bytes segment(int code, const Bytes &body)
{
    Bytes b = {0xFF, (uint8_t)code};
    // A JPEG segment's length counts its own two bytes but not the marker, and is big-endian
    // whatever order the TIFF block inside uses. A body of 32 bytes gets 34.
    put_16(b, true, (uint32_t)body.size() + 2);
    append(b, body);
    return b;
}

struct TiffEntry {
    uint32_t tag, type, count, value;
};

static const uint32_t SHORT = 3, LONG = 4, ASCII = 2;

// Tag 0x0112 is Orientation. A well-formed entry is one SHORT; the damage cases vary the type and
// the count from here.
static TiffEntry orientation_entry(uint32_t value)
{
    return {0x0112, SHORT, 1, value};
}

// A TIFF header, IFD0 at offset 8 holding the entries, and no next IFD.
static Bytes tiff(bool big_endian, std::initializer_list<TiffEntry> entries)
{
    Bytes b;
    if (big_endian)
        put(b, {'M', 'M', 0, 42});
    else
        put(b, {'I', 'I', 42, 0});
    put_32(b, big_endian, 8);
    put_16(b, big_endian, (uint32_t)entries.size());
    for (const TiffEntry &e : entries) {
        put_16(b, big_endian, e.tag), put_16(b, big_endian, e.type), put_32(b, big_endian, e.count);
        // A SHORT takes the first two bytes of the four-byte value field. Written as a 32-bit
        // number, a big-endian 6 would land in the last two, and a reader of the first two would
        // find 0.
        if (e.type == SHORT)
            put_16(b, big_endian, e.value), put_16(b, big_endian, 0);
        else
            put_32(b, big_endian, e.value);
    }
    put_32(b, big_endian, 0);
    return b;
}

static Bytes exif(const Bytes &tiff_block)
{
    Bytes body = {'E', 'x', 'i', 'f', 0, 0};
    append(body, tiff_block);
    return segment(0xE1, body);
}

// A start marker, the segments, an end marker: all the reader walks.
static Bytes jpeg(std::initializer_list<Bytes> segments)
{
    Bytes b = {0xFF, 0xD8};
    for (const Bytes &s : segments)
        append(b, s);
    put(b, {0xFF, 0xD9});
    return b;
}

// Offsets into the TIFF block add to this: 2 for the number 42, 4 for the offset of IFD0, 8 for
// its entry count.
static const size_t TIFF_AT = 12; // in jpeg({exif(...)}): start marker, APP1 marker and length, "Exif\0\0"

// Takes the file by value, so six_le and six_be stay whole while each case damages its own copy.
// The field must already exist, as nothing is inserted.
static Bytes with_16(Bytes b, size_t at, bool big_endian, uint32_t v)
{
    Bytes field;
    put_16(field, big_endian, v);
    b[at] = field[0], b[at + 1] = field[1];
    return b;
}

static Bytes with_32(Bytes b, size_t at, bool big_endian, uint32_t v)
{
    Bytes field;
    put_32(field, big_endian, v);
    for (size_t i = 0; i < 4; i++)
        b[at + i] = field[i];
    return b;
}

static Bytes with_prefix(uint8_t first, const Bytes &b)
{
    Bytes prefixed = {first};
    append(prefixed, b);
    return prefixed;
}

static Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// Read from a heap block of exactly its length, so the sanitizers see any read past it.
static int orientation_of(const Bytes &b)
{
    // An empty input still gets a block of one byte, because malloc(0) may return null; the length
    // passed on stays 0.
    uint8_t *copy = (uint8_t *)malloc(b.size() ? b.size() : 1);
    if (!b.empty())
        memcpy(copy, b.data(), b.size());
    int orientation = jpeg_orientation(copy, (int64_t)b.size());
    free(copy);
    return orientation;
}

// ------------------------------------------------------------ the reader

TEST(ExifOrientationReader, EveryValueInBothByteOrders)
{
    for (bool big_endian : {false, true}) {
        for (uint32_t value = 0; value <= 9; value++) {
            // 0 and 9 lie just outside EXIF's range of 1 to 8 and must read as 1, the stored
            // order.
            int expected = value >= 1 && value <= 8 ? (int)value : 1;
            EXPECT_EQ(orientation_of(jpeg({exif(tiff(big_endian, {orientation_entry(value)}))})), expected)
                << (big_endian ? "MM " : "II ") << value;
        }
    }
}

TEST(ExifOrientationReader, SegmentsAroundTheExifOneAndDamageInIt)
{
    // Untouched, both files read as 6, so a damaged copy that reads as 1 shows that the damage was
    // noticed.
    const Bytes six_le = jpeg({exif(tiff(false, {orientation_entry(6)}))});
    const Bytes six_be = jpeg({exif(tiff(true, {orientation_entry(6)}))});
    const Bytes app0 = segment(0xE0, text(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)));
    // XMP travels in APP1 as Exif does, so the marker code alone cannot pick the segment; the text
    // that opens the body has to be compared too.
    const Bytes xmp = segment(0xE1, text(std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41)));
    const Bytes icc = segment(0xE2, text(std::string("ICC_PROFILE\0\1\1", 14)));
    const Bytes frame = segment(0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    const Bytes scan = segment(0xDA, {1, 1, 0, 0, 63, 0});
    struct Case {
        const char *name;
        Bytes bytes;
        int orientation;
    } cases[] = {
        {"after APP0, an XMP APP1, APP2 and a comment",
         jpeg({app0, xmp, icc, segment(0xFE, text("made by hand")), exif(tiff(false, {orientation_entry(8)}))}), 8},
        {"after tables", jpeg({segment(0xDB, Bytes(65, 1)), exif(tiff(true, {orientation_entry(3)}))}), 3},
        {"fill bytes before the start marker", with_prefix(0xFF, six_le), 1},
        {"markers with fill bytes",
         jpeg({Bytes{0xFF, 0xFF}, app0, Bytes{0xFF}, exif(tiff(true, {orientation_entry(7)}))}), 7},
        {"among other tags",
         jpeg({exif(tiff(true, {{0x010F, ASCII, 4, 0x51756F00}, {0x0110, ASCII, 3, 0x58310000}, orientation_entry(5),
                                {0x011A, 5, 1, 0}}))}), 5},
        {"no Exif at all", jpeg({app0, xmp, icc}), 1},
        {"nothing but the markers", jpeg({}), 1},
        {"Exif after the frame", jpeg({app0, frame, exif(tiff(false, {orientation_entry(6)}))}), 1},
        {"Exif after a scan", jpeg({scan, exif(tiff(false, {orientation_entry(6)}))}), 1},
        {"junk before the Exif segment", jpeg({app0, Bytes{0x00}, exif(tiff(false, {orientation_entry(6)}))}), 1},
        {"a marker the decoder refuses first",
         jpeg({segment(0xCC, {0, 0}), exif(tiff(false, {orientation_entry(6)}))}), 1},
        {"the first Exif damaged, a second good",
         jpeg({exif(tiff(false, {orientation_entry(10)})), exif(tiff(false, {orientation_entry(6)}))}), 1},
        {"Exif without its two zero bytes", with_16(six_le, 10, true, 0x0001), 1},
        {"TIFF without a JPEG around it", tiff(false, {orientation_entry(6)}), 1},
        {"an unknown byte order", with_16(six_le, TIFF_AT, true, 0x494D), 1},
        {"42 in the other byte order", with_16(six_le, TIFF_AT + 2, true, 0x002A), 1},
        {"type LONG", jpeg({exif(tiff(false, {{0x0112, LONG, 1, 6}}))}), 1},
        {"type BYTE", jpeg({exif(tiff(true, {{0x0112, 1, 1, 0x06000000}}))}), 1},
        {"count 0", jpeg({exif(tiff(false, {{0x0112, SHORT, 0, 6}}))}), 1},
        {"count 2", jpeg({exif(tiff(true, {{0x0112, SHORT, 2, 6}}))}), 1},
        {"IFD0 at the end of the segment", with_32(six_le, TIFF_AT + 4, false, 26), 1},
        {"IFD0 one byte before the end", with_32(six_be, TIFF_AT + 4, true, 25), 1},
        {"IFD0 far past the segment", with_32(six_le, TIFF_AT + 4, false, 0xFFFFFFF0u), 1},
        {"IFD0 inside the header", with_32(six_be, TIFF_AT + 4, true, 2), 1},
        {"two entries declared, one there", with_16(six_le, TIFF_AT + 8, false, 2), 1},
        {"65535 entries declared", with_16(six_be, TIFF_AT + 8, true, 0xFFFF), 1},
        {"segment length past the input", with_16(six_le, 4, true, 0x0100), 1},
        {"segment length 1", with_16(six_le, 4, true, 1), 1},
        {"segment length 0", with_16(six_le, 4, true, 0), 1},
    };
    // The IFD0 cases rest on a TIFF block of 26 bytes: 8 of header, 2 of count, 12 for the entry
    // and 4 for the next directory's offset. Offset 26 is therefore just past the end, and 25
    // leaves one byte, too few for the count.
    for (const Case &c : cases)
        EXPECT_EQ(orientation_of(c.bytes), c.orientation) << c.name;
}

TEST(ExifOrientationReader, TruncatedAtEveryLength)
{
    for (bool big_endian : {false, true}) {
        Bytes block = tiff(big_endian, {{0x0100, LONG, 1, 640}, orientation_entry(6)});
        // The segment ends early, its length saying so.
        Bytes body = {'E', 'x', 'i', 'f', 0, 0};
        append(body, block);
        // The body has 44 bytes, 6 of Exif header and 38 of TIFF. Cuts at 40 to 43 keep both
        // entries whole and lose part of the next directory's offset, yet they too must read as 1:
        // a directory counts when it is complete.
        for (size_t n = 0; n < body.size(); n++)
            EXPECT_EQ(orientation_of(jpeg({segment(0xE1, Bytes(body.begin(), body.begin() + n))})), 1)
                << "segment of " << n << " bytes";
        EXPECT_EQ(orientation_of(jpeg({segment(0xE1, body)})), 6);
        // The input ends early, the segment's length still the whole one.
        Bytes whole = jpeg({exif(block)});
        // 2 + 4 + 44 = 50, so inputs of 50, 51 and 52 bytes must give 6: the end marker is not
        // needed.
        size_t segment_end = 2 + 4 + body.size();
        for (size_t n = 0; n <= whole.size(); n++)
            EXPECT_EQ(orientation_of(Bytes(whole.begin(), whole.begin() + n)), n >= segment_end ? 6 : 1)
                << "input of " << n << " bytes";
    }
}

// ------------------------------------------------------------ the turn

// Where EXIF says the stored picture's first row and first column lie in the
// upright picture: the model maps each stored pixel forward, as the turn
// itself does not.
enum Side { TOP, BOTTOM, LEFT, RIGHT };

struct OrientationModel {
    // The value doubles as the number stored in the file, since the decode test writes it into the
    // Exif entry as it stands.
    PictureOrientation orientation;
    // The sides of the upright picture where stored row 0 and stored column 0 end up. In each
    // model one is TOP or BOTTOM and the other LEFT or RIGHT; upright_position relies on that.
    Side row_0, column_0;
};

static const OrientationModel MODELS[] = {
    {ORIENTATION_NORMAL, TOP, LEFT},
    {ORIENTATION_MIRRORED_LEFT_RIGHT, TOP, RIGHT},
    {ORIENTATION_TURNED_180, BOTTOM, RIGHT},
    {ORIENTATION_MIRRORED_TOP_BOTTOM, BOTTOM, LEFT},
    {ORIENTATION_TRANSPOSED, LEFT, TOP},
    {ORIENTATION_TURN_CLOCKWISE, RIGHT, TOP},
    {ORIENTATION_TRANSVERSE, RIGHT, BOTTOM},
    {ORIENTATION_TURN_COUNTER_CLOCKWISE, LEFT, BOTTOM},
};

struct Position {
    int32_t x, y;
};

static bool rows_become_columns(const OrientationModel &m)
{
    return m.row_0 == LEFT || m.row_0 == RIGHT;
}

// Stored (x, y) of a w x h picture in the upright one.
static Position upright_position(const OrientationModel &m, int32_t w, int32_t h, int32_t x, int32_t y)
{
    // Here the upright x comes from the stored y, and the upright y from the stored x. Turning a 3
    // x 2 picture clockwise (RIGHT, TOP) sends stored (0, 0) to (1, 0) and stored (2, 1) to (0,
    // 2), in a picture 2 wide and 3 high.
    if (rows_become_columns(m))
        return {m.row_0 == LEFT ? y : h - 1 - y, m.column_0 == TOP ? x : w - 1 - x};
    return {m.column_0 == LEFT ? x : w - 1 - x, m.row_0 == TOP ? y : h - 1 - y};
}

static uint32_t label(int32_t x, int32_t y)
{
    // Names the pixel's stored place, x in the low 12 bits and y above, so labels stay distinct
    // while x is below 4096. The top bit keeps the label of (0, 0) from being zero.
    return 0x80000000u | (uint32_t)y << 12 | (uint32_t)x;
}

TEST(ExifOrientationTurn, EveryOrientationAgainstTheModel)
{
    // Sizes spanning several tiles with parts of tiles at both edges.
    const Position sizes[] = {{3, 2}, {1, 5}, {131, 70}};
    for (const Position &size : sizes) {
        for (const OrientationModel &m : MODELS) {
            Image image = image_alloc(size.x, size.y);
            ASSERT_TRUE(image.data);
            for (int32_t y = 0; y < size.y; y++)
                for (int32_t x = 0; x < size.x; x++)
                    image.data[y * size.x + x] = label(x, y);
            image.flags = IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT;
            ASSERT_TRUE(picture_turn_upright(&image, m.orientation));
            SCOPED_TRACE(testing::Message() << size.x << "x" << size.y << " orientation " << (int)m.orientation);
            ASSERT_TRUE(image_has_pixels(&image));
            EXPECT_EQ(image.width, rows_become_columns(m) ? size.y : size.x);
            EXPECT_EQ(image.height, rows_become_columns(m) ? size.x : size.y);
            EXPECT_EQ(image.flags, IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT);
            for (int32_t y = 0; y < size.y; y++)
                for (int32_t x = 0; x < size.x; x++) {
                    // The labels are distinct and both pictures have the same number of pixels, so
                    // finding each label in its place also rules out lost and doubled pixels.
                    Position p = upright_position(m, size.x, size.y, x, y);
                    ASSERT_EQ(image.data[p.y * image.width + p.x], label(x, y)) << "stored " << x << "," << y;
                }
            image_free(image.data);
        }
    }
}

TEST(ExifOrientationTurn, NothingToTurnIsLeftAlone)
{
    Image image = image_alloc(2, 1);
    ASSERT_TRUE(image.data);
    image.data[0] = 1, image.data[1] = 2;
    uint32_t *pixels = image.data;
    // 1 is the stored order and the others name no orientation. They count as success, and the
    // unchanged pointer shows that no new block replaced the pixels.
    for (int value : {0, 1, 9, 255}) {
        EXPECT_TRUE(picture_turn_upright(&image, (PictureOrientation)value)) << value;
        EXPECT_EQ(image.data, pixels) << value;
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.data[1], 2u);
    }
    image_free(image.data);
    Image empty = {};
    EXPECT_TRUE(picture_turn_upright(&empty, ORIENTATION_TURN_CLOCKWISE));
    EXPECT_EQ(empty.data, nullptr);
}

// ------------------------------------------------------------ decoded photos

struct BitWriter {
    Bytes bytes;
    // The byte being filled, earliest bit highest, with count bits in it so far. It moves to bytes
    // at the eighth bit, so until then its bits are not in the output.
    uint32_t bits;
    int count;
};

static void put_bits(BitWriter *w, uint32_t value, int n)
{
    // With n = 0 nothing is written, as a DC difference of category 0 needs.
    for (int i = n - 1; i >= 0; i--) {
        w->bits = w->bits << 1 | (value >> i & 1);
        if (++w->count < 8)
            continue;
        w->bytes.push_back((uint8_t)w->bits);
        if ((w->bits & 255) == 0xFF)
            w->bytes.push_back(0); // stuffed, as entropy-coded data must be
        w->bits = 0, w->count = 0;
    }
}

static const int BLOCKS_X = 3, BLOCKS_Y = 2;
static const int LEVELS[BLOCKS_X * BLOCKS_Y] = {20, 60, 100, 140, 180, 220}; // grey of each block, rows first

// A baseline grey JPEG of flat 8 x 8 blocks: each block is a DC difference
// and an end of block, which the decoder turns into exactly its level. DC
// category k has the 4-bit code k; the end of block is the 1-bit code 0.
static Bytes flat_blocks_jpeg(const Bytes &app1)
{
    // The first byte of each Huffman table gives its class and number, the next 16 count the codes
    // of 1 to 16 bits. The 12 in dc thus means twelve 4-bit codes, the 1 in ac a single 1-bit
    // code.
    Bytes b = {0xFF, 0xD8}, quantisation = {0}, dc = {0x00, 0, 0, 0, 12}, ac = {0x10, 1};
    append(b, app1);
    quantisation.resize(65, 1);
    append(b, segment(0xDB, quantisation));
    append(b, segment(0xC0, {8, 0, 8 * BLOCKS_Y, 0, 8 * BLOCKS_X, 1, 1, 0x11, 0}));
    // Fills the counts up to all 16 lengths before the symbols go in; symbols pushed earlier would
    // be read as counts.
    dc.resize(17, 0), ac.resize(17, 0);
    for (int category = 0; category < 12; category++)
        dc.push_back((uint8_t)category);
    ac.push_back(0x00);
    append(b, segment(0xC4, dc));
    append(b, segment(0xC4, ac));
    append(b, segment(0xDA, {1, 1, 0x00, 0, 63, 0}));
    BitWriter w = {};
    int previous = 0;
    for (int level : LEVELS) {
        // A flat block's DC coefficient is 8 times its level less 128, and the file stores the
        // change from the block before. Level 20 gives -864, a difference of -864 from the
        // starting 0; level 60 gives -544, a difference of 320. Their categories, the bits each
        // size needs, are 10 and 9.
        int coefficient = 8 * (level - 128), difference = coefficient - previous, category = 0;
        previous = coefficient;
        while (abs(difference) >> category)
            category++;
        put_bits(&w, (uint32_t)category, 4);
        // A negative difference is stored with 2^category - 1 added: -864 in category 10 becomes
        // 159, whose leading 0 bit marks it as negative.
        put_bits(&w, (uint32_t)(difference >= 0 ? difference : difference + (1 << category) - 1), category);
        put_bits(&w, 0, 1);
    }
    // put_bits passes on whole bytes, so the last partial one is filled up with 1 bits; otherwise
    // its bits would be lost.
    while (w.count)
        put_bits(&w, 1, 1);
    append(b, w.bytes);
    put(b, {0xFF, 0xD9});
    return b;
}

TEST(ExifOrientationDecode, AJpegComesOutUpright)
{
    const int32_t w = 8 * BLOCKS_X, h = 8 * BLOCKS_Y;
    for (const OrientationModel &m : MODELS) {
        SCOPED_TRACE(testing::Message() << "orientation " << (int)m.orientation);
        Bytes photo = flat_blocks_jpeg(exif(tiff(true, {orientation_entry(m.orientation)})));
        Image image = {};
        ASSERT_TRUE(decode_picture(photo.data(), (int64_t)photo.size(), &image));
        ASSERT_EQ(image.width, rows_become_columns(m) ? h : w);
        ASSERT_EQ(image.height, rows_become_columns(m) ? w : h);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                Position p = upright_position(m, w, h, x, y);
                // Stored pixel (17, 9) lies in block column 2 of block row 1: index 1 * 3 + 2 = 5,
                // level 220.
                uint32_t level = (uint32_t)LEVELS[y / 8 * BLOCKS_X + x / 8];
                ASSERT_EQ(image.data[p.y * image.width + p.x], 0xFF000000u | level * 0x010101u)
                    << "stored " << x << "," << y;
            }
        image_free(image.data);
    }
    // The interface sheet's decode keeps the stored order.
    Bytes turned = flat_blocks_jpeg(exif(tiff(false, {orientation_entry(6)})));
    Image sheet = {};
    ASSERT_TRUE(decode_picture_in_decoder_order(turned.data(), (int64_t)turned.size(), &sheet));
    // Orientation 6 turned upright would be 16 wide, so a width of 24 shows that no turn was made.
    EXPECT_EQ(sheet.width, w);
    image_free(sheet.data);
}
