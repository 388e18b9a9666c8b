// The main loop's state and its per-turn decisions, kept apart from the
// loop itself so they need no window to run.
#include "viewer/main_loop.h"
#include "viewer/main_loop_internal.h"

Window *main_window;
Rect main_monitor_area;
int32_t frame_time_us;
uint8_t pointer_inside;

int32_t main_frame_time_us(int32_t refresh_rate)
{
    return (int32_t)(1000000.0 / (double)(float)refresh_rate);
}

void main_center_position(Rect area, int32_t width, int32_t height, int32_t *x, int32_t *y)
{
    *x = area.x + (area.width / 2 - width / 2);
    *y = area.y + (area.height / 2 - height / 2);
}

Rect main_work_area(Rect window)
{
    const Monitor *on = os_monitor_for_rect(monitors, monitor_count, window);
    return on ? on->inner_bounds : main_monitor_area;
}

uint8_t main_decide_turn(const TurnState &t)
{
    bool pointer_only = t.pointer_moves == t.messages;
    // The pointer counts as inside only once it rests, which is often the
    // turn after its last motion, when no message comes: that turn draws
    // the chrome it brings.
    bool arrived = t.pointer_inside && !t.was_inside;
    bool draw = t.redraw_requested || t.intake_changed || !pointer_only || arrived ||
                (t.messages > 0 && t.button_held) || (t.messages > 0 && t.pointer_inside) ||
                (t.was_inside && !(t.messages == 0 && t.pointer_inside)) || t.button_released;
    if (draw)
        return TURN_DRAW;
    if (t.resample_pending || t.intake_busy)
        return TURN_PACE;
    if (!t.focused)
        return TURN_IDLE;
    return (t.pointer_inside || t.button_held) ? TURN_PACE : TURN_IDLE;
}

