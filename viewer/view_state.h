// Which picture is shown, and how: the picture slot, zoom, pan, the view's
// size and the mirror flags. Written only on the main thread.
#pragma once

#include <stdint.h>

#include <atomic>

#include "platform/os_window.h"

struct Float2 {
    float x, y;
};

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
// The client size minus 4: the view is inset 2 pixels on every side. Main thread only.
extern int32_t view_width;
extern int32_t view_height;
// Mirror flags, toggled by the chrome. Main thread only.
extern uint8_t flip_horizontal;
extern uint8_t flip_vertical;

// The view follows the client area, inset 2 pixels on every side.
void view_set_size(int32_t client_width, int32_t client_height);
// Takes the record over: frees the old picture, sets the initial zoom
// (shrink to fit, never enlarge), centers and clamps, and points front_image
// at the new picture. A record without pixels, or with a zero width or
// height, empties the slot and leaves zoom and pan as they were.
void view_install_picture(Image image);
// Zoom so that the whole picture fits the view; pan is left to the caller.
void view_fit(uint8_t allow_magnification);
// Pan so that the picture's center lies at the view's center.
void view_center(void);
// Pan back into range: a picture that fits stays inside the view, a larger
// one keeps the view inside the picture.
void view_clamp_pan(void);
