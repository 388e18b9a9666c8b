// Frame composition: every pixel of the back buffer is rewritten each call,
// so nothing of the previous frame survives.
#include "viewer/compose_frame.h"

#include "render/image.h"
#include "viewer/main_loop.h"

// The one-pixel frame of a w x h rectangle with half-open line spans.
static void outline(Image *canvas, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour)
{
    draw_line(canvas, x, y, x + w, y, colour);
    draw_line(canvas, x, y + h - 1, x + w, y + h - 1, colour);
    draw_line(canvas, x, y + 1, x, y + h - 1, colour);
    draw_line(canvas, x + w - 1, y + 1, x + w - 1, y + h - 1, colour);
}

void compose_frame(uint8_t hot_kind)
{
    (void)hot_kind;
    Image *canvas = &main_window->image;
    if (!canvas->data)
        return;
    int64_t pixels = (int64_t)canvas->width * canvas->height;
    for (int64_t i = 0; i < pixels; i++)
        canvas->data[i] = FRAME_BACKGROUND;

    int32_t w = main_window->client_rect.width, h = main_window->client_rect.height;
    outline(canvas, 0, 0, w, h, FRAME_BORDER_OUTER);
    outline(canvas, 1, 1, w - 2, h - 2, FRAME_BORDER_INNER);
}
