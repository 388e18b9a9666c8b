// The copy out: Ctrl+C offers the picture on the clipboard at once, and its
// PNG and bitmap are made on a worker of their own, so that a program that
// pastes soon after waits for little or nothing. The window's thread answers
// the paste; a newer copy, or another program's, ends the offer and any
// work left on it.
#pragma once

#include <stdint.h>

#include "viewer/overlay_worker.h"

// Offers the picture as the job shows it (mirrors, grey) and starts making
// it. False when the clipboard would not take the offer. Main thread.
bool copy_out_begin(const OverlayJob &job);
// EVENT_CLIPBOARD_RENDER: waits until the form is made and puts it on the
// clipboard; nothing when the copy failed or its offer is gone. Main thread.
void copy_out_render(uint8_t kind);
// EVENT_CLIPBOARD_LOST: the copy is dropped, its work abandoned. Main thread.
void copy_out_lost(void);
// Whether the worker is still making a copy, for a wait that must not cut it short.
bool copy_out_working(void);
