// The button table and its layout rule.
#include "viewer/chrome_buttons.h"

#include "platform/os_window.h"
#include "viewer/chrome_interaction.h"
#include "viewer/chrome_interaction_internal.h"
#include "viewer/main_loop.h"
#include "viewer/view_state.h"

// Empty until chrome_build_buttons fills it; with a count of 0, layout and hit testing loop over
// nothing.
GrowableArray buttons;

// The table, in hit-testing order: the corners come first.
static const ButtonKind BUTTON_KINDS[CHROME_BUTTONS] = {
    // kind, layout flags, spec rect;
    //  look, icon, icon while on, on, framed when on, cursor, edges moved, press
    {BUTTON_CORNER_TOP_LEFT, BUTTON_HELD_BY_LOCK, {0, 0, 12, 12},
     BUTTON_LOOK_ZONE, 0, 0, nullptr, 0, CURSOR_SIZE_NWSE, BUTTON_MOVES_LEFT | BUTTON_MOVES_TOP, chrome_start_drag},
    {BUTTON_CORNER_TOP_RIGHT, BUTTON_ANCHOR_RIGHT | BUTTON_HELD_BY_LOCK, {0, 0, 12, 12},
     BUTTON_LOOK_ZONE, 0, 0, nullptr, 0, CURSOR_SIZE_NESW, BUTTON_MOVES_RIGHT | BUTTON_MOVES_TOP, chrome_start_drag},
    {BUTTON_CORNER_BOTTOM_LEFT, BUTTON_ANCHOR_BOTTOM | BUTTON_HELD_BY_LOCK, {0, 0, 12, 12},
     BUTTON_LOOK_ZONE, 0, 0, nullptr, 0, CURSOR_SIZE_NESW, BUTTON_MOVES_LEFT | BUTTON_MOVES_BOTTOM, chrome_start_drag},
    {BUTTON_CORNER_BOTTOM_RIGHT, BUTTON_ANCHOR_RIGHT | BUTTON_ANCHOR_BOTTOM | BUTTON_HELD_BY_LOCK, {0, 0, 12, 12},
     BUTTON_LOOK_ZONE, 0, 0, nullptr, 0, CURSOR_SIZE_NWSE, BUTTON_MOVES_RIGHT | BUTTON_MOVES_BOTTOM, chrome_start_drag},
    {BUTTON_COLLAPSE, BUTTON_IN_STRIP | BUTTON_HELD_BY_LOCK, {0, 0, 32, 32},
     BUTTON_LOOK_ICON, 0, 32, &collapsed, 0, CURSOR_HAND, 0, chrome_toggle_collapse},
    {BUTTON_MINIMIZE, BUTTON_ANCHOR_RIGHT | BUTTON_IN_STRIP, {32, 0, 32, 32},
     BUTTON_LOOK_ICON, 64, 64, nullptr, 0, CURSOR_HAND, 0, chrome_minimize},
    {BUTTON_CLOSE, BUTTON_ANCHOR_RIGHT | BUTTON_IN_STRIP, {0, 0, 32, 32},
     BUTTON_LOOK_ICON, 96, 96, nullptr, 0, CURSOR_HAND, 0, chrome_close},
    {BUTTON_MOVE, BUTTON_IN_STRIP | BUTTON_STRETCH_WIDTH | BUTTON_HELD_BY_LOCK, {32, 0, 96, 32},
     BUTTON_LOOK_BAR, 0, 0, nullptr, 0, CURSOR_SIZE_ALL, 0, chrome_start_drag},
    {BUTTON_FIT_PICTURE, BUTTON_ANCHOR_BOTTOM, {0, 0, 32, 32},
     BUTTON_LOOK_ICON, 128, 128, nullptr, 0, CURSOR_HAND, 0, chrome_fit_picture},
    {BUTTON_FIT_WINDOW, BUTTON_ANCHOR_RIGHT | BUTTON_ANCHOR_BOTTOM | BUTTON_HELD_BY_LOCK, {0, 0, 32, 32},
     BUTTON_LOOK_ICON, 160, 160, nullptr, 0, CURSOR_HAND, 0, chrome_fit_window},
    {BUTTON_FLIP_HORIZONTAL, BUTTON_ANCHOR_BOTTOM, {32, 0, 32, 32},
     BUTTON_LOOK_ICON, 192, 224, &flip_horizontal, 1, CURSOR_HAND, 0, chrome_flip_horizontal},
    {BUTTON_FLIP_VERTICAL, BUTTON_ANCHOR_BOTTOM, {64, 0, 32, 32},
     BUTTON_LOOK_ICON, 256, 288, &flip_vertical, 1, CURSOR_HAND, 0, chrome_flip_vertical},
    {BUTTON_EDGE_LEFT, BUTTON_STRETCH_HEIGHT | BUTTON_HELD_BY_LOCK, {0, 0, 6, 0},
     BUTTON_LOOK_ZONE, 0, 0, nullptr, 0, CURSOR_SIZE_WE, BUTTON_MOVES_LEFT, chrome_start_drag},
    {BUTTON_EDGE_RIGHT, BUTTON_ANCHOR_RIGHT | BUTTON_STRETCH_HEIGHT | BUTTON_HELD_BY_LOCK, {0, 0, 6, 0},
     BUTTON_LOOK_ZONE, 0, 0, nullptr, 0, CURSOR_SIZE_WE, BUTTON_MOVES_RIGHT, chrome_start_drag},
    {BUTTON_EDGE_TOP, BUTTON_STRETCH_WIDTH | BUTTON_HELD_BY_LOCK, {0, 0, 0, 6},
     BUTTON_LOOK_ZONE, 0, 0, nullptr, 0, CURSOR_SIZE_NS, BUTTON_MOVES_TOP, chrome_start_drag},
    {BUTTON_EDGE_BOTTOM, BUTTON_ANCHOR_BOTTOM | BUTTON_STRETCH_WIDTH | BUTTON_HELD_BY_LOCK, {0, 0, 0, 6},
     BUTTON_LOOK_ZONE, 0, 0, nullptr, 0, CURSOR_SIZE_NS, BUTTON_MOVES_BOTTOM, chrome_start_drag},
};

// The rows are constant, so the pointer stays valid for the whole run. Kind 0, which chrome_update
// uses for no button, has no row and gives null, so callers check before reading.
const ButtonKind *chrome_button_kind(uint8_t kind)
{
    for (const ButtonKind &row : BUTTON_KINDS)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// Decided by the edges the row moves, not by its look. resize_window reads the same byte, so a
// kind counted as a zone here has an edge to drag.
bool chrome_is_resize_zone(uint8_t kind)
{
    const ButtonKind *row = chrome_button_kind(kind);
    return row && row->moves != 0;
}

// The spec also serves as the first laid-out rectangle, because chrome_layout reads the current
// size when it anchors a button. Position and size are not final until chrome_layout has run.
void chrome_add_button(uint8_t kind, uint8_t flags, FloatRect rect)
{
    Button button = {kind, flags, rect, rect};
    array_push(&buttons, &button, sizeof(button));
}

Button *chrome_button(int32_t index)
{
    return (Button *)array_get(&buttons, index, sizeof(Button));
}

void chrome_build_buttons(void)
{
    // The scale has to be set before chrome_layout, which multiplies by it. The view size is set
    // ahead of the table, so the view still gets it when the table cannot be created.
    chrome_scale = view_scale_for_dpi(main_window->dpi);
    view_set_size(main_window->client_rect.width, main_window->client_rect.height);
    // Without a table the chrome simply draws and hits nothing.
    if (!array_create(&buttons, CHROME_BUTTONS, sizeof(Button)))
        return;
    // Pushing in row order makes a button's index its hit-testing priority. Flags are copied into
    // the button, while look, cursor and press are still found through its kind.
    for (const ButtonKind &row : BUTTON_KINDS)
        chrome_add_button(row.kind, row.flags, row.spec);
    chrome_layout();
}

// Works from the spec each time, so repeated calls do not add up; call it again after the client
// size or chrome_scale changes. At 300 pixels wide and scale 1, the close button gets x = 300 - 0
// - 32 - 6 = 262 and the minimize button x = 300 - 32 - 32 - 6 = 230.
void chrome_layout(void)
{
    float w = (float)main_window->client_rect.width, h = (float)main_window->client_rect.height;
    // Each button's spec rectangle and the margin are 96-dpi sizes.
    float s = (float)chrome_scale, margin = CHROME_MARGIN * s;
    for (int32_t i = 0; i < buttons.count; i++) {
        Button &b = *chrome_button(i);
        bool right = b.flags & BUTTON_ANCHOR_RIGHT, bottom = b.flags & BUTTON_ANCHOR_BOTTOM;
        bool stretch_w = b.flags & BUTTON_STRETCH_WIDTH, stretch_h = b.flags & BUTTON_STRETCH_HEIGHT;
        // A fixed size follows the scale, which may have changed since.
        if (!stretch_w)
            b.rect.width = b.spec.width * s;
        if (!stretch_h)
            b.rect.height = b.spec.height * s;
        // Anchoring uses the size as last laid out.
        float x = right ? w - b.spec.x * s - b.rect.width : b.spec.x * s;
        float y = bottom ? h - b.spec.y * s - b.rect.height : b.spec.y * s;
        // For a stretched side the spec holds what to leave free, not a size. The drag bar's 96
        // leaves room for three 32-pixel buttons; the top edge's 0 spans the full width.
        if (stretch_w)
            b.rect.width = w - b.spec.width * s;
        if (stretch_h)
            b.rect.height = h - b.spec.height * s;
        // Resize zones run along the border itself; everything else keeps a margin.
        if (!chrome_is_resize_zone(b.kind)) {
            // The margin pushes a control inwards from whichever side it is anchored to.
            x += right ? -margin : margin;
            y += bottom ? -margin : margin;
            // Position has already moved by one margin, so the size gives up two to keep the far
            // end clear as well. At 300 pixels and scale 1 the drag bar starts at 38 and is 300 -
            // 96 - 12 = 192 wide, ending at 230, where the minimize button begins. Below 108
            // pixels its width turns negative, and hit_test then never matches it.
            if (stretch_w)
                b.rect.width -= 2 * margin;
            if (stretch_h)
                b.rect.height -= 2 * margin;
        }
        b.rect.x = x;
        b.rect.y = y;
    }
}
