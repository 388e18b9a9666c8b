// The picture in the view, drawn from the source that suits the zoom.
#pragma once

// Draws the view state's picture into the main window's back buffer: 1:1 at
// zoom 1, the worker's smooth copy 1:1 for a reduction whose copy is
// current, and point sampling otherwise.
void draw_picture(void);
