// Chooses the source and method for the picture of one frame.
#include "viewer/picture_drawing.h"

#include "render/image.h"
#include "render/row_bands.h"
#include "render/scaled_image.h"
#include "viewer/main_loop.h"
#include "viewer/resample_worker.h"
#include "viewer/view_state.h"

// The frame's own helpers: five, with the main thread six drawers (fewer
// on a machine with fewer cores). The copies are bound by memory and gain
// little past four threads; the blends are bound by arithmetic and stop
// gaining at about six. Each band lasts a fraction of a millisecond, so
// the helpers hand their cores back at once, and the resampling worker's
// helpers run below them, so a frame does not wait for a resample's cores.
// Made with the first picture drawn.
static const int32_t FRAME_BAND_HELPERS = 5;
static RowBandPool *frame_bands;

RowBandPool *frame_pool(void)
{
    // One core: the frame is drawn alone, as a pool of no helpers would.
    if (cpu_cores == 1)
        return nullptr;
    if (!frame_bands) {
        int32_t cores = cpu_cores > 0 ? cpu_cores : os_processor_count();
        int32_t helpers = cores - 1 < FRAME_BAND_HELPERS ? cores - 1 : FRAME_BAND_HELPERS;
        frame_bands = row_band_pool_create(helpers, false);
    }
    return frame_bands;
}

void wake_frame_helpers(void)
{
    const Image &canvas = main_window->image;
    if ((int64_t)canvas.width * canvas.height >= ROW_BANDS_COPY_PIXELS)
        row_band_pool_wake(frame_pool());
}

// A 1:1 copy of `source` with (ox, oy) at the view's top-left, mirrored and
// greyed as the view state says; `x`, `y` is where the unmirrored copy lands.
static void draw_one_to_one(Image *canvas, const Image *source, int32_t x, int32_t y, float ox, float oy)
{
    Rect view = {view_inset(), view_inset(), view_width, view_height};
    bool grey = view_toggles.grey;
    RowBandPool *pool = frame_pool();
    if (flip_horizontal && flip_vertical)
        draw_image_flip_hv(pool, canvas, view, source, ox, oy, grey);
    else if (flip_horizontal)
        draw_image_flip_h(pool, canvas, view, source, ox, oy, grey);
    else if (flip_vertical)
        draw_image_flip_v(pool, canvas, view, source, ox, oy, grey);
    else
        // Clipped to the whole back buffer: the border is painted over it later.
        draw_image_banded(pool, canvas, source, 0, 0, source->width, source->height, x, y, grey);
}

// The worker's copy, when it was made for this picture at this zoom. A copy
// of an older zoom or picture would show at the wrong scale, so without a
// current one the caller samples the picture instead.
static bool draw_smooth_copy(Image *canvas)
{
    os_enter_lock(&resampled_lock);
    bool current = resample_copy_is_current();
    if (current) {
        double rz = resampled_zoom;
        int32_t x = truncate_to_int32(view_inset() - pan.x * rz), y = truncate_to_int32(view_inset() - pan.y * rz);
        draw_one_to_one(canvas, front_image, x, y, (float)(pan.x * rz), (float)(pan.y * rz));
    }
    os_leave_lock(&resampled_lock);
    return current;
}

// Where zoom 1 puts the picture's top-left pixel on the back buffer.
static void one_to_one_origin(int32_t *x, int32_t *y)
{
    *x = truncate_to_int32((float)view_inset() - pan.x);
    *y = truncate_to_int32((float)view_inset() - pan.y);
}

Rect picture_opaque_cover(void)
{
    const Image *canvas = &main_window->image;
    bool opaque = picture.data && !(picture.flags & (IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT));
    if (!opaque || zoom != 1.0 || flip_horizontal || flip_vertical)
        return Rect{0, 0, 0, 0};
    int32_t x, y;
    one_to_one_origin(&x, &y);
    int64_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
    int64_t x1 = (int64_t)x + picture.width, y1 = (int64_t)y + picture.height;
    x1 = x1 < canvas->width ? x1 : canvas->width;
    y1 = y1 < canvas->height ? y1 : canvas->height;
    if (x1 <= x0 || y1 <= y0)
        return Rect{0, 0, 0, 0};
    return Rect{(int32_t)x0, (int32_t)y0, (int32_t)(x1 - x0), (int32_t)(y1 - y0)};
}

void draw_picture(void)
{
    Image *canvas = &main_window->image;
    if (!picture.data)
        return;
    double z = zoom;
    if (z == 1.0) {
        int32_t x, y;
        one_to_one_origin(&x, &y);
        draw_one_to_one(canvas, &picture, x, y, pan.x, pan.y);
        return;
    }
    if (z < 1.0 && !resample_pending && draw_smooth_copy(canvas))
        return;
    Rect view = {view_inset(), view_inset(), view_width, view_height};
    draw_image_sampled(frame_pool(), canvas, view, &picture, z, pan.x, pan.y, flip_horizontal, flip_vertical,
                       view_toggles.grey);
}
