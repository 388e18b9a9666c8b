// The chrome's per-frame step: which button the pointer is on, what a press
// does, and how drags move, resize, pan and zoom.
#include "viewer/chrome_interaction.h"
#include "viewer/chrome_interaction_internal.h"

#include "input/input_table.h"
#include "render/scaled_image.h"
#include "viewer/chrome_buttons.h"
#include "viewer/compose_frame.h"
#include "viewer/intake_internal.h"
#include "viewer/main_loop.h"
#include "viewer/overlay.h"
#include "viewer/resample_worker.h"

int32_t active_button = CHROME_NO_BUTTON;
uint8_t collapsed;
int32_t saved_width, saved_height;
Rect drag_start_rect;
double zoom_start = 1.0;
Float2 pan_start;
Float2 zoom_anchor_view;
Float2 zoom_anchor_picture;

const double zoom_levels[ZOOM_LEVEL_COUNT] = {
    0.01, 0.025, 0.035, 0.05, 0.075, 0.1, 0.125, 0.15, 0.2, 0.25, 0.35,
    0.5,  0.75,  1.0,   1.5,  2.0,   3.0, 4.0,   6.0,  8.0, 12.0,
};

// Above the last level the wheel multiplies instead: in by 1.25, out by 0.75.
static const double WHEEL_STEP_IN = 1.25;
static const double WHEEL_STEP_OUT = 0.75;

// ------------------------------------------------------------------- zooms

// The wheel's next zoom along the levels, held to the drag zoom's range so
// that no number of notches loses the picture or overflows its copy.
static double hold_to_drag_range(double z)
{
    if (z < zoom_levels[0])
        return zoom_levels[0];
    return z > CHROME_ZOOM_DRAG_CEILING ? CHROME_ZOOM_DRAG_CEILING : z;
}

double chrome_wheel_zoom(double z, float notches)
{
    const double lowest = zoom_levels[0], highest = zoom_levels[ZOOM_LEVEL_COUNT - 1];
    if (notches > 0) {
        if (z < lowest)
            return z * WHEEL_STEP_IN < lowest ? z * WHEEL_STEP_IN : lowest;
        // The level after z; the last level itself is never stepped onto.
        for (int32_t i = 0; i < ZOOM_LEVEL_COUNT - 1; i++)
            if (zoom_levels[i] > z)
                return zoom_levels[i];
        return hold_to_drag_range(z * WHEEL_STEP_IN);
    }
    if (notches < 0) {
        if (z > highest)
            return z * WHEEL_STEP_OUT > highest ? z * WHEEL_STEP_OUT : highest;
        for (int32_t i = ZOOM_LEVEL_COUNT - 1; i >= 0; i--)
            if (zoom_levels[i] < z)
                return zoom_levels[i];
        return hold_to_drag_range(z * WHEEL_STEP_OUT);
    }
    return z;
}

double chrome_drag_zoom(double start, float dy)
{
    // Up 100 pixels doubles the zoom, down 100 halves it.
    float f = dy > 0 ? -dy / 200.0f : -dy / 100.0f;
    double z = start + f * start;
    if (!(z >= CHROME_ZOOM_DRAG_FLOOR))
        return 0.01;
    return z > CHROME_ZOOM_DRAG_CEILING ? CHROME_ZOOM_DRAG_CEILING : z;
}

// A 96-dpi size of the chrome in screen pixels.
static int32_t scaled(int32_t pixels)
{
    return pixels * chrome_scale;
}

// ------------------------------------------------------------- hit testing

static int32_t hit_test(float px, float py)
{
    for (int32_t i = 0; i < buttons.count; i++) {
        const Button &b = *chrome_button(i);
        if (collapsed && !(b.flags & BUTTON_IN_STRIP))
            continue;
        // Locked, what moves or sizes the window is not there: the pointer
        // keeps the arrow and a press pans. A collapsed strip may still
        // expand, or the picture would be out of reach until the lock ends.
        bool expands = collapsed && b.kind == BUTTON_COLLAPSE;
        if (view_toggles.locked && (b.flags & BUTTON_HELD_BY_LOCK) && !expands)
            continue;
        const FloatRect &r = b.rect;
        // Strict on all four sides: a point on the seam of two buttons hits neither.
        if (r.x < px && px < r.x + r.width && r.y < py && py < r.y + r.height)
            return i;
    }
    return CHROME_NO_BUTTON;
}

// The button this frame acts on: the held one, or the one under the point.
// A press whose release came in the same frame acts but is not held: held,
// the button would drag the window after a pointer with no button down.
static int32_t choose_button(const InputEntry &left, const InputEntry &pointer)
{
    if (left.released)
        active_button = CHROME_NO_BUTTON;
    else if (active_button != CHROME_NO_BUTTON)
        return active_button;
    const InputPoint &p = left.pressed ? left.position : pointer.position;
    const Rect &client = main_window->client_rect;
    int32_t hit = hit_test(p.x - (float)client.x, p.y - (float)client.y);
    if (left.pressed && left.value != 0.0f)
        active_button = hit;
    return hit;
}

// ------------------------------------------------------------ press actions

bool chrome_toggle_collapse(void)
{
    const Rect client = main_window->client_rect;
    if (collapsed) {
        collapsed = 0;
        os_set_client_rect(main_window, client.x, client.y, saved_width, saved_height);
    } else {
        saved_width = client.width;
        saved_height = client.height;
        collapsed = 1;
        os_set_client_rect(main_window, client.x, client.y, client.width, scaled(CHROME_STRIP_HEIGHT));
    }
    return true;
}

// A pixel count or position worked out from a zoom: a value within a
// thousandth of a whole number counts as that number, so that the last bit
// of a float never decides a pixel; any other value truncates.
static int32_t whole_pixels(double v)
{
    double nearest = v < 0 ? -(double)(int64_t)(0.5 - v) : (double)(int64_t)(v + 0.5);
    if (v - nearest < 0.001 && nearest - v < 0.001)
        v = nearest;
    return truncate_to_int32(v);
}

// One axis of fit window: the client's position and size that hold the
// picture's span `shown` (screen pixels at the zoom) starting at `start`,
// within the work area's span from `area_at` of `area_size`. A picture
// smaller than the smallest window is centred in it, `margin` pixels in
// from the view's edge; otherwise, and without a picture, the margin is 0.
static void fit_axis(double start, double shown, int32_t minimum, int32_t area_at, int32_t area_size,
                     int32_t *at, int32_t *size, double *margin)
{
    int32_t s = whole_pixels(shown + 2 * view_inset());
    *margin = 0.0;
    if (s < minimum && picture.data)
        *margin = (minimum - 2 * view_inset() - shown) / 2;
    s = s > minimum ? s : minimum;
    int32_t a = whole_pixels(start - *margin);
    if ((int64_t)a + s > (int64_t)area_at + area_size)
        a = area_at + area_size - s;
    *size = s < area_size ? s : area_size;
    *at = a < area_at ? area_at : a;
}

// The window takes the picture's size at the zoom, keeping the picture
// where it is on the screen, within the work area of the monitor it is on.
bool chrome_fit_window(void)
{
    const Rect client = main_window->client_rect, area = main_work_area(main_window->window_rect);
    double z = zoom;
    Rect r;
    double margin_x, margin_y;
    fit_axis(client.x - pan.x * z, picture.width * z, scaled(CHROME_MIN_WIDTH), area.x, area.width, &r.x,
             &r.width, &margin_x);
    fit_axis(client.y - pan.y * z, picture.height * z, scaled(CHROME_MIN_HEIGHT), area.y, area.height, &r.y,
             &r.height, &margin_y);
    view_pan_to({(float)(-margin_x / z), (float)(-margin_y / z)});
    os_set_client_rect(main_window, r.x, r.y, r.width, r.height);
    return true;
}

// Alternates between showing the whole picture and filling the view.
bool chrome_fit_picture(void)
{
    if (!picture.data || picture.width <= 0 || picture.height <= 0)
        return true;
    double z = zoom;
    float fx = (float)((view_width / z) / picture.width), fy = (float)((view_height / z) / picture.height);
    float rx = (float)view_width / (float)picture.width, ry = (float)view_height / (float)picture.height;
    if (fx > 1.0001f && fy > 1.0001f)
        view_fit(1);
    else if (fx < 0.999f || fy < 0.999f)
        view_set_zoom(rx < ry ? rx : ry);
    else
        view_set_zoom(rx > ry ? rx : ry);
    view_center();
    return true;
}

// A mirror's frame is not drawn; the next one is asked for, or a click whose
// press and release arrive together would show nothing until the pointer
// moves again.
static bool flip(bool horizontal)
{
    redraw_requested = 1;
    view_flip(horizontal);
    return false;
}

bool chrome_flip_horizontal(void)
{
    return flip(true);
}

bool chrome_flip_vertical(void)
{
    return flip(false);
}

bool chrome_close(void)
{
    os_destroy_window(main_window);
    return false;
}

bool chrome_minimize(void)
{
    os_minimize_window(main_window);
    return true;
}

bool chrome_start_drag(void)
{
    drag_start_rect = main_window->client_rect;
    zoom_start = zoom;
    return true;
}

// ------------------------------------------------------------------- drags

// A position snaps to an edge of the work area's span (from `area_at`, of
// `area_size`) within CHROME_SNAP_DISTANCE pixels at 96 dpi.
static int32_t snap(int32_t at, int32_t size, int32_t area_at, int32_t area_size)
{
    const int64_t distance = scaled(CHROME_SNAP_DISTANCE);
    int64_t near = (int64_t)at - area_at;
    if (-distance <= near && near <= distance)
        at = area_at;
    int64_t far = (int64_t)at + size, area_end = (int64_t)area_at + area_size;
    if (area_end - distance <= far && far <= area_end + distance)
        at = (int32_t)(area_end - size);
    return at;
}

// It snaps within the monitor the window would be on where the pointer
// takes it, so that it crosses from one monitor to the next.
static void move_window(InputPoint d)
{
    const Rect &s = drag_start_rect;
    int32_t x = truncate_to_int32((float)s.x + d.x), y = truncate_to_int32((float)s.y + d.y);
    const Rect area = main_work_area(Rect{x, y, s.width, s.height});
    os_move_client(main_window, snap(x, s.width, area.x, area.width), snap(y, s.height, area.y, area.height));
}

static int32_t larger(int32_t a, int32_t b)
{
    return a > b ? a : b;
}

// A left or top edge moved by d from where it started: the size stops at
// the minimum with the opposite edge where it was.
static void move_near_edge(int32_t start, int32_t size, float d, int32_t minimum, int32_t *at, int32_t *length)
{
    *at = truncate_to_int32((float)start + d);
    *length = truncate_to_int32((float)size - d);
    if (*length < minimum) {
        *at = *at + *length - minimum;
        *length = minimum;
    }
}

// Moves the edges the zone holds.
static void resize_window(uint8_t kind, InputPoint d)
{
    const Rect &s = drag_start_rect;
    Rect r = main_window->client_rect;
    const int32_t min_width = scaled(CHROME_MIN_WIDTH), min_height = scaled(CHROME_MIN_HEIGHT);
    const ButtonKind *zone = chrome_button_kind(kind);
    uint8_t moves = zone ? zone->moves : 0;
    bool left = moves & BUTTON_MOVES_LEFT, right = moves & BUTTON_MOVES_RIGHT;
    bool top = moves & BUTTON_MOVES_TOP, bottom = moves & BUTTON_MOVES_BOTTOM;
    if (left)
        move_near_edge(s.x, s.width, d.x, min_width, &r.x, &r.width);
    if (right)
        r.width = larger(min_width, truncate_to_int32((float)s.width + d.x));
    if (top)
        move_near_edge(s.y, s.height, d.y, min_height, &r.y, &r.height);
    if (bottom)
        r.height = larger(min_height, truncate_to_int32((float)s.height + d.y));
    if (input_table[INPUT_KEY_SHIFT].value != 0) {
        // Shift keeps the start's aspect; the edge opposite the moving one stays.
        if (top || bottom) {
            float aspect = (float)s.width / (float)s.height;
            r.width = truncate_to_int32((float)r.height * aspect);
            if (left)
                r.x = s.x + s.width - r.width;
            if (top)
                r.y = s.y + s.height - r.height;
        }
        r.width = larger(r.width, min_width);
        r.height = larger(r.height, min_height);
    }
    // Control scales the picture with the window's width.
    int32_t inset = view_inset();
    if (input_table[INPUT_KEY_CONTROL].value != 0)
        view_set_zoom(zoom_start * (double)((float)(r.width - 2 * inset) / (float)(s.width - 2 * inset)));
    else
        view_set_zoom(zoom_start);
    os_set_client_rect(main_window, r.x, r.y, r.width, r.height);
}

static void pan_picture(InputPoint d)
{
    double z = zoom;
    view_pan_to({(float)(pan_start.x - d.x / z), (float)(pan_start.y - d.y / z)});
}

// The picture point under the press stays under it while the zoom follows
// the pointer's height.
static void zoom_drag(float dy)
{
    view_zoom_about(chrome_drag_zoom(zoom_start, dy),
                    {zoom_anchor_view.x, zoom_anchor_view.y, zoom_anchor_picture.x, zoom_anchor_picture.y});
}

static void start_zoom_drag(const InputEntry &middle, const InputEntry &right)
{
    const Rect &client = main_window->client_rect;
    const InputPoint &at = middle.value != 0 ? middle.position : right.position;
    zoom_start = zoom;
    zoom_anchor_view = {at.x - (float)(client.x + view_inset()), at.y - (float)(client.y + view_inset())};
    double z = zoom;
    zoom_anchor_picture = {(float)(zoom_anchor_view.x / z + pan.x), (float)(zoom_anchor_view.y / z + pan.y)};
}

static void wheel_zoom(float notches, const InputEntry &pointer)
{
    const Rect &client = main_window->client_rect;
    double vx = pointer.position.x - (float)(client.x + view_inset());
    double vy = pointer.position.y - (float)(client.y + view_inset());
    double z = zoom;
    // The picture point under the pointer stays under it.
    view_zoom_about(chrome_wheel_zoom(z, notches), {vx, vy, pan.x + vx / z, pan.y + vy / z});
}

// ---------------------------------------------------------- a dpi change

// The window's size for the new scale: the strip's height while collapsed
// (and the size to expand to rescaled with it), else at least the minimum.
static void size_for_scale(int32_t previous_scale)
{
    const Rect client = main_window->client_rect;
    int32_t w = client.width, h = client.height;
    if (collapsed) {
        saved_width = (int32_t)((int64_t)saved_width * chrome_scale / previous_scale);
        saved_height = (int32_t)((int64_t)saved_height * chrome_scale / previous_scale);
        h = scaled(CHROME_STRIP_HEIGHT);
    } else {
        w = larger(w, scaled(CHROME_MIN_WIDTH));
        h = larger(h, scaled(CHROME_MIN_HEIGHT));
    }
    if (w != client.width || h != client.height)
        os_set_client_rect(main_window, client.x, client.y, w, h);
}

void chrome_follow_dpi(int32_t dpi, int32_t previous_width, int32_t previous_height)
{
    // The picture point at the centre of the view as it was.
    double z = zoom;
    double centre_x = (previous_width - 2.0 * view_inset()) / 2, centre_y = (previous_height - 2.0 * view_inset()) / 2;
    ViewAnchor anchor = {0, 0, pan.x + centre_x / z, pan.y + centre_y / z};
    int32_t previous_scale = chrome_scale;
    chrome_scale = view_scale_for_dpi(dpi);
    view_set_size(main_window->client_rect.width, main_window->client_rect.height);
    chrome_layout();
    size_for_scale(previous_scale);
    if (!picture.data)
        return;
    anchor.view_x = view_width / 2.0;
    anchor.view_y = view_height / 2.0;
    view_zoom_about(z, anchor);
}

// ------------------------------------------------------------------ a frame

static void follow_pointer(uint8_t active_kind, const InputEntry &left, const InputEntry &pointer)
{
    const InputEntry &middle = input_table[INPUT_MOUSE_MIDDLE], &right = input_table[INPUT_MOUSE_RIGHT];
    InputPoint d = {pointer.position.x - left.position.x, pointer.position.y - left.position.y};
    if (active_kind == BUTTON_MOVE)
        move_window(d);
    else if (chrome_is_resize_zone(active_kind))
        resize_window(active_kind, d);
    else if (active_kind == 0 && !left.released && left.value != 0 && picture.data)
        pan_picture(d);
    if (middle.value != 0)
        zoom_drag(pointer.position.y - middle.position.y);
    else if (right.value != 0)
        zoom_drag(pointer.position.y - right.position.y);
}

int32_t chrome_update(void)
{
    if (!input_table) {
        compose_frame(0);
        return 1;
    }
    const InputEntry &left = input_table[INPUT_MOUSE_LEFT], &pointer = input_table[INPUT_MOUSE_MOVE];
    const InputEntry &middle = input_table[INPUT_MOUSE_MIDDLE], &right = input_table[INPUT_MOUSE_RIGHT];
    const InputEntry &wheel = input_table[INPUT_MOUSE_WHEEL];
    int32_t index = choose_button(left, pointer);
    uint8_t kind = 0;
    if (index == CHROME_NO_BUTTON) {
        os_set_cursor(CURSOR_ARROW);
        if (left.pressed)
            pan_start = pan;
    } else {
        kind = chrome_button(index)->kind;
        const ButtonKind *row = chrome_button_kind(kind);
        os_set_cursor(row ? row->cursor : (uint8_t)CURSOR_HAND);
        if (left.pressed && row && !row->press())
            return 1;
    }
    if (middle.pressed || right.pressed)
        start_zoom_drag(middle, right);
    if (pointer.pressed) {
        uint8_t active_kind = active_button == CHROME_NO_BUTTON ? 0 : chrome_button(active_button)->kind;
        follow_pointer(active_kind, left, pointer);
    }
    if (wheel.pressed && middle.value == 0) {
        if (input_table[INPUT_KEY_CONTROL].value != 0)
            overlay_wheel(wheel.position.y, intake_clock_us());
        else
            wheel_zoom(wheel.position.y, pointer);
    }
    compose_frame(kind);
    return 1;
}
