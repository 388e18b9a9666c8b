// Which monitor a rectangle is on, by the rule the system's MonitorFromRect
// follows, over the program's own monitor table so that both builds agree.
#include "platform/os_window.h"

// The span two intervals share; 0 when they do not meet.
static int64_t shared_span(int64_t a_at, int64_t a_size, int64_t b_at, int64_t b_size)
{
    int64_t start = a_at > b_at ? a_at : b_at;
    int64_t a_end = a_at + a_size, b_end = b_at + b_size;
    int64_t end = a_end < b_end ? a_end : b_end;
    return end > start ? end - start : 0;
}

// How far apart two intervals lie; 0 when they meet or touch.
static double gap(int64_t a_at, int64_t a_size, int64_t b_at, int64_t b_size)
{
    if (a_at + a_size <= b_at)
        return (double)(b_at - (a_at + a_size));
    if (b_at + b_size <= a_at)
        return (double)(a_at - (b_at + b_size));
    return 0.0;
}

static int64_t at_least_zero(int32_t v)
{
    return v > 0 ? v : 0;
}

const Monitor *os_monitor_for_rect(const Monitor *table, int32_t count, Rect r)
{
    const Monitor *widest = nullptr, *nearest = nullptr;
    int64_t widest_area = 0;
    double nearest_distance = 0.0;
    const int64_t w = at_least_zero(r.width), h = at_least_zero(r.height);
    for (int32_t i = 0; i < count; i++) {
        const Rect &b = table[i].bounds;
        const int64_t bw = at_least_zero(b.width), bh = at_least_zero(b.height);
        int64_t area = shared_span(r.x, w, b.x, bw) * shared_span(r.y, h, b.y, bh);
        if (area > widest_area) {
            widest_area = area;
            widest = &table[i];
        }
        // In doubles: the square of a gap across the whole 32-bit range overflows 64 bits.
        double dx = gap(r.x, w, b.x, bw), dy = gap(r.y, h, b.y, bh);
        double distance = dx * dx + dy * dy;
        if (!nearest || distance < nearest_distance) {
            nearest_distance = distance;
            nearest = &table[i];
        }
    }
    return widest ? widest : nearest;
}
