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
    view_width = main_window->client_rect.width - 4;
    view_height = main_window->client_rect.height - 4;
    chrome_layout();
    // Every frame repaints the whole buffer, so its old contents need not survive.
    Image &buffer = window->image;
    if (buffer.data && (buffer.width != window->client_rect.width || buffer.height != window->client_rect.height))
        image_alloc_exact(&buffer, window->client_rect.width, window->client_rect.height);
}

int32_t viewer_on_window_event(Window *window, uint8_t code, const WindowEvent *event)
{
    (void)event;
    if (code == EVENT_WINDOW_RESIZED)
        follow_resize(window);
    return 0;
}
