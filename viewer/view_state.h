// Which picture is shown, and how: the picture slot, zoom, pan, the view's
// size and the mirror flags. Written only on the main thread, and only by
// the functions below.
#pragma once

#include <stdint.h>

#include <atomic>

#include "platform/os_window.h"

struct Float2 {
    float x, y;
};

// The view sits this many pixels inside the client area on every side,
// within the window's two-pixel border (at 96 dpi: both follow chrome_scale).
static const int32_t VIEW_INSET = 2;
static const int32_t VIEW_BASE_DPI = 96; // the dpi the chrome's sizes are given for

// Screen pixels for each pixel of the chrome at 96 dpi, the border and the
// view's inset included: the whole number nearest the window's dpi / 96, at
// least 1, so the chrome is enlarged by whole-pixel repetition only. The
// zoom stays in screen pixels, so zoom 1 is crisp at any scale. Main thread
// only; follows the main window's dpi.
extern int32_t chrome_scale;

// The picture shown; the slot is empty while `data` is null. Replaced only by
// view_install_picture, under picture_lock; the worker reads it under that lock.
extern Image picture;
// Counts installs, so the worker can tell a new picture of the same size
// from the one it resampled. Main thread writes, under picture_lock.
extern std::atomic<uint32_t> picture_serial;
// Screen pixels per picture pixel. Main thread writes without a lock; the
// worker reads it to resample.
extern std::atomic<double> zoom;
// The picture point at the view's top-left corner. Main thread only.
extern Float2 pan;
// The client size less the inset on both sides. Main thread only.
extern int32_t view_width;
extern int32_t view_height;
// Mirror flags, toggled by the chrome. Main thread only.
extern uint8_t flip_horizontal;
extern uint8_t flip_vertical;

// The overlay's toggles: how the window and the picture are shown beyond
// zoom, pan and the mirrors. All off at start: opaque, interactive,
// unlocked, in colour. Main thread only; the overlay's functions write it.
struct ViewToggles {
    uint8_t opacity;       // per cent, VIEW_OPACITY_LOWEST to 100
    uint8_t click_through; // mouse events pass to what is below the window
    uint8_t locked;        // the window's place and size stay as they are
    uint8_t grey;          // the picture is shown in grey
};
extern ViewToggles view_toggles;

static const uint8_t VIEW_OPACITY_LOWEST = 10; // per cent

// The chrome scale for a dpi; 0, a dpi nobody reported, counts as 96.
int32_t view_scale_for_dpi(int32_t dpi);
// The view's inset at the chrome's scale, in screen pixels.
int32_t view_inset(void);
// The view follows the client area, inset on every side.
void view_set_size(int32_t client_width, int32_t client_height);
// Everything as at start-up: no picture, zoom 1, no pan, no mirror, no
// overlay toggle.
void view_reset(void);
// A new zoom asks the resampling worker for a copy at it.
void view_set_zoom(double z);
// A point of the view (in view pixels) and the picture point to keep under it.
struct ViewAnchor {
    double view_x, view_y;
    double picture_x, picture_y;
};

// Zooms to z keeping the anchor's picture point under its view point, then
// clamps the pan.
void view_zoom_about(double z, ViewAnchor anchor);
// The picture point under the view's top-left corner, clamped.
void view_pan_to(Float2 picture_point);
// Mirrors the picture within the visible span, so the same part stays in view.
void view_flip(bool horizontal);
// Takes the record over: frees the old picture, sets the initial zoom
// (shrink to fit, never enlarge), centers and clamps, and asks the worker
// for a copy of the new picture. A record without pixels, or with a zero
// width or height, empties the slot and leaves zoom and pan as they were.
void view_install_picture(Image image);
// Takes over the shown picture turned a quarter (clockwise as seen, or
// not): the zoom stays, and so does the picture point at the view's centre.
// Without a picture showing, the record is freed.
void view_install_turned(Image turned, bool clockwise);
// Zoom so that the whole picture fits the view; pan is left to the caller.
void view_fit(uint8_t allow_magnification);
// Pan so that the picture's center lies at the view's center.
void view_center(void);
// Pan back into range: a picture that fits stays inside the view, a larger
// one keeps the view inside the picture.
void view_clamp_pan(void);
