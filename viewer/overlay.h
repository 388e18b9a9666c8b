// The overlay: the window's opacity, click-through and lock, the turn, grey
// and copy out of the picture, and the keys that move the view. Everything
// here is off until its key is used. Main thread only.
#pragma once

#include <stdint.h>

#include "platform/os_window.h"

static const uint8_t OVERLAY_OPACITY_STEP = 10;          // per cent, a Ctrl+wheel notch
static const uint8_t OVERLAY_CLICK_THROUGH_OPACITY = 50; // per cent, when click-through starts opaque
static const int64_t OVERLAY_OPACITY_LABEL_US = 1500000; // how long "Opacity 60 %" shows
static const int64_t OVERLAY_INFO_LABEL_US = 2000000;    // how long the picture's size shows
static const uint8_t OVERLAY_HOTKEY_ID = 1;              // the hotkey that ends click-through
static const int32_t OVERLAY_LABEL_CAPACITY = 160;       // bytes of a label, with its zero

// The opacity a Ctrl+wheel of `notches` leaves: a step a notch, held
// between the lowest opacity and 100.
uint8_t overlay_step_opacity(uint8_t opacity, float notches);

// The click-through rules, apart from the window. Starting it needs the
// hotkey that ends it; an opaque window becomes half transparent, and the
// opacity it had comes back when it ends unless it was changed meanwhile.
struct ClickThrough {
    uint8_t opacity_before; // 0 while the opacity was left as it was
};
// Whether click-through may start: only with its way back registered.
bool overlay_click_through_begins(ClickThrough *state, uint8_t *opacity, bool hotkey_registered);
void overlay_click_through_ends(ClickThrough *state, uint8_t *opacity);

// Whether a key held down goes on acting: the zoom and pan keys do.
bool overlay_key_repeats(uint16_t key);
// Handles a key press of the overlay or the view keys; true when it was one.
bool overlay_on_key(uint16_t key, bool control, bool shift, int64_t now_us);
// A Ctrl+wheel over the window.
void overlay_wheel(float notches, int64_t now_us);
// The window's hotkey came: click-through ends.
void overlay_on_hotkey(uint8_t id, int64_t now_us);
// Follows the clock and the copy out once a turn; true when the frame changed.
bool overlay_turn(int64_t now_us);
// Whether a turn or a copy is made or waits.
bool overlay_working(void);
// Whether a label shows or a job runs, so the loop keeps its pace.
bool overlay_busy(void);
// The label to draw where the zoom label sits, or null.
const char *overlay_label(void);
// Remembers the name of the file the picture came from ("" for a paste).
void overlay_set_picture_name(const char *name);
// Everything back as at start, the window too.
void overlay_reset(void);
