// Keys and window events arriving from the window procedure.
#include "viewer/intake.h"

#include "input/input_table.h"

int32_t viewer_on_key(uint16_t key, uint8_t kind, const InputEvent *event, uint64_t key_data)
{
    (void)key_data;
    if (kind == EVENT_PRESS || kind == EVENT_REPEAT)
        input_press(key, event->x, event->y, (float)event->value);
    else if (kind == EVENT_RELEASE)
        input_release(key, event->x, event->y);
    return 0;
}
