// How keys and window events reach the viewer.
#pragma once

#include "platform/os_window.h"

// The key callback: records every key in the input table.
int32_t viewer_on_key(uint16_t key, uint8_t kind, const InputEvent *event, uint64_t key_data);
// The main window's event callback: a resize follows the window with the
// view, the chrome layout and the back buffer; losing the focus releases
// every held key and button.
int32_t viewer_on_window_event(Window *window, uint8_t code, const WindowEvent *event);
