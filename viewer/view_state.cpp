// The view state and the operations that keep zoom and pan consistent.
#include "viewer/view_state.h"

#include <string.h>

#include "render/image.h"
#include "viewer/resample_worker.h"

Image picture;
std::atomic<uint32_t> picture_serial{0};
std::atomic<double> zoom{1.0};
Float2 pan = {0.0f, 0.0f};
int32_t view_width;
int32_t view_height;
uint8_t flip_horizontal;
uint8_t flip_vertical;
ViewToggles view_toggles = {100, 0, 0, 0};
int32_t chrome_scale = 1;

int32_t view_scale_for_dpi(int32_t dpi)
{
    // 144 dpi, half way, rounds up to 2; at most a scale a 16-bit window
    // size can hold the chrome at.
    int32_t s = dpi > 0 ? (dpi < 32 * VIEW_BASE_DPI ? dpi : 32 * VIEW_BASE_DPI) + VIEW_BASE_DPI / 2 : VIEW_BASE_DPI;
    s /= VIEW_BASE_DPI;
    return s < 1 ? 1 : s;
}

int32_t view_inset(void)
{
    return VIEW_INSET * chrome_scale;
}

void view_set_size(int32_t client_width, int32_t client_height)
{
    view_width = client_width - 2 * view_inset();
    view_height = client_height - 2 * view_inset();
}

void view_reset(void)
{
    view_install_picture(Image{});
    zoom = 1.0;
    pan = {0.0f, 0.0f};
    flip_horizontal = flip_vertical = 0;
    view_toggles = ViewToggles{100, 0, 0, 0};
}

void view_set_zoom(double z)
{
    // The zoom first: a worker woken by the request must find it.
    bool changed = z != zoom;
    zoom = z;
    if (changed)
        resample_request();
}

void view_zoom_about(double z, ViewAnchor anchor)
{
    view_set_zoom(z);
    pan.x = (float)(anchor.picture_x - anchor.view_x / z);
    pan.y = (float)(anchor.picture_y - anchor.view_y / z);
    view_clamp_pan();
}

void view_pan_to(Float2 picture_point)
{
    pan = picture_point;
    view_clamp_pan();
}

void view_flip(bool horizontal)
{
    double z = zoom;
    if (horizontal) {
        flip_horizontal = !flip_horizontal;
        pan.x = (float)(((float)picture.width - pan.x) - view_width / z);
    } else {
        flip_vertical = !flip_vertical;
        pan.y = (float)(((float)picture.height - pan.y) - view_height / z);
    }
}

static bool view_has_picture(void)
{
    return picture.data && picture.width > 0 && picture.height > 0;
}

// The view-to-picture ratio of one axis, in single precision. A view below
// one pixel (a minimised window) counts as one, so zoom stays positive.
static float fit_ratio(int32_t view_size, int32_t picture_size)
{
    return (float)(view_size > 1 ? view_size : 1) / (float)picture_size;
}

// Shrink to fit, never enlarge: the smallest of 1, rx and ry.
static void apply_initial_zoom(void)
{
    float rx = fit_ratio(view_width, picture.width), ry = fit_ratio(view_height, picture.height);
    zoom = 1.0;
    if (rx < 1.0f && rx < ry)
        zoom = rx;
    else if (ry < 1.0f)
        zoom = ry;
}

void view_fit(uint8_t allow_magnification)
{
    if (!view_has_picture())
        return;
    if (allow_magnification) {
        float rx = fit_ratio(view_width, picture.width), ry = fit_ratio(view_height, picture.height);
        zoom = rx < ry ? rx : ry;
    } else {
        apply_initial_zoom();
    }
    resample_request();
}

void view_center(void)
{
    double z = zoom;
    if (!view_has_picture() || !(z > 0.0))
        return;
    pan.x = (float)(picture.width * 0.5 - view_width / z * 0.5);
    pan.y = (float)(picture.height * 0.5 - view_height / z * 0.5);
}

static float clamp_axis(float offset, int32_t picture_size, int32_t view_size, double z)
{
    double p = offset, limit = picture_size - view_size / z;
    if (view_size >= picture_size * z) {
        // Fits: the picture may move inside the view but not leave it.
        if (p > 0.0)
            p = 0.0;
        if (p < limit)
            p = limit;
    } else {
        // Larger: the view may not leave the picture.
        if (p < 0.0)
            p = 0.0;
        if (p > limit)
            p = limit;
    }
    return (float)p;
}

void view_clamp_pan(void)
{
    double z = zoom;
    if (!view_has_picture() || !(z > 0.0))
        return;
    pan.x = clamp_axis(pan.x, picture.width, view_width, z);
    pan.y = clamp_axis(pan.y, picture.height, view_height, z);
}

// Puts the record in the slot and hands the old pixels over to the worker.
// Under picture_lock.
static void swap_picture(Image image)
{
    resample_release_picture(picture.data);
    picture = image;
    picture_serial++;
}

void view_install_picture(Image image)
{
    if (image.width <= 0 || image.height <= 0) {
        // Nothing to show; the pixels were handed over all the same.
        image_free(image.data);
        memset(&image, 0, sizeof(image));
    }
    os_enter_lock(&picture_lock);
    swap_picture(image);
    if (picture.data) {
        apply_initial_zoom();
        resample_request();
        view_center();
    }
    view_clamp_pan();
    os_leave_lock(&picture_lock);
}

void view_install_turned(Image turned, bool clockwise)
{
    if (!view_has_picture() || !turned.data) {
        image_free(turned.data);
        return;
    }
    // The point at the view's centre, as shown, before and after the turn.
    double z = zoom, hx = view_width / z * 0.5, hy = view_height / z * 0.5;
    double cx = pan.x + hx, cy = pan.y + hy;
    double w = picture.width, h = picture.height;
    double tx = clockwise ? h - cy : cy, ty = clockwise ? cx : w - cx;
    os_enter_lock(&picture_lock);
    swap_picture(turned);
    pan.x = (float)(tx - hx);
    pan.y = (float)(ty - hy);
    resample_request();
    view_clamp_pan();
    os_leave_lock(&picture_lock);
}
