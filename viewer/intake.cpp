// Keys and window events arriving from the window procedure.
#include "viewer/intake.h"

#include "input/input_table.h"
#include "render/image.h"
#include "viewer/chrome_buttons.h"
#include "platform/os_services.h"
#include "viewer/main_loop.h"
#include "viewer/picture_decoder.h"
#include "viewer/view_state.h"

#include <string.h>

// Encoded pictures of 8 bytes or fewer are not offered to the decoder.
static const int64_t INTAKE_MIN_BYTES = 9;

// Decodes bytes pasted or dropped and shows them; anything that does not
// decode leaves the current picture as it is. The bytes stay the caller's.
static void install_encoded(String bytes)
{
    Image image;
    if (bytes.data && bytes.length >= INTAKE_MIN_BYTES &&
        decode_picture((const uint8_t *)bytes.data, bytes.length, &image))
        view_install_picture(image);
}

static void paste_from_clipboard(void)
{
    String bytes = {};
    if (os_read_clipboard_image(&bytes) != 0)
        return;
    install_encoded(bytes);
    os_free(bytes.data);
}

int32_t viewer_on_key(uint16_t key, uint8_t kind, const InputEvent *event, uint64_t key_data)
{
    (void)key_data;
    if (kind == EVENT_PRESS || kind == EVENT_REPEAT) {
        input_press(key, event->x, event->y, (float)event->value);
    } else {
        if (kind == EVENT_RELEASE)
            input_release(key, event->x, event->y);
        return 0;
    }
    // A first press only: holding Ctrl+V down pastes once.
    if (key == INPUT_KEY_V && kind == EVENT_PRESS && input_table[INPUT_KEY_CONTROL].value != 0)
        paste_from_clipboard();
    return 0;
}

// Every file in turn, so the last one that decodes is what shows.
static void take_dropped_files(String files, int32_t count)
{
    const char *path = files.data, *end = files.data + (files.data ? files.length : 0);
    for (int32_t i = 0; path < end && i < count; i++) {
        int64_t length = (int64_t)strnlen(path, (size_t)(end - path));
        String bytes = {};
        if (os_read_entire_file(String{length, (char *)path}, &bytes) == 0) {
            install_encoded(bytes);
            os_free(bytes.data);
        }
        path += length + 1;
    }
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
    if (code == EVENT_FILES_DROPPED && event->dropped.count > 0)
        take_dropped_files(event->dropped.files, event->dropped.count);
    // Releases that happen in another program never reach us: without
    // this, Control would stay held and a drag would go on without a button.
    if (code == EVENT_WINDOW_FOCUS && !event->focus.active)
        input_release_all_held();
    return 0;
}
