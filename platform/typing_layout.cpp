// The typing layout and the key sequences built from it, the same on every
// system; only the sending of the events belongs to the system.
#include "platform/synthetic_input.h"

#include "platform/os_window.h"

// Swedish keys, one row a character; codes left out type nothing.
struct TypingRow {
    char character;
    TypingKey typed;
};
// clang-format off
static constexpr TypingRow TYPING_ROWS[] = {
    //            key   shift altgr dead
    {'\t', {0x09, 0, 0, 0}},
    {'\n', {0x0D, 0, 0, 0}},
    {' ',  {0x20, 0, 0, 0}},
    {'!',  {0x31, 1, 0, 0}},
    {'"',  {0x32, 1, 0, 0}},
    {'#',  {0x33, 1, 0, 0}},
    {'$',  {0x34, 0, 1, 0}},
    {'%',  {0x35, 1, 0, 0}},
    {'&',  {0x36, 1, 0, 0}},
    {'\'', {0xBF, 0, 0, 0}},
    {'(',  {0x38, 1, 0, 0}},
    {')',  {0x39, 1, 0, 0}},
    {'*',  {0xBF, 1, 0, 0}},
    {'+',  {0xBB, 0, 0, 0}},
    {',',  {0xBC, 0, 0, 0}},
    {'-',  {0xBD, 0, 0, 0}},
    {'.',  {0xBE, 0, 0, 0}},
    {'/',  {0x37, 1, 0, 0}},
    {':',  {0xBE, 1, 0, 0}},
    {';',  {0xBC, 1, 0, 0}},
    {'<',  {0xE2, 0, 0, 0}},
    {'=',  {0x30, 1, 0, 0}},
    {'>',  {0xE2, 1, 0, 0}},
    {'?',  {0xBB, 1, 0, 0}},
    {'@',  {0x32, 0, 1, 0}},
    {'[',  {0x38, 0, 1, 0}},
    {'\\', {0xBB, 0, 1, 0}},
    {']',  {0x39, 0, 1, 0}},
    {'^',  {0xBA, 1, 0, 1}},
    {'_',  {0xBD, 1, 0, 0}},
    {'`',  {0xDB, 1, 0, 1}},
    {'{',  {0x37, 0, 1, 0}},
    {'|',  {0xE2, 0, 1, 0}},
    {'}',  {0x30, 0, 1, 0}},
    {'~',  {0xBA, 0, 1, 1}},
};
// clang-format on

static constexpr TypingLayout layout_from_rows()
{
    TypingLayout layout = {};
    for (const TypingRow &row : TYPING_ROWS)
        layout.keys[(uint8_t)row.character] = row.typed;
    return layout;
}

const TypingLayout typing_layout = layout_from_rows();

TypingKey os_typing_key(uint8_t c)
{
    TypingKey none = {0, 0, 0, 0};
    if (c >= 'a' && c <= 'z')
        return TypingKey{(uint8_t)(c - 32), 0, 0, 0};
    if (c >= 'A' && c <= 'Z')
        return TypingKey{c, 1, 0, 0};
    if (c >= '0' && c <= '9')
        return TypingKey{c, 0, 0, 0};
    if (c >= TYPING_FIRST_CODE && c <= TYPING_LAST_CODE)
        return typing_layout.keys[c];
    return none;
}

static int32_t press(uint8_t key, TypingEvent *events, int32_t n)
{
    events[n] = TypingEvent{key, 0};
    return n + 1;
}

static int32_t release(uint8_t key, TypingEvent *events, int32_t n)
{
    events[n] = TypingEvent{key, 1};
    return n + 1;
}

static int32_t release_shift(TypingState *state, TypingEvent *events, int32_t n)
{
    state->shift_held = 0;
    return release(INPUT_KEY_SHIFT, events, n);
}

// Control goes up before Alt, in the order they went down.
static int32_t release_altgr(TypingState *state, TypingEvent *events, int32_t n)
{
    state->altgr_held = 0;
    n = release(INPUT_KEY_CONTROL, events, n);
    return release(INPUT_KEY_ALT, events, n);
}

int32_t os_typing_step(TypingState *state, uint8_t c, TypingEvent *events)
{
    TypingKey k = os_typing_key(c);
    int32_t n = 0;
    if (k.shift && !state->shift_held) {
        state->shift_held = 1;
        n = press(INPUT_KEY_SHIFT, events, n);
    } else if (!k.shift && state->shift_held) {
        n = release_shift(state, events, n);
    }
    if (k.altgr && !state->altgr_held) {
        state->altgr_held = 1;
        n = press(INPUT_KEY_CONTROL, events, n);
        n = press(INPUT_KEY_ALT, events, n);
    } else if (!k.altgr && state->altgr_held) {
        n = release_altgr(state, events, n);
    }
    if (k.key) {
        n = press(k.key, events, n);
        n = release(k.key, events, n);
    }
    // The Space has to come while the modifiers are still down: released
    // first, the dead key would meet a plain Space.
    if (k.dead) {
        n = press(INPUT_KEY_SPACE, events, n);
        n = release(INPUT_KEY_SPACE, events, n);
        if (state->shift_held)
            n = release_shift(state, events, n);
        if (state->altgr_held)
            n = release_altgr(state, events, n);
    }
    return n;
}

int32_t os_typing_finish(TypingState *state, TypingEvent *events)
{
    int32_t n = 0;
    if (state->shift_held)
        n = release_shift(state, events, n);
    if (state->altgr_held)
        n = release_altgr(state, events, n);
    return n;
}

bool os_key_can_be_sent(uint16_t key)
{
    switch (key) {
    case INPUT_KEY_TAB:
    case INPUT_KEY_RETURN:
    case INPUT_KEY_SHIFT:
    case INPUT_KEY_CONTROL:
    case INPUT_KEY_ALT:
    case 20: // Caps Lock
    case 27: // Escape
    case INPUT_KEY_SPACE:
    case 45:  // Insert
    case 46:  // Delete
    case 91:  // left Windows key
    case 144: // Num Lock
    case 145: // Scroll Lock
    case 226: // the extra key between left Shift and Z
        return true;
    default: break;
    }
    return (key >= 33 && key <= 40)     // Page Up, Page Down, End, Home, arrows
           || (key >= 48 && key <= 57)  // digits
           || (key >= 65 && key <= 90)  // letters
           || (key >= 96 && key <= 105) // keypad digits
           || (key >= 187 && key <= 191);
}
