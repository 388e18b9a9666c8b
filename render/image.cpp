// Pixel buffers and primitives.
//
// A pixel buffer is carved from a heap block that starts with a counting
// pattern 00 01 02 ...; the buffer's size sits in the 4 bytes before `data`.
// Release walks back from data - 5 to the pattern's zero byte, so the block
// is found from the pixel pointer alone, whatever the heap's alignment.
#include "render/image.h"

#include <string.h>

// 4 * w * h must fit the 32-bit sizes; the rounded capacity of anything
// above 2^28 pixels would not.
static const int64_t IMAGE_MAX_PIXELS = (int64_t)1 << 28;

static uint32_t rounded_capacity(uint32_t bytes)
{
    uint32_t p = 1;
    while (p < bytes)
        p <<= 1;
    return p;
}

static uint32_t *carve(uint8_t *block, uint32_t pattern_length, uintptr_t alignment, uint32_t stored_size)
{
    for (uint32_t i = 0; i < pattern_length; i++)
        block[i] = (uint8_t)i;
    uintptr_t at = ((uintptr_t)block + 5 + alignment - 1) & ~(alignment - 1);
    memcpy((uint8_t *)at - 4, &stored_size, 4);
    return (uint32_t *)at;
}

Image image_alloc(int32_t width, int32_t height)
{
    Image image;
    memset(&image, 0, sizeof(image));
    int64_t pixels = (int64_t)width * height;
    if (width < 0 || height < 0 || pixels > IMAGE_MAX_PIXELS)
        return image;
    uint32_t p = rounded_capacity((uint32_t)pixels * 4);
    uint32_t capacity = (p % 8 == 0) ? p : 8;
    uint8_t *block = (uint8_t *)os_alloc(capacity + 12);
    if (!block)
        return image;
    image.data = carve(block, 8, 8, capacity);
    image.width = width;
    image.height = height;
    image.capacity = (int32_t)p;
    return image;
}

void image_free(uint32_t *data)
{
    const int8_t *at = (const int8_t *)data - 5;
    while (*at > 0)
        at--;
    os_free((void *)at);
}

static void fill_span(uint32_t *row, int32_t from, int32_t to, uint32_t colour)
{
    for (int32_t i = from; i < to; i++)
        row[i] = colour;
}

void draw_line(Image *canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    if (!canvas->data)
        return;
    int32_t w = canvas->width, h = canvas->height;
    if (x0 == x1) {
        if (x0 < 0 || x0 >= w)
            return;
        int32_t from = y0 < y1 ? y0 : y1, to = y0 < y1 ? y1 : y0;
        from = from < 0 ? 0 : from;
        to = to > h ? h : to;
        for (int32_t y = from; y < to; y++)
            canvas->data[(int64_t)y * w + x0] = colour;
        return;
    }
    if (y0 == y1) {
        if (y0 < 0 || y0 >= h)
            return;
        int32_t from = x0 < x1 ? x0 : x1, to = x0 < x1 ? x1 : x0;
        fill_span(canvas->data + (int64_t)y0 * w, from < 0 ? 0 : from, to > w ? w : to, colour);
        return;
    }
    int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32_t err = dx - dy, x = x0, y = y0;
    for (;;) {
        if (x >= 0 && x < w && y >= 0 && y < h)
            canvas->data[(int64_t)y * w + x] = colour;
        if (x == x1 && y == y1)
            break;
        int32_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}
