// Quarter turns of a picture: exact placement both ways on a small
// fixture, sizes whose output crosses the tiles' edges, turns that undo
// each other, alpha kept, and nothing made from nothing.
#include "render/image.h"
#include "render/image_turn.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

static Image picture_of(int32_t w, int32_t h, const std::vector<uint32_t> &pixels, uint8_t flags = 0)
{
    Image image = image_alloc(w, h);
    for (int64_t i = 0; i < (int64_t)w * h; i++)
        image.data[i] = pixels[(size_t)i];
    image.flags = flags;
    return image;
}

static std::vector<uint32_t> pixels_of(const Image &image)
{
    return std::vector<uint32_t>(image.data, image.data + (int64_t)image.width * image.height);
}

static Image random_picture(std::mt19937 &rng, int32_t w, int32_t h, uint8_t flags)
{
    std::vector<uint32_t> pixels((size_t)w * h);
    for (uint32_t &p : pixels)
        p = rng();
    return picture_of(w, h, pixels, flags);
}

// Turns the picture in place, as the view replaces its picture with the turned one.
static void turn(Image *image, bool clockwise)
{
    Image turned = image_turn(image, clockwise);
    ASSERT_TRUE(turned.data);
    image_free(image->data);
    *image = turned;
}

TEST(ImageTurn, ASmallPictureLandsWhereATurnPutsIt)
{
    // a b c        clockwise: d a     counter-clockwise: c f
    // d e f                   e b                        b e
    //                         f c                        a d
    const uint32_t a = 0xFF0000AA, b = 0xFF0000BB, c = 0xFF0000CC, d = 0xFF0000DD, e = 0x800000EE, f = 0x000000FF;
    struct Case { bool clockwise; std::vector<uint32_t> result; };
    const Case cases[] = {{true, {d, a, e, b, f, c}}, {false, {c, f, b, e, a, d}}};
    for (const Case &k : cases) {
        Image source = picture_of(3, 2, {a, b, c, d, e, f});
        Image turned = image_turn(&source, k.clockwise);
        ASSERT_TRUE(turned.data);
        EXPECT_EQ(turned.width, 2);
        EXPECT_EQ(turned.height, 3);
        EXPECT_EQ(pixels_of(turned), k.result) << (k.clockwise ? "clockwise" : "counter-clockwise");
        EXPECT_EQ(pixels_of(source), (std::vector<uint32_t>{a, b, c, d, e, f})) << "the source is left alone";
        image_free(source.data);
        image_free(turned.data);
    }
}

// Strips, sizes just past a tile and a 4 x 4 block, and several tiles with
// ragged edges both ways, against where a quarter turn puts each pixel:
// clockwise (x, y) goes to (h-1-y, x), counter-clockwise to (y, w-1-x).
TEST(ImageTurn, EveryPixelOfOddSizesCrossingTileEdges)
{
    struct Size { int32_t w, h; };
    const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {1, 200}, {200, 1}, {33, 65}, {65, 33}, {5, 7}, {131, 70}, {64, 64}};
    std::mt19937 rng(90);
    for (const Size &s : sizes)
        for (bool clockwise : {true, false}) {
            Image source = random_picture(rng, s.w, s.h, 0);
            Image turned = image_turn(&source, clockwise);
            ASSERT_TRUE(turned.data);
            SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << (clockwise ? " clockwise" : " counter-clockwise"));
            ASSERT_EQ(turned.width, s.h);
            ASSERT_EQ(turned.height, s.w);
            int misplaced = 0;
            for (int32_t y = 0; y < s.h; y++)
                for (int32_t x = 0; x < s.w; x++) {
                    int32_t tx = clockwise ? s.h - 1 - y : y, ty = clockwise ? x : s.w - 1 - x;
                    misplaced += turned.data[(int64_t)ty * turned.width + tx] != source.data[(int64_t)y * s.w + x];
                }
            EXPECT_EQ(misplaced, 0);
            image_free(source.data);
            image_free(turned.data);
        }
}

TEST(ImageTurn, TurnsThatUndoEachOtherGiveTheOriginalAndKeepTheFlags)
{
    struct Case { const char *what; std::vector<bool> turns; };
    const Case cases[] = {
        {"four clockwise", {true, true, true, true}},
        {"four counter-clockwise", {false, false, false, false}},
        {"clockwise, then counter-clockwise", {true, false}},
        {"counter-clockwise, then clockwise", {false, true}},
        {"twice each way", {true, true, false, false}},
    };
    const uint8_t flag_sets[] = {0, IMAGE_FLAG_TRANSPARENT, IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT};
    std::mt19937 rng(7);
    for (const Case &c : cases)
        for (uint8_t flags : flag_sets) {
            Image image = random_picture(rng, 67, 130, flags);
            std::vector<uint32_t> original = pixels_of(image);
            for (bool clockwise : c.turns) {
                turn(&image, clockwise);
                EXPECT_EQ(image.flags, flags) << c.what;
            }
            EXPECT_EQ(image.width, 67);
            EXPECT_EQ(image.height, 130);
            EXPECT_EQ(pixels_of(image), original) << c.what << ", flags " << (int)flags;
            image_free(image.data);
        }
}

TEST(ImageTurn, NothingToTurnOrNoRoomGivesAnEmptyImage)
{
    uint32_t pixels[4] = {1, 2, 3, 4};
    // Far more pixels than any buffer may hold: the heap is never asked.
    Image too_large = {20000, 20000, pixels, 1600000000, 0};
    Image lying = {1000, 1000, pixels, 16, 0};
    Image empty = {};
    for (const Image *source : {(const Image *)&too_large, (const Image *)&lying, (const Image *)&empty,
                                (const Image *)nullptr})
        for (bool clockwise : {true, false}) {
            Image turned = image_turn(source, clockwise);
            EXPECT_EQ(turned.data, nullptr);
            EXPECT_EQ(turned.width, 0);
            EXPECT_EQ(turned.height, 0);
        }
    EXPECT_EQ(pixels[0], 1u);
}
