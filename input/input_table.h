// The per-input state that the event callbacks record and the viewer reads
// as plain data once per frame. Main thread only; no locks.
#pragma once

#include "input/growable_array.h"
#include "platform/os_window.h"

struct InputPoint {
    float x, y;
};

// For keys and buttons `position` is where the latest press happened and
// `end_position` where the latest release happened. For axes (pointer, wheel,
// raw motion) `position` is the current value, `end_position` the value at
// the start of this frame and `previous_position` the value before the
// latest motion event.
struct InputEntry {
    float value; // non-zero while a key or button is held
    uint8_t pressed;
    uint8_t repeated;
    uint8_t released;
    InputPoint position;
    InputPoint end_position;
    InputPoint previous_position;
    uint64_t press_time; // microseconds
    uint64_t release_time;
    int8_t event_count; // events this frame; wraps past 127
};

static const int32_t INPUT_TABLE_SIZE = 500;          // entries, indexed by input code
static const int32_t INPUT_BUTTON_CHANGES_START = 32; // codes
static const int32_t INPUT_AXIS_CHANGES_START = 64;   // codes

// Written only by the functions below, on the main thread. Null until the
// first frame begins.
extern InputEntry *input_table;
extern GrowableArray button_changes; // one uint16 code per press, repeat or release
extern GrowableArray axis_changes;   // one uint16 code per motion event

int32_t input_on_event(uint16_t code, uint8_t kind, const InputEvent *event);
void input_press(uint16_t code, float x, float y, float value);
void input_release(uint16_t code, float x, float y);
void input_move(uint16_t code, float x, float y);
void input_begin_frame(void);
// Releases every held key and mouse button, at the pointer's position: once
// the window has lost the focus their releases go to another program.
void input_release_all_held(void);
// Releases each held mouse button that `button_down` reports up: a release
// outside the window, or after its capture was taken away, never reaches it.
void input_release_stale_buttons(uint8_t (*button_down)(uint16_t code));
// True when the pointer rests inside the window's client area: the recorded
// position is inside and equals where the system cursor is now. A stale
// recorded position is corrected and reported as not resting.
bool input_pointer_inside(Window *window);
