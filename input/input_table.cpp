// The input state table. Every event also appends its code to a change
// list, so starting a frame clears only the entries that changed instead of
// all 500.
#include "input/input_table.h"
#include "input/input_table_internal.h"

InputEntry *input_table;
GrowableArray button_changes;
GrowableArray axis_changes;

// Codes at or beyond the table never reach it; neither does anything once
// the table could not be made.
static InputEntry *entry(uint16_t code)
{
    if (!input_table || code >= INPUT_TABLE_SIZE)
        return nullptr;
    return &input_table[code];
}

static void note_change(GrowableArray *list, uint16_t code)
{
    // A list that cannot grow drops the note; the entry keeps its flags one
    // frame longer instead of anything being written through a null block.
    array_push(list, &code, sizeof(code));
}

int32_t input_on_event(uint16_t code, uint8_t kind, const InputEvent *event)
{
    switch (kind) {
    case EVENT_PRESS: input_press(code, event->x, event->y, (float)event->value); break;
    case EVENT_RELEASE: input_release(code, event->x, event->y); break;
    case EVENT_MOVE: input_move(code, event->x, event->y); break;
    default: break;
    }
    return 0;
}

void input_press(uint16_t code, float x, float y, float value)
{
    InputEntry *e = entry(code);
    if (!e)
        return;
    if (e->value == 0)
        e->pressed = 1;
    else
        e->repeated = 1;
    e->event_count++;
    e->position = InputPoint{x, y};
    e->value = value;
    e->press_time = os_time_microseconds();
    note_change(&button_changes, code);
}

void input_release(uint16_t code, float x, float y)
{
    InputEntry *e = entry(code);
    if (!e)
        return;
    e->event_count++;
    e->end_position = InputPoint{x, y};
    e->released = 1;
    e->value = 0;
    e->release_time = os_time_microseconds();
    note_change(&button_changes, code);
}

void input_move(uint16_t code, float x, float y)
{
    InputEntry *e = entry(code);
    if (!e)
        return;
    e->previous_position = e->position;
    e->event_count++;
    e->position = InputPoint{x, y};
    e->pressed = 1;
    e->press_time = os_time_microseconds();
    note_change(&axis_changes, code);
}

static bool create_table(void)
{
    input_table = (InputEntry *)os_alloc_zeroed(INPUT_TABLE_SIZE * sizeof(InputEntry));
    if (!input_table)
        return false;
    if (!array_create(&button_changes, INPUT_BUTTON_CHANGES_START, sizeof(uint16_t)) ||
        !array_create(&axis_changes, INPUT_AXIS_CHANGES_START, sizeof(uint16_t))) {
        // Without its lists the table could never be cleared: make none.
        if (button_changes.items)
            os_free(button_changes.items);
        os_free(input_table);
        input_table = nullptr;
        return false;
    }
    return true;
}

static void clear_listed(GrowableArray *list, bool axes)
{
    const uint16_t *codes = (const uint16_t *)list->items;
    for (int32_t i = 0; i < list->count; i++) {
        InputEntry &e = input_table[codes[i]];
        e.pressed = e.repeated = e.released = 0;
        e.event_count = 0;
        if (axes)
            e.end_position = e.position;
    }
    list->count = 0;
}

void input_begin_frame(void)
{
    if (!input_table) {
        create_table();
        return;
    }
    clear_listed(&button_changes, false);
    clear_listed(&axis_changes, true);
}

static const uint16_t MOUSE_BUTTONS[] = {INPUT_MOUSE_LEFT, INPUT_MOUSE_MIDDLE, INPUT_MOUSE_RIGHT};
static const uint16_t KEY_CODES = 256; // virtual keys 0-255

static void release_at_pointer(uint16_t code)
{
    const InputPoint &p = input_table[INPUT_MOUSE_MOVE].position;
    input_release(code, p.x, p.y);
}

void input_release_all_held(void)
{
    if (!input_table)
        return;
    for (uint16_t code = 0; code < KEY_CODES; code++)
        if (input_table[code].value != 0)
            release_at_pointer(code);
    for (uint16_t code : MOUSE_BUTTONS)
        if (input_table[code].value != 0)
            release_at_pointer(code);
}

void input_release_stale_buttons(uint8_t (*button_down)(uint16_t code))
{
    if (!input_table)
        return;
    for (uint16_t code : MOUSE_BUTTONS)
        if (input_table[code].value != 0 && !button_down(code))
            release_at_pointer(code);
}

// Whether the recorded pointer position, truncated to whole pixels, lies in
// the client area (left and top edges inside, right and bottom outside).
static bool recorded_inside(const Window *window)
{
    const InputPoint &p = input_table[INPUT_MOUSE_MOVE].position;
    int32_t px = (int32_t)p.x, py = (int32_t)p.y;
    const Rect &r = window->client_rect;
    return py >= r.y && py < r.y + r.height && px >= r.x && px < r.x + r.width;
}

bool input_pointer_resting(const Window *window, float cursor_x, float cursor_y)
{
    if (!input_table || !recorded_inside(window))
        return false;
    InputPoint &p = input_table[INPUT_MOUSE_MOVE].position;
    if (cursor_x == p.x && cursor_y == p.y)
        return true;
    // Only the position is corrected: no event is counted or listed for it.
    p = InputPoint{cursor_x, cursor_y};
    return false;
}

bool input_pointer_inside(Window *window)
{
    if (!input_table || !recorded_inside(window))
        return false;
    float cx, cy;
    os_get_pointer_position(&cx, &cy);
    return input_pointer_resting(window, cx, cy);
}
