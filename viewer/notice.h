// A short word over the picture when a paste or drop brings none, and a
// "Loading" label while a slow decode runs. Both show whether or not the
// chrome does. Main thread only.
#pragma once

#include <stdint.h>

#include "decode/picture_decoder.h"
#include "platform/os_window.h"

static const int64_t NOTICE_SHOW_US = 2000000;         // how long a word stays
static const int64_t NOTICE_LOADING_AFTER_US = 150000; // a decode this long shows "Loading"
static const int32_t NOTICE_CAPACITY = 96;             // bytes of a word, with its zero

// What a refusal says to the user: "Not a picture", "Too large: 20000 x 20000" ...
void notice_refusal_text(const DecodeReport &report, char *text, int32_t capacity);
// Shows the word from now on, replacing any other.
void notice_show(const char *text, int64_t now_us);
// The word goes at once if it is this one; any other stays its time.
void notice_withdraw(const char *text);
// Follows the clock once a turn: the word goes after its time, and "Loading"
// shows once the decode has been busy since `busy_since_us` for long enough.
// True when what the frame shows of either has changed.
bool notice_update(int64_t now_us, bool busy, int64_t busy_since_us);
// Whether a word or the label shows, so the loop keeps its pace until they go.
bool notice_active(void);
// Draws the word, or else the label, over the middle of the view.
void draw_notice(Image *canvas);
// The word showing, "Loading" when only the label shows, or null.
const char *notice_shown(void);
// Nothing shown, as at start.
void notice_clear(void);
