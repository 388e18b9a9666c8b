// What the input table's tests reach beyond input/input_table.h.
#pragma once

#include "platform/os_window.h"

// input_pointer_inside against a cursor position the caller read, so the
// test needs no system pointer.
bool input_pointer_resting(const Window *window, float cursor_x, float cursor_y);
