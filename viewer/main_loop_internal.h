// The main loop's per-turn decisions, which viewer/main_turn.cpp keeps apart
// from the loop in viewer/main_loop.cpp so that the tests reach them with no
// window and no clock.
#pragma once

#include <stdint.h>

#include "platform/os_window.h"

// What one loop turn saw, for the redraw decision.
struct TurnState {
    uint8_t redraw_requested;
    int32_t messages;        // n: messages the pump took from the queue
    int32_t pointer_moves;   // m: pointer-move events recorded during the pump
    uint8_t button_held;     // left, right or middle button is down
    uint8_t button_released; // one of them went up this turn
    uint8_t pointer_inside;
    uint8_t was_inside; // pointer_inside of the previous turn
    uint8_t resample_pending;
    uint8_t focused;
    uint8_t intake_changed; // a picture came in, or a notice or label came or went
    uint8_t intake_busy;    // a decode is queued or running, or a notice or label shows
};

enum : uint8_t { TURN_DRAW = 1, TURN_PACE = 2, TURN_IDLE = 3 };

// Whether the turn draws a frame, and how it sleeps when it does not.
uint8_t main_decide_turn(const TurnState &turn);
int32_t main_frame_time_us(int32_t refresh_rate);
// Top-left corner, in screen coordinates, that centers an outer size on a work area.
void main_center_position(Rect area, int32_t width, int32_t height, int32_t *x, int32_t *y);
// The main window, centred on main_monitor_area before it first shows.
Window *main_open_window(void);
