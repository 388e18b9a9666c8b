// The picture in the view, drawn from the source that suits the zoom.
#pragma once

#include "platform/os_window.h"

struct RowBandPool;

// Draws the view state's picture into the main window's back buffer: 1:1 at
// zoom 1, the worker's smooth copy 1:1 for a reduction whose copy is
// current, and point sampling otherwise; in grey on every one of these
// while view_toggles.grey is set. The copies themselves stay in colour, so
// the toggle takes effect with the next frame.
void draw_picture(void);

// The part of the back buffer the next draw_picture paints with opaque
// pixels, so that a frame need not fill it first; empty where that is not
// known without drawing (mirrors, other zooms, pictures with alpha).
Rect picture_opaque_cover(void);

// The frame's own band helpers, made on first need; null on one core
// (cpu_cores 1) or when memory was refused. The other steps of a frame
// share them with the picture.
RowBandPool *frame_pool(void);
// Before a frame is worked out: rouses the frame's helpers when the frame
// is large enough to be drawn in bands, so that they are awake by then.
void wake_frame_helpers(void);
