// Paints one whole frame into the main window's back buffer.
#pragma once

#include <stdint.h>

static const uint32_t FRAME_BACKGROUND = 0xFF666666;
static const uint32_t FRAME_BORDER_OUTER = 0xFF000000;
static const uint32_t FRAME_BORDER_INNER = 0xFF787878;

// hot_kind: the kind of the button under the pointer or being operated.
void compose_frame(uint8_t hot_kind);
