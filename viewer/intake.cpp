// Keys and window events arriving from the window procedure.
#include "viewer/intake.h"

#include "input/input_table.h"
#include "render/image.h"
#include "viewer/chrome_buttons.h"
#include "viewer/main_loop.h"
#include "viewer/view_state.h"

int32_t viewer_on_key(uint16_t key, uint8_t kind, const InputEvent *event, uint64_t key_data)
{
    (void)key_data;
    if (kind == EVENT_PRESS || kind == EVENT_REPEAT)
        input_press(key, event->x, event->y, (float)event->value);
    else if (kind == EVENT_RELEASE)
        input_release(key, event->x, event->y);
    return 0;
}

static void follow_resize(Window *window)
{
    view_set_size(main_window->client_rect.width, main_window->client_rect.height);
    chrome_layout();
    // Every frame repaints the whole buffer, so its old contents need not survive.
    Image &buffer = window->image;
    if (buffer.data && (buffer.width != window->client_rect.width || buffer.height != window->client_rect.height))
        image_alloc_exact(&buffer, window->client_rect.width, window->client_rect.height);
}

int32_t viewer_on_window_event(Window *window, uint8_t code, const WindowEvent *event)
{
    if (code == EVENT_WINDOW_RESIZED)
        follow_resize(window);
    // Releases that happen in another program never reach us: without
    // this, Control would stay held and a drag would go on without a button.
    if (code == EVENT_WINDOW_FOCUS && !event->focus.active)
        input_release_all_held();
    return 0;
}
