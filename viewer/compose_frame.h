// Paints one whole frame into the main window's back buffer.
#pragma once

#include <stdint.h>

static const uint32_t FRAME_BACKGROUND = 0xFF666666;
static const uint32_t FRAME_BORDER_OUTER = 0xFF000000;
static const uint32_t FRAME_BORDER_INNER = 0xFF787878;
static const uint32_t CHROME_HOVER_FILL = 0x64323232; // blended over a hot control
static const uint32_t CHROME_OUTLINE_LIGHT = 0xFFFFFFFF;
static const uint32_t CHROME_OUTLINE_DARK = 0xFF000000;
static const uint8_t CHROME_DRAG_BAR_IDLE_ALPHA = 0xA8; // of both outlines while the bar is not hot
static const uint32_t CHROME_ZONE_FILL = 0xFFFFFFFF;    // a hot resize edge or corner

// hot_kind: the kind of the button under the pointer or being operated; a
// kind no button has highlights nothing.
void compose_frame(uint8_t hot_kind);
