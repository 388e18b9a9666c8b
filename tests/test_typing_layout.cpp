// The typing layout as a table, and the key sequences that type a text.
#include "platform/synthetic_input.h"

#include <gtest/gtest.h>
#include <set>
#include <stdio.h>
#include <string>

namespace {

struct LayoutRow {
    uint8_t code;
    TypingKey typed;
};

// Every row the layout fills, from the Swedish keyboard's legends.
// clang-format off
const LayoutRow FILLED_ROWS[] = {
    {9,   {0x09, 0, 0, 0}}, // tab
    {10,  {0x0D, 0, 0, 0}}, // line feed: Return
    {32,  {0x20, 0, 0, 0}}, // space
    {33,  {0x31, 1, 0, 0}}, // !
    {34,  {0x32, 1, 0, 0}}, // "
    {35,  {0x33, 1, 0, 0}}, // #
    {36,  {0x34, 0, 1, 0}}, // $
    {37,  {0x35, 1, 0, 0}}, // %
    {38,  {0x36, 1, 0, 0}}, // &
    {39,  {0xBF, 0, 0, 0}}, // '
    {40,  {0x38, 1, 0, 0}}, // (
    {41,  {0x39, 1, 0, 0}}, // )
    {42,  {0xBF, 1, 0, 0}}, // *
    {43,  {0xBB, 0, 0, 0}}, // +
    {44,  {0xBC, 0, 0, 0}}, // ,
    {45,  {0xBD, 0, 0, 0}}, // -
    {46,  {0xBE, 0, 0, 0}}, // .
    {47,  {0x37, 1, 0, 0}}, // /
    {58,  {0xBE, 1, 0, 0}}, // :
    {59,  {0xBC, 1, 0, 0}}, // ;
    {60,  {0xE2, 0, 0, 0}}, // <
    {61,  {0x30, 1, 0, 0}}, // =
    {62,  {0xE2, 1, 0, 0}}, // >
    {63,  {0xBB, 1, 0, 0}}, // ?
    {64,  {0x32, 0, 1, 0}}, // @
    {91,  {0x38, 0, 1, 0}}, // [
    {92,  {0xBB, 0, 1, 0}}, // backslash
    {93,  {0x39, 0, 1, 0}}, // ]
    {94,  {0xBA, 1, 0, 1}}, // ^
    {95,  {0xBD, 1, 0, 0}}, // _
    {96,  {0xDB, 1, 0, 1}}, // `
    {123, {0x37, 0, 1, 0}}, // {
    {124, {0xE2, 0, 1, 0}}, // |
    {125, {0x30, 0, 1, 0}}, // }
    {126, {0xBA, 0, 1, 1}}, // ~
};
// clang-format on

std::string describe(TypingKey k)
{
    char text[48];
    snprintf(text, sizeof(text), "key %02X shift %d altgr %d dead %d", k.key, k.shift, k.altgr, k.dead);
    return text;
}

bool same(TypingKey a, TypingKey b)
{
    return a.key == b.key && a.shift == b.shift && a.altgr == b.altgr && a.dead == b.dead;
}

// "+10" for a press of key 0x10, "-10" for its release.
std::string describe(const TypingEvent *events, int32_t count)
{
    std::string text;
    for (int32_t i = 0; i < count; i++) {
        char one[8];
        snprintf(one, sizeof(one), "%s%c%02X", text.empty() ? "" : " ", events[i].up ? '-' : '+', events[i].key);
        text += one;
    }
    return text;
}

std::string plan(const char *text)
{
    TypingState state = {0, 0};
    TypingEvent events[TYPING_MAX_EVENTS_PER_BYTE];
    std::string all;
    for (const char *c = text; *c; c++) {
        int32_t n = os_typing_step(&state, (uint8_t)*c, events);
        EXPECT_LE(n, TYPING_MAX_EVENTS_PER_BYTE);
        std::string part = describe(events, n);
        all += all.empty() || part.empty() ? part : " " + part;
    }
    TypingEvent last[TYPING_MAX_FINISH_EVENTS];
    std::string part = describe(last, os_typing_finish(&state, last));
    all += all.empty() || part.empty() ? part : " " + part;
    return all;
}

} // namespace

TEST(TypingLayout, FillsExactlyItsRows)
{
    std::set<int> filled;
    for (const LayoutRow &row : FILLED_ROWS) {
        filled.insert(row.code);
        EXPECT_TRUE(same(typing_layout.keys[row.code], row.typed))
            << "code " << (int)row.code << ": " << describe(typing_layout.keys[row.code]) << ", not "
            << describe(row.typed);
    }
    // Letters and digits too: they are typed by rule, never from the table.
    const TypingKey empty = {0, 0, 0, 0};
    for (int code = 0; code <= TYPING_LAST_CODE; code++)
        if (!filled.count(code)) {
            EXPECT_TRUE(same(typing_layout.keys[code], empty)) << "code " << code;
        }
}

TEST(TypingLayout, ClassifiesLettersDigitsAndEveryOtherByte)
{
    struct Case {
        uint8_t c;
        TypingKey typed;
    };
    // clang-format off
    const Case cases[] = {
        {'a',  {0x41, 0, 0, 0}}, {'z', {0x5A, 0, 0, 0}}, {'q', {0x51, 0, 0, 0}},
        {'A',  {0x41, 1, 0, 0}}, {'Z', {0x5A, 1, 0, 0}},
        {'0',  {0x30, 0, 0, 0}}, {'9', {0x39, 0, 0, 0}},
        {'~',  {0xBA, 0, 1, 1}}, {'\n', {0x0D, 0, 0, 0}},
        {'{',  {0x37, 0, 1, 0}},
        // Codes the table leaves empty, and bytes outside it.
        {'\r', {0, 0, 0, 0}},
        {0,    {0, 0, 0, 0}}, {8,   {0, 0, 0, 0}}, {11,   {0, 0, 0, 0}}, {27, {0, 0, 0, 0}},
        {127,  {0, 0, 0, 0}}, {128, {0, 0, 0, 0}}, {0xC3, {0, 0, 0, 0}}, {0xFF, {0, 0, 0, 0}},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_TRUE(same(os_typing_key(c.c), c.typed))
            << "byte " << (int)c.c << ": " << describe(os_typing_key(c.c)) << ", not " << describe(c.typed);
}

TEST(TypingPlan, TypesTexts)
{
    struct Case {
        const char *text;
        const char *events;
    };
    const Case cases[] = {
        {"", ""},
        {"Hi!", "+10 +48 -48 -10 +49 -49 +10 +31 -31 -10"},
        {"a~b", "+41 -41 +11 +12 +BA -BA +20 -20 -11 -12 +42 -42"},
        // Shift stays down across a run of capitals, AltGr across its own run.
        {"ABC", "+10 +41 -41 +42 -42 +43 -43 -10"},
        {"@$", "+11 +12 +32 -32 +34 -34 -11 -12"},
        // A carriage return or a byte of 128 and over types nothing but lets go.
        {"A\rB", "+10 +41 -41 -10 +10 +42 -42 -10"},
        {"@\xC3\xA5@", "+11 +12 +32 -32 -11 -12 +11 +12 +32 -32 -11 -12"},
        {"a\x7F\x01z", "+41 -41 +5A -5A"},
        // Shift changes before AltGr does.
        {"!@", "+10 +31 -31 -10 +11 +12 +32 -32 -11 -12"},
        {"@!", "+11 +12 +32 -32 +10 -11 -12 +31 -31 -10"},
        // A dead key's Space comes while its modifiers are down, which it then
        // releases, also when a run of capitals held them.
        {"^a", "+10 +BA -BA +20 -20 -10 +41 -41"},
        {"A^B", "+10 +41 -41 +BA -BA +20 -20 -10 +10 +42 -42 -10"},
        {"`", "+10 +DB -DB +20 -20 -10"},
        {"~~", "+11 +12 +BA -BA +20 -20 -11 -12 +11 +12 +BA -BA +20 -20 -11 -12"},
        {"\t\n 09", "+09 -09 +0D -0D +20 -20 +30 -30 +39 -39"},
        {"\xC3\xA5", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plan(c.text), c.events) << "text \"" << c.text << "\"";
}

// From every state and for every byte: keys go down once and come up once,
// what a step leaves down is what its state says is held, and the finish
// lets go of all of it.
static void press_and_release(const TypingEvent *events, int32_t n, std::set<int> *down, int c)
{
    for (int32_t i = 0; i < n; i++) {
        if (events[i].up) {
            EXPECT_EQ(down->erase(events[i].key), 1u) << "byte " << c << " releases a key that is up";
        } else {
            EXPECT_TRUE(down->insert(events[i].key).second) << "byte " << c << " presses a key already down";
        }
    }
}

static std::set<int> held_keys(const TypingState &state)
{
    std::set<int> keys;
    if (state.shift_held)
        keys.insert(0x10);
    if (state.altgr_held)
        keys.insert({0x11, 0x12});
    return keys;
}

TEST(TypingPlan, EveryStepLeavesDownWhatItsStateHolds)
{
    for (int held = 0; held < 4; held++) {
        for (int c = 1; c < 256; c++) {
            TypingState state = {(uint8_t)(held & 1), (uint8_t)(held >> 1)};
            std::set<int> down = held_keys(state);
            TypingEvent events[TYPING_MAX_EVENTS_PER_BYTE];
            int32_t n = os_typing_step(&state, (uint8_t)c, events);
            ASSERT_LE(n, TYPING_MAX_EVENTS_PER_BYTE) << "byte " << c;
            press_and_release(events, n, &down, c);
            EXPECT_EQ(down, held_keys(state)) << "byte " << c << " from state " << held;
            TypingEvent last[TYPING_MAX_FINISH_EVENTS];
            press_and_release(last, os_typing_finish(&state, last), &down, c);
            EXPECT_TRUE(down.empty()) << "byte " << c << " from state " << held;
            EXPECT_EQ(held_keys(state).size(), 0u);
        }
    }
}

TEST(SendableKeys, AreExactlyTheListedOnes)
{
    struct Range {
        uint16_t first, last;
    };
    // Tab, Return, Shift to Alt, Caps Lock, Escape, Space to the arrows,
    // Insert and Delete, digits, letters, left Windows, keypad digits, Num
    // and Scroll Lock, the plus to slash punctuation, the 102nd key.
    const Range sendable[] = {{9, 9},   {13, 13}, {16, 18}, {20, 20},  {27, 27},   {32, 40},   {45, 46},
                              {48, 57}, {65, 90}, {91, 91}, {96, 105}, {144, 145}, {187, 191}, {226, 226}};
    for (uint32_t key = 0; key <= 0xFFFF; key++) {
        bool listed = false;
        for (const Range &r : sendable)
            listed = listed || (key >= r.first && key <= r.last);
        EXPECT_EQ(os_key_can_be_sent((uint16_t)key), listed) << "key " << key;
    }
}
