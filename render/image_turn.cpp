// Pictures laid on their grid anew.
//
// Every layout is a walk over the source: the source index of output pixel
// (0, 0), and how far it moves for a step right and for a step down. The
// layouts that keep the axes read source rows, and walk them whole. The four
// that swap them read a source column for each output row, so they go tile
// by tile, and within a tile four output rows at a time: four source runs of
// four pixels in, transposed, four output runs out.
#include "render/image_turn.h"

#include "render/image.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Pixels a side. A tile reads 64 source runs of 256 bytes, 16 KiB that stay
// in the first-level cache while the tile's output rows read on along them.
static const int32_t TURN_TILE = 64;

struct TurnWalk {
    int64_t start, step_x, step_y;
};

static TurnWalk turn_walk(ImageTurn turn, int64_t w, int64_t h)
{
    switch (turn) {
    case IMAGE_TURN_MIRROR_LEFT_RIGHT: return {w - 1, -1, w};
    case IMAGE_TURN_HALF: return {w * h - 1, -1, -w};
    case IMAGE_TURN_MIRROR_TOP_BOTTOM: return {(h - 1) * w, 1, -w};
    case IMAGE_TURN_TRANSPOSE: return {0, w, 1};
    case IMAGE_TURN_CLOCKWISE: return {(h - 1) * w, -w, 1};
    case IMAGE_TURN_TRANSVERSE: return {w * h - 1, -w, -1};
    case IMAGE_TURN_COUNTER_CLOCKWISE: return {w - 1, w, -1};
    default: return {0, 1, w};
    }
}

static void walk_rows(const uint32_t *from, Image *to, TurnWalk walk)
{
    for (int32_t y = 0; y < to->height; y++) {
        uint32_t *row = to->data + (int64_t)y * to->width;
        const uint32_t *first = from + walk.start + y * walk.step_y;
        if (walk.step_x == 1) {
            memcpy(row, first, (size_t)to->width * 4);
            continue;
        }
        for (int32_t x = 0; x < to->width; x++)
            row[x] = first[-x];
    }
}

// Output row y from column x0 up to x1, a pixel at a time.
static void walk_span(const uint32_t *from, Image *to, TurnWalk walk, int32_t x0, int32_t x1, int32_t y)
{
    uint32_t *row = to->data + (int64_t)y * to->width;
    int64_t at = walk.start + x0 * walk.step_x + y * walk.step_y;
    for (int32_t x = x0; x < x1; x++, at += walk.step_x)
        row[x] = from[at];
}

#if defined(__SSE2__)
// Output rows y to y + 3, columns x to x + 3. Output column x + k is the
// source run that starts at column x + k's walk and goes four steps down;
// a run walked backwards is loaded from its far end and reversed.
static void turn_block(const uint32_t *from, Image *to, TurnWalk walk, int32_t x, int32_t y)
{
    __m128i run[4];
    for (int32_t k = 0; k < 4; k++) {
        int64_t at = walk.start + (x + k) * walk.step_x + y * walk.step_y;
        if (walk.step_y > 0)
            run[k] = _mm_loadu_si128((const __m128i *)(from + at));
        else
            run[k] = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)(from + at - 3)), _MM_SHUFFLE(0, 1, 2, 3));
    }
    __m128i low01 = _mm_unpacklo_epi32(run[0], run[1]), low23 = _mm_unpacklo_epi32(run[2], run[3]);
    __m128i high01 = _mm_unpackhi_epi32(run[0], run[1]), high23 = _mm_unpackhi_epi32(run[2], run[3]);
    int64_t w = to->width;
    uint32_t *row = to->data + y * w + x;
    _mm_storeu_si128((__m128i *)row, _mm_unpacklo_epi64(low01, low23));
    _mm_storeu_si128((__m128i *)(row + w), _mm_unpackhi_epi64(low01, low23));
    _mm_storeu_si128((__m128i *)(row + 2 * w), _mm_unpacklo_epi64(high01, high23));
    _mm_storeu_si128((__m128i *)(row + 3 * w), _mm_unpackhi_epi64(high01, high23));
}
#endif

// The output tile whose top-left is (tx, ty), up to (x_end, y_end).
static void turn_tile(const uint32_t *from, Image *to, TurnWalk walk, int32_t tx, int32_t ty, int32_t x_end,
                      int32_t y_end)
{
    int32_t y = ty;
#if defined(__SSE2__)
    int32_t blocks_end = tx + (x_end - tx) / 4 * 4;
    for (; y + 4 <= y_end; y += 4) {
        for (int32_t x = tx; x < blocks_end; x += 4)
            turn_block(from, to, walk, x, y);
        for (int32_t i = 0; i < 4; i++)
            walk_span(from, to, walk, blocks_end, x_end, y + i);
    }
#endif
    for (; y < y_end; y++)
        walk_span(from, to, walk, tx, x_end, y);
}

static void walk_tiles(const uint32_t *from, Image *to, TurnWalk walk)
{
    for (int32_t ty = 0; ty < to->height; ty += TURN_TILE) {
        int32_t y_end = to->height - ty < TURN_TILE ? to->height : ty + TURN_TILE;
        for (int32_t tx = 0; tx < to->width; tx += TURN_TILE) {
            int32_t x_end = to->width - tx < TURN_TILE ? to->width : tx + TURN_TILE;
            turn_tile(from, to, walk, tx, ty, x_end, y_end);
        }
    }
}

Image image_turned(const Image *source, ImageTurn turn)
{
    if (!image_has_pixels(source) || turn > IMAGE_TURN_COUNTER_CLOCKWISE)
        return Image{};
    bool swaps = turn >= IMAGE_TURN_TRANSPOSE;
    Image turned = image_alloc(swaps ? source->height : source->width, swaps ? source->width : source->height);
    if (!turned.data)
        return turned;
    TurnWalk walk = turn_walk(turn, source->width, source->height);
    if (swaps)
        walk_tiles(source->data, &turned, walk);
    else
        walk_rows(source->data, &turned, walk);
    turned.flags = source->flags;
    return turned;
}

Image image_turn(const Image *source, bool clockwise)
{
    return image_turned(source, clockwise ? IMAGE_TURN_CLOCKWISE : IMAGE_TURN_COUNTER_CLOCKWISE);
}
