// The picture and the whole frame, drawn into 1920 x 1080 and 3840 x 2160
// back buffers, each next to memcpy of the back buffer's bytes in the same
// run: medians in milliseconds. The picture is opaque and larger than the
// view, so every view pixel is drawn. Where a path is also drawn in grey,
// colour and grey take turns run by run, and the grey row stands next to
// the colour one.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/bench_viewer.h"
#include "render/font.h"
#include "render/image.h"
#include "viewer/chrome_buttons.h"
#include "viewer/chrome_interaction.h"
#include "viewer/compose_frame.h"
#include "viewer/interface_assets.h"
#include "viewer/main_loop.h"
#include "viewer/picture_drawing.h"
#include "viewer/resample_worker.h"
#include "viewer/resample_worker_internal.h"
#include "viewer/view_state.h"

static const int RUNS = 31;
static const double GREY_TARGET = 1.3; // times the colour path

struct Case {
    const char *what;
    double zoom;
    bool flip_h, flip_v;
    double target; // times memcpy
    bool grey_too;
};

static Image random_picture(int32_t w, int32_t h, uint32_t alpha_mask, uint32_t alpha_or)
{
    Image image = image_alloc(w, h);
    uint32_t state = 2166136261u;
    for (int64_t i = 0; i < (int64_t)w * h; i++) {
        state = state * 1664525u + 1013904223u;
        image.data[i] = (state & alpha_mask) | alpha_or | (state >> 8);
    }
    image_scan_alpha(&image);
    return image;
}

static void report(const char *what, double ms, double memcpy_ms, double target)
{
    printf("  %-36s %8.3f ms  %6.2f x memcpy  (target %3.1f x)  %s\n", what, ms, ms / memcpy_ms, target,
           ms / memcpy_ms <= target ? "ok" : "OVER");
}

// The picture at a zoom, centered on the view, as a frame would draw it.
static double time_picture(double z, bool flip_h, bool flip_v)
{
    zoom = z;
    flip_horizontal = flip_h;
    flip_vertical = flip_v;
    view_center();
    return median_ms(RUNS, [] { draw_picture(); });
}

static double median_of(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The picture as it is set up, in colour and in grey by turns, so that both
// meet the same load; the colour row, then the grey row beside it.
static void report_colour_and_grey(const char *what, double memcpy_ms, double target)
{
    std::vector<double> colour, grey;
    for (int run = 0; run < RUNS; run++) {
        view_toggles.grey = 0;
        colour.push_back(median_ms(1, [] { draw_picture(); }));
        view_toggles.grey = 1;
        grey.push_back(median_ms(1, [] { draw_picture(); }));
    }
    view_toggles.grey = 0;
    double colour_ms = median_of(colour), grey_ms = median_of(grey);
    report(what, colour_ms, memcpy_ms, target);
    char grey_what[64];
    snprintf(grey_what, sizeof(grey_what), "%s in grey", what);
    printf("  %-36s %8.3f ms  %6.2f x colour %.3f ms  (target %3.1f x)  %s  (%.2f x memcpy)\n", grey_what, grey_ms,
           grey_ms / colour_ms, colour_ms, GREY_TARGET, grey_ms / colour_ms <= GREY_TARGET ? "ok" : "OVER",
           grey_ms / memcpy_ms);
}

static void measure_case(const Case &c, double memcpy_ms)
{
    if (!c.grey_too) {
        report(c.what, time_picture(c.zoom, c.flip_h, c.flip_v), memcpy_ms, c.target);
        return;
    }
    zoom = c.zoom;
    flip_horizontal = c.flip_h;
    flip_vertical = c.flip_v;
    view_center();
    report_colour_and_grey(c.what, memcpy_ms, c.target);
}

static void measure(int32_t w, int32_t h)
{
    bench_open_window(w, h, Rect{0, 0, w, h});
    // Twice the view each way, so that a reduction to 0.5 still fills it.
    view_install_picture(random_picture(w * 2, h * 2, 0, 0xFF000000u));
    std::vector<uint32_t> copy((size_t)w * h);
    size_t bytes = copy.size() * 4;
    double copy_ms = median_ms(RUNS, [&] { memcpy(main_window->image.data, copy.data(), bytes); });
    printf("back buffer %d x %d, picture %d x %d, %d runs each; memcpy %.3f ms\n", w, h, w * 2, h * 2, RUNS,
           copy_ms);

    const Case cases[] = {
        {"zoom 1", 1.0, false, false, 1.2, true},
        {"zoom 1 mirrored left-right", 1.0, true, false, 3.0, true},
        {"zoom 1 mirrored top-bottom", 1.0, false, true, 3.0, false},
        {"zoom 1 mirrored both ways", 1.0, true, true, 3.0, false},
        {"zoom 2", 2.0, false, false, 3.0, true},
        {"zoom 3.7", 3.7, false, false, 3.0, false},
        {"zoom 3.7 mirrored both ways", 3.7, true, true, 3.0, false},
    };
    for (const Case &c : cases)
        measure_case(c, copy_ms);

    resample_pending = 1;
    measure_case({"zoom 0.5 sampled directly", 0.5, false, false, 3.0, true}, copy_ms);
    zoom = 0.5;
    resample_pending = 1;
    resample_serve();
    measure_case({"zoom 0.5 from the smooth copy", 0.5, false, false, 1.2, true}, copy_ms);

    view_install_picture(random_picture(w * 2, h * 2, 0xFF000000u, 0x01000000u));
    measure_case({"zoom 1 translucent", 1.0, false, false, 4.0, true}, copy_ms);

    view_install_picture(random_picture(w * 2, h * 2, 0, 0xFF000000u));
    zoom = 1.0;
    view_center();
    pointer_inside = 1;
    report("whole frame, chrome shown, drag bar hot", median_ms(RUNS, [] { compose_frame(BUTTON_MOVE); }), copy_ms,
           1.5);
    pointer_inside = 0;
    report("whole frame, pointer away", median_ms(RUNS, [] { compose_frame(0); }), copy_ms, 1.5);

    view_install_picture(Image{});
    image_free(main_window->image.data);
    main_window->image = Image{};
}

int main(void)
{
    bench_start_viewer();
    measure(1920, 1080);
    measure(3840, 2160);
    return 0;
}
