// What the frame's tests reach beyond viewer/compose_frame.h: the zoom
// label's text, apart from the pixels it is drawn in.
#pragma once

#include <stdint.h>

// "Zoom 33.3 %": the zoom in per cent with its tenths digit truncated.
void compose_zoom_label(char *text, int32_t capacity, double zoom);
