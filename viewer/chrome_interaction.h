// The chrome at work: hit testing, pointer shapes, button actions, moving
// and resizing the window, panning and the three zoom gestures. Main thread
// only; everything here is written by chrome_update alone.
#pragma once

#include <stdint.h>

#include "platform/os_window.h"
#include "viewer/view_state.h"

static const int32_t CHROME_NO_BUTTON = -1;

// The table index of the button the left button went down on, kept until
// the left button is released. An index, not a pointer: it stays right
// while the window operations it starts re-enter the resize handler.
extern int32_t active_button;
// The window is collapsed to the strip of the top row.
extern uint8_t collapsed;
// The client size before collapsing.
extern int32_t saved_width, saved_height;
// When the left button went down on the drag bar or a resize zone: the
// client rectangle and the zoom.
extern Rect drag_start_rect;
// The zoom when a drag or a zoom drag began.
extern double zoom_start;
// The pan when a pan began.
extern Float2 pan_start;
// Where the middle or right button went down, in view coordinates, and the
// picture point under it then.
extern Float2 zoom_anchor_view;
extern Float2 zoom_anchor_picture;

static const int32_t ZOOM_LEVEL_COUNT = 21;
extern const double zoom_levels[ZOOM_LEVEL_COUNT]; // the wheel's steps, increasing

// At 96 dpi; chrome_scale times as many screen pixels at its scale.
static const int32_t CHROME_MIN_WIDTH = 140;       // client pixels
static const int32_t CHROME_MIN_HEIGHT = 108;      // client pixels
static const int32_t CHROME_STRIP_HEIGHT = 44;     // client pixels while collapsed
static const int32_t CHROME_SNAP_DISTANCE = 9;     // pixels from a work-area edge
static const double CHROME_ZOOM_DRAG_FLOOR = 0.001; // below this a drag lands on 0.01
static const double CHROME_ZOOM_DRAG_CEILING = 50;

// One frame of interaction, then the frame is drawn (except after close and
// the mirrors). Always 1.
int32_t chrome_update(void);
// The main window has taken the rectangle the system gave it for a new dpi
// (from a client size of previous_width x previous_height): the chrome takes
// the scale of that dpi, the window at least the chrome's minimum (or the
// strip's height, collapsed), and the picture keeps its zoom and the point
// at the view's centre.
void chrome_follow_dpi(int32_t dpi, int32_t previous_width, int32_t previous_height);
