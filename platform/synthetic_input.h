// The system-independent half of synthetic input: which keys may be sent,
// and the key events that type a text. os_send_text sends what these plan,
// one event a request; the tests read the plan and the table directly.
#pragma once

#include <stdint.h>

// One row of typing_layout: how a character is typed on the Swedish layout.
struct TypingKey {
    uint8_t key;   // virtual-key code; 0 types nothing
    uint8_t shift; // 1 when Shift is held for it
    uint8_t altgr; // 1 when AltGr (sent as Control plus Alt) is held for it
    uint8_t dead;  // 1 when the key only marks the character, which a Space then produces
};

// typing_layout.keys is indexed by character code. Only codes 9 to 126 are
// looked up, and the letters and digits, which os_typing_key works out by
// rule, are left empty.
enum : uint8_t { TYPING_FIRST_CODE = 9, TYPING_LAST_CODE = 126 };
struct TypingLayout {
    TypingKey keys[TYPING_LAST_CODE + 1];
};
extern const TypingLayout typing_layout;

struct TypingEvent {
    uint8_t key;
    uint8_t up; // 1 for the release
};

// What one typed byte and its modifiers may need: a Shift change, an AltGr
// change (two keys), the key itself, and for a dead key the Space and the
// release of both modifiers.
enum : int32_t { TYPING_MAX_EVENTS_PER_BYTE = 10, TYPING_MAX_FINISH_EVENTS = 3 };

// Shift and AltGr as the plan has left them; both released at the start.
struct TypingState {
    uint8_t shift_held;
    uint8_t altgr_held;
};

// How byte c is typed: letters and digits by rule, 9 to 126 from the
// table, any other byte (control codes, 127, every byte of multi-byte
// UTF-8) as nothing.
TypingKey os_typing_key(uint8_t c);
// Writes the events for byte c after those before it; returns how many.
int32_t os_typing_step(TypingState *state, uint8_t c, TypingEvent *events);
// The releases that end a text: Shift, then Control and Alt. Returns how many.
int32_t os_typing_finish(TypingState *state, TypingEvent *events);

// The keys os_send_key_down and os_send_key_up send; the rest are dropped.
bool os_key_can_be_sent(uint16_t key);
