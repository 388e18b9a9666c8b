// The chrome's button table: every control of the frameless window is a
// rectangle laid out against the client area.
#pragma once

#include "input/growable_array.h"

#include <stdint.h>

enum : uint8_t {
    BUTTON_CLOSE = 1,
    BUTTON_MOVE = 2, // the drag bar
    BUTTON_MINIMIZE = 3,
    BUTTON_COLLAPSE = 4,
    BUTTON_FIT_WINDOW = 5,
    BUTTON_FIT_PICTURE = 6,
    BUTTON_FLIP_HORIZONTAL = 7,
    BUTTON_FLIP_VERTICAL = 8,
    BUTTON_EDGE_LEFT = 9,
    BUTTON_EDGE_RIGHT = 10,
    BUTTON_EDGE_TOP = 11,
    BUTTON_EDGE_BOTTOM = 12,
    BUTTON_CORNER_TOP_LEFT = 13,
    BUTTON_CORNER_TOP_RIGHT = 14,
    BUTTON_CORNER_BOTTOM_LEFT = 15,
    BUTTON_CORNER_BOTTOM_RIGHT = 16,
};

enum : uint8_t {
    BUTTON_ANCHOR_RIGHT = 0x01,   // x counts from the client area's right edge
    BUTTON_ANCHOR_BOTTOM = 0x02,  // y counts from the bottom edge
    BUTTON_IN_STRIP = 0x04,       // still there while the window is collapsed
    BUTTON_STRETCH_WIDTH = 0x08,  // width = client width - spec width
    BUTTON_STRETCH_HEIGHT = 0x10, // height = client height - spec height
    BUTTON_HELD_BY_LOCK = 0x20,   // moves or sizes the window: not there while it is locked
};

struct FloatRect {
    float x, y, width, height;
};

// How a kind of button is drawn.
enum : uint8_t {
    BUTTON_LOOK_BAR = 1,  // the drag bar: a translucent frame, filled when hot
    BUTTON_LOOK_ICON = 2, // an icon from the interface sheet, framed when hot
    BUTTON_LOOK_ZONE = 3, // a resize zone: invisible until hot
};

// The window edges a resize zone moves.
enum : uint8_t {
    BUTTON_MOVES_LEFT = 0x01,
    BUTTON_MOVES_RIGHT = 0x02,
    BUTTON_MOVES_TOP = 0x04,
    BUTTON_MOVES_BOTTOM = 0x08,
};

// A press on a button; false when the frame must not be drawn.
typedef bool (*ButtonPress)(void);

// Everything that sets one kind of button apart, in one row of the table.
struct ButtonKind {
    uint8_t kind;
    uint8_t flags;          // BUTTON_ANCHOR_*, BUTTON_IN_STRIP, BUTTON_STRETCH_*
    FloatRect spec;         // position and size before layout
    uint8_t look;           // BUTTON_LOOK_*
    int16_t icon_x;         // sheet x of its icon cell
    int16_t icon_on_x;      // and of the cell shown while `on` is set
    const uint8_t *on;      // the state the icon shows, or null
    uint8_t framed_when_on; // an on state keeps the hot frame
    uint8_t cursor;         // CURSOR_* over it
    uint8_t moves;          // BUTTON_MOVES_*: the edges a resize zone moves, else 0
    ButtonPress press;
};

struct Button {
    uint8_t kind;
    uint8_t flags;
    FloatRect rect; // laid out, client coordinates
    FloatRect spec; // as added; never changes
};

static const float CHROME_MARGIN = 6;     // pixels between the controls and the border
static const int32_t CHROME_BUTTONS = 16; // records in the table

// Main thread only. Built once at start-up; hit testing takes the first
// match in this order, so the corners come first.
extern GrowableArray buttons;

void chrome_add_button(uint8_t kind, uint8_t flags, FloatRect rect);
// Sets the view size from the main window, fills the table and lays it out.
void chrome_build_buttons(void);
// Lays every button out against the main window's client size.
void chrome_layout(void);
// Button i of the table, or null.
Button *chrome_button(int32_t index);
// The row of a kind, or null for a kind the table lacks.
const ButtonKind *chrome_button_kind(uint8_t kind);
// Whether the kind is a resize zone: an edge or a corner.
bool chrome_is_resize_zone(uint8_t kind);
