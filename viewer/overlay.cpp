// The overlay's keys and state: opacity, click-through, lock, turn, grey,
// copy out, and the keys that zoom and pan the view.
#include "viewer/overlay.h"

#include <stb_sprintf.h>
#include <string.h>

#include "platform/os_services.h"
#include "render/font.h"
#include "render/image.h"
#include "viewer/chrome_interaction.h"
#include "viewer/chrome_interaction_internal.h"
#include "viewer/main_loop.h"
#include "viewer/notice.h"
#include "viewer/overlay_worker.h"
#include "viewer/resample_worker.h"
#include "viewer/view_state.h"

// Virtual-key codes of the keys below, beyond the input table's own.
enum : uint16_t {
    KEY_0 = '0',
    KEY_9 = '9',
    KEY_NUMPAD_0 = 0x60,
    KEY_NUMPAD_9 = 0x69,
    KEY_ADD = 0x6B,
    KEY_SUBTRACT = 0x6D,
    KEY_PLUS = 0xBB, // the main row's = and + key
    KEY_MINUS = 0xBD,
    KEY_LEFT = 0x25,
    KEY_UP = 0x26,
    KEY_RIGHT = 0x27,
    KEY_DOWN = 0x28,
    KEY_ESCAPE = 0x1B,
};

static const char HOTKEY_IN_USE[] = "Ctrl+Alt+T is in use: click-through needs it";
static const char CLICK_THROUGH_WAY_BACK[] = "Click-through: Ctrl+Alt+T to end";
static const char COPY_FAILED[] = "Could not copy the picture";
static const char NO_MEMORY[] = "Not enough memory for this picture";

static ClickThrough click_through_state;
static char label[OVERLAY_LABEL_CAPACITY];
static int64_t label_until_us;
static char picture_name[OVERLAY_LABEL_CAPACITY];

// ----------------------------------------------------------------- rules

uint8_t overlay_step_opacity(uint8_t opacity, float notches)
{
    int32_t o = opacity;
    if (notches > 0)
        o += OVERLAY_OPACITY_STEP;
    else if (notches < 0)
        o -= OVERLAY_OPACITY_STEP;
    o = o < VIEW_OPACITY_LOWEST ? VIEW_OPACITY_LOWEST : o;
    return (uint8_t)(o > 100 ? 100 : o);
}

bool overlay_click_through_begins(ClickThrough *state, uint8_t *opacity, bool hotkey_registered)
{
    if (!hotkey_registered)
        return false;
    state->opacity_before = 0;
    if (*opacity == 100) {
        state->opacity_before = *opacity;
        *opacity = OVERLAY_CLICK_THROUGH_OPACITY;
    }
    return true;
}

void overlay_click_through_ends(ClickThrough *state, uint8_t *opacity)
{
    // An opacity set by hand while it lasted stays.
    if (state->opacity_before && *opacity == OVERLAY_CLICK_THROUGH_OPACITY)
        *opacity = state->opacity_before;
    state->opacity_before = 0;
}

// ---------------------------------------------------------------- labels

static void show_label(const char *text, int64_t now_us, int64_t for_us)
{
    size_t length = strnlen(text, sizeof(label) - 1);
    memcpy(label, text, length);
    label[length] = 0;
    label_until_us = now_us + for_us;
    redraw_requested = 1;
}

const char *overlay_label(void)
{
    return label[0] ? label : nullptr;
}

bool overlay_busy(void)
{
    return label[0] != 0 || overlay_working();
}

void overlay_set_picture_name(const char *name)
{
    font_text_from_utf8(name, picture_name, sizeof(picture_name));
}

static void show_info(int64_t now_us)
{
    if (!picture.data)
        return;
    char text[OVERLAY_LABEL_CAPACITY];
    if (picture_name[0])
        stbsp_snprintf(text, sizeof(text), "%i x %i  %s", picture.width, picture.height, picture_name);
    else
        stbsp_snprintf(text, sizeof(text), "%i x %i", picture.width, picture.height);
    show_label(text, now_us, OVERLAY_INFO_LABEL_US);
}

// --------------------------------------------------------------- window

static void set_opacity(uint8_t percent, int64_t now_us)
{
    view_toggles.opacity = percent;
    os_set_window_opacity(main_window, percent);
    char text[32];
    stbsp_snprintf(text, sizeof(text), "Opacity %i %%", percent);
    show_label(text, now_us, OVERLAY_OPACITY_LABEL_US);
}

void overlay_wheel(float notches, int64_t now_us)
{
    set_opacity(overlay_step_opacity(view_toggles.opacity, notches), now_us);
}

static void end_click_through(int64_t now_us)
{
    if (!view_toggles.click_through)
        return;
    os_unregister_hotkey(main_window, OVERLAY_HOTKEY_ID);
    view_toggles.click_through = 0;
    os_set_window_click_through(main_window, 0);
    notice_withdraw(CLICK_THROUGH_WAY_BACK);
    uint8_t opacity = view_toggles.opacity;
    overlay_click_through_ends(&click_through_state, &opacity);
    set_opacity(opacity, now_us);
}

// The window lets the mouse through only with a way back that works from
// any program: without its hotkey it could never be reached again.
static void begin_click_through(int64_t now_us)
{
    bool registered = os_register_hotkey(main_window, OVERLAY_HOTKEY_ID, 'T', HOTKEY_CONTROL | HOTKEY_ALT);
    uint8_t opacity = view_toggles.opacity;
    if (!overlay_click_through_begins(&click_through_state, &opacity, registered)) {
        notice_show(HOTKEY_IN_USE, now_us);
        redraw_requested = 1;
        return;
    }
    view_toggles.click_through = 1;
    set_opacity(opacity, now_us);
    os_set_window_click_through(main_window, 1);
    // Once the keys go to the window below, only this way back is left.
    notice_show(CLICK_THROUGH_WAY_BACK, now_us);
    // Whatever was held goes with the mouse: no drag may go on unseen.
    active_button = CHROME_NO_BUTTON;
}

void overlay_on_hotkey(uint8_t id, int64_t now_us)
{
    if (id == OVERLAY_HOTKEY_ID)
        end_click_through(now_us);
}

// ------------------------------------------------------- turn, copy out

// Turns and copies wait here while the worker is busy: the quarter turns
// still to make, as seen (clockwise positive), and whether a copy was asked
// for. Turns go first, so a copy shows every turn asked for before it.
static int32_t turns_waiting;
static bool copy_waiting;
static int8_t running_turn; // the turn the worker makes, as seen: 1, -1, or 0

static void start_next_job(int64_t now_us)
{
    if (overlay_worker_busy())
        return;
    if (!picture.data) {
        // Nothing left to turn or copy: what waited goes, or the loop
        // would keep its pace for it.
        turns_waiting = 0;
        copy_waiting = false;
        return;
    }
    OverlayJob job = {};
    job.serial = picture_serial;
    if (turns_waiting != 0) {
        running_turn = turns_waiting > 0 ? 1 : -1;
        turns_waiting -= running_turn;
        // The mirrors apply after the pixels: under exactly one of them, a
        // turn of the pixels shows the other way round.
        bool mirrored = (flip_horizontal != 0) != (flip_vertical != 0);
        job.kind = OVERLAY_JOB_TURN;
        job.clockwise = (running_turn > 0) != mirrored;
    } else if (copy_waiting) {
        copy_waiting = false;
        job.kind = OVERLAY_JOB_COPY;
        job.flip_horizontal = flip_horizontal;
        job.flip_vertical = flip_vertical;
        job.grey = view_toggles.grey;
    } else {
        return;
    }
    if (!overlay_worker_submit(job)) {
        turns_waiting = 0;
        running_turn = 0;
        notice_show(job.kind == OVERLAY_JOB_COPY ? COPY_FAILED : NO_MEMORY, now_us);
    }
}

// What the worker finished: a turn replaces the picture, keeping the view.
static bool take_result(int64_t now_us)
{
    OverlayResult r;
    if (!overlay_worker_collect(&r))
        return false;
    if (r.job.kind == OVERLAY_JOB_TURN) {
        if (r.turned.data && picture_serial == r.job.serial)
            view_install_turned(r.turned, running_turn > 0);
        else
            image_free(r.turned.data);
        running_turn = 0;
    }
    // A picture that changed meanwhile makes the job moot, not failed.
    bool moot = r.job.serial != picture_serial && r.job.kind == OVERLAY_JOB_TURN;
    if (r.failed && !moot)
        notice_show(r.job.kind == OVERLAY_JOB_COPY ? COPY_FAILED : NO_MEMORY, now_us);
    return true;
}

static void turn(bool clockwise, int64_t now_us)
{
    if (!picture.data)
        return;
    turns_waiting += clockwise ? 1 : -1;
    start_next_job(now_us);
}

static void copy_out(int64_t now_us)
{
    if (!picture.data)
        return;
    copy_waiting = true;
    start_next_job(now_us);
}

bool overlay_working(void)
{
    return overlay_worker_busy() || turns_waiting != 0 || copy_waiting;
}

// ------------------------------------------------------------- the view

static ViewAnchor view_centre(void)
{
    double z = zoom, vx = view_width / 2.0, vy = view_height / 2.0;
    return ViewAnchor{vx, vy, pan.x + vx / z, pan.y + vy / z};
}

static void zoom_about_centre(double z)
{
    if (picture.data)
        view_zoom_about(z, view_centre());
}

// A tenth of the view, or with Shift the whole of it, in picture pixels.
static void pan_by(int32_t dx, int32_t dy, bool whole_view)
{
    if (!picture.data)
        return;
    double z = zoom, part = whole_view ? 1.0 : 0.1;
    view_pan_to({(float)(pan.x + dx * part * view_width / z), (float)(pan.y + dy * part * view_height / z)});
}

// ------------------------------------------------------------------ keys

static bool is_digit(uint16_t key, int32_t *value)
{
    if (key >= KEY_0 && key <= KEY_9)
        *value = key - KEY_0;
    else if (key >= KEY_NUMPAD_0 && key <= KEY_NUMPAD_9)
        *value = key - KEY_NUMPAD_0;
    else
        return false;
    return true;
}

static bool on_control_key(uint16_t key, int64_t now_us)
{
    int32_t digit;
    if (key == 'C')
        copy_out(now_us);
    else if (is_digit(key, &digit) && digit == 0)
        zoom_about_centre(1.0);
    else
        return false;
    return true;
}

bool overlay_key_repeats(uint16_t key)
{
    return key == KEY_PLUS || key == KEY_ADD || key == KEY_MINUS || key == KEY_SUBTRACT ||
           (key >= KEY_LEFT && key <= KEY_DOWN);
}

bool overlay_on_key(uint16_t key, bool control, bool shift, int64_t now_us)
{
    if (control)
        return on_control_key(key, now_us);
    int32_t digit;
    if (is_digit(key, &digit))
        set_opacity(digit == 0 ? 100 : (uint8_t)(digit * 10), now_us);
    else if (key == 'T')
        view_toggles.click_through ? end_click_through(now_us) : begin_click_through(now_us);
    else if (key == KEY_ESCAPE && view_toggles.click_through)
        end_click_through(now_us);
    else if (key == 'L')
        view_toggles.locked = !view_toggles.locked;
    else if (key == 'G')
        view_toggles.grey = !view_toggles.grey;
    else if (key == 'R')
        turn(!shift, now_us);
    else if (key == 'I')
        show_info(now_us);
    else if (key == KEY_PLUS || key == KEY_ADD)
        zoom_about_centre(chrome_wheel_zoom(zoom, 1));
    else if (key == KEY_MINUS || key == KEY_SUBTRACT)
        zoom_about_centre(chrome_wheel_zoom(zoom, -1));
    else if (key >= KEY_LEFT && key <= KEY_DOWN)
        pan_by(key == KEY_LEFT ? -1 : key == KEY_RIGHT ? 1 : 0, key == KEY_UP ? -1 : key == KEY_DOWN ? 1 : 0, shift);
    else
        return false;
    redraw_requested = 1;
    return true;
}

bool overlay_turn(int64_t now_us)
{
    bool changed = false;
    if (label[0] && now_us >= label_until_us) {
        label[0] = 0;
        changed = true;
    }
    if (take_result(now_us)) {
        start_next_job(now_us);
        changed = true;
    }
    return changed;
}

void overlay_reset(void)
{
    turns_waiting = 0;
    copy_waiting = false;
    OverlayResult r;
    while (overlay_worker_busy()) {
        if (overlay_worker_collect(&r))
            image_free(r.turned.data);
        else
            os_sleep_microseconds(1000);
    }
    running_turn = 0;
    end_click_through(0);
    if (view_toggles.opacity != 100)
        os_set_window_opacity(main_window, 100);
    view_toggles = ViewToggles{100, 0, 0, 0};
    label[0] = 0;
    picture_name[0] = 0;
}
