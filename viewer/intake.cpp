// Keys and window events arriving from the window procedure, and the
// pictures they bring in: the clipboard read by the reader thread, files
// read and pictures decoded by the decode worker, installed here between
// loop turns.
#include "viewer/intake.h"
#include "viewer/intake_internal.h"

#include "input/input_table.h"
#include "render/image.h"
#include "viewer/chrome_buttons.h"
#include "viewer/chrome_interaction.h"
#include "platform/os_services.h"
#include "viewer/main_loop.h"
#include "viewer/notice.h"
#include "viewer/overlay.h"
#include "viewer/resample_worker.h"
#include "viewer/view_state.h"

#include <string.h>

IntakeQueue intake_queue;
// Keys and drops can reach the handlers before the viewer has started: they
// bring nothing in until the queue exists.
static bool intake_started;
// When the queue last went from idle to busy, for the "Loading" label.
static int64_t busy_since_us;
// The notices' clock counts from here: a difference of counter readings
// converts exactly, a reading of its own may not.
static int64_t clock_origin_ticks;

int64_t intake_clock_us(void)
{
    return (int64_t)os_ticks_to_microseconds(os_ticks() - clock_origin_ticks);
}

void intake_start(bool with_worker)
{
    intake_queue_init(&intake_queue);
    intake_started = true;
    clock_origin_ticks = os_ticks();
    if (with_worker)
        intake_start_workers();
}

void intake_start_workers(void)
{
    intake_queue.collector_thread = os_current_thread_id();
    os_create_thread(intake_worker, (uint64_t)(uintptr_t)&intake_queue);
    os_create_thread(intake_clipboard_reader, (uint64_t)(uintptr_t)&intake_queue);
}

static void note_busy(bool was_busy)
{
    if (!was_busy)
        busy_since_us = intake_clock_us();
}

static void show_refusal(DecodeReport report, int64_t now_us)
{
    char text[NOTICE_CAPACITY];
    notice_refusal_text(report, text, sizeof(text));
    notice_show(text, now_us);
}

// A request the queue could not even take says so at once.
static void refuse_now(PictureRefusal refusal)
{
    DecodeReport report = {};
    report.refusal = refusal;
    show_refusal(report, intake_clock_us());
    redraw_requested = 1;
}

// The clipboard is read by the reader thread: a large picture on it takes
// a while to come over.
static void paste_from_clipboard(void)
{
    if (!intake_started)
        return;
    bool was_busy = intake_queue.busy;
    if (intake_queue_submit_paste(&intake_queue))
        note_busy(was_busy);
    else
        refuse_now(REFUSAL_NO_MEMORY);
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
    bool control = input_table[INPUT_KEY_CONTROL].value != 0, shift = input_table[INPUT_KEY_SHIFT].value != 0;
    // A first press only: holding Ctrl+V down pastes once.
    if (key == INPUT_KEY_V && kind == EVENT_PRESS && control)
        paste_from_clipboard();
    else if (kind == EVENT_PRESS || overlay_key_repeats(key))
        overlay_on_key(key, control, shift, intake_clock_us());
    return 0;
}

static void take_dropped_files(String files, int32_t count)
{
    if (!intake_started)
        return;
    bool was_busy = intake_queue.busy;
    if (intake_queue_submit_files(&intake_queue, files, count))
        note_busy(was_busy);
    else
        refuse_now(REFUSAL_NOT_A_PICTURE);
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
    if (code == EVENT_WINDOW_DPI_CHANGED)
        chrome_follow_dpi(event->dpi_changed.dpi, event->dpi_changed.previous_width,
                          event->dpi_changed.previous_height);
    if (code == EVENT_FILES_DROPPED && event->dropped.count > 0)
        take_dropped_files(event->dropped.files, event->dropped.count);
    // Releases that happen in another program never reach us: without
    // this, Control would stay held and a drag would go on without a button.
    if (code == EVENT_WINDOW_FOCUS && !event->focus.active)
        input_release_all_held();
    if (code == EVENT_HOTKEY)
        overlay_on_hotkey(event->hotkey.id, intake_clock_us());
    return 0;
}

// A picture that comes in while the window is collapsed is fitted to the
// window it will be expanded to, not to the strip.
static void install_picture(Image image)
{
    if (!collapsed) {
        view_install_picture(image);
        return;
    }
    view_set_size(saved_width, saved_height);
    view_install_picture(image);
    view_set_size(main_window->client_rect.width, main_window->client_rect.height);
}

bool intake_turn(int64_t now_us)
{
    if (!intake_started)
        return false;
    bool changed = false;
    IntakeOutcome outcome = intake_queue_collect(&intake_queue);
    if (outcome.has_picture) {
        install_picture(outcome.picture);
        overlay_set_picture_name(outcome.name);
        changed = true;
    }
    if (outcome.has_refusal) {
        show_refusal(outcome.refusal, now_us);
        changed = true;
    }
    changed |= notice_update(now_us, intake_queue.busy, busy_since_us);
    return changed;
}

bool intake_busy(void)
{
    return intake_queue.busy || notice_active();
}
