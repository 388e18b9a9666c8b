// The picture and the whole frame, drawn into 1920 x 1080 and 3840 x 2160
// back buffers, each next to memcpy of the back buffer's bytes in the same
// run: medians in milliseconds. The picture is opaque (or translucent, where
// the row says so) and larger than the view, so every view pixel is drawn,
// over the opaque background a frame lays first (one row draws onto a
// translucent back buffer instead).
// Where a path is also drawn in grey, colour and grey take turns run by run,
// and the grey row stands next to the colour one. Frames draw over the
// frame's helpers; with --one-thread the frame and the worker draw alone, so
// the single core's speed stays in sight. Last, the whole frame while the
// resampling worker resamples on every core, next to the same frame with the
// worker idle.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/bench_viewer.h"
#include "platform/os_services.h"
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
static const double BUSY_TARGET = 1.5; // times the frame with the worker idle

// Targets on one thread, where the single core is all there is.
static bool one_thread;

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

// The back buffer's copy, which every row is held against.
static uint32_t *anchor_to;
static const uint32_t *anchor_from;
static size_t anchor_bytes;

// Measured beside each row rather than once for all of them: one anchor
// catches whatever the machine was doing at that moment, and its noise
// then moves every ratio of the size together.
static double anchor_ms(void)
{
    return median_ms(RUNS, [] { memcpy(anchor_to, anchor_from, anchor_bytes); });
}

// A target of 0: a row shown for its cost alone.
static void report(const char *what, double ms, double target)
{
    double memcpy_ms = anchor_ms();
    char verdict[48] = "";
    if (target > 0)
        snprintf(verdict, sizeof(verdict), "  (target %3.1f x)  %s", target, ms / memcpy_ms <= target ? "ok" : "OVER");
    printf("  %-36s %8.3f ms  %6.2f x memcpy%s  (memcpy %.3f ms)\n", what, ms, ms / memcpy_ms, verdict, memcpy_ms);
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

// The picture as it is set up, in colour and in grey by turns, so that both
// meet the same load; the colour row, then the grey row beside it.
static void report_colour_and_grey(const char *what, double target)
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
    report(what, colour_ms, target);
    double memcpy_ms = anchor_ms();
    char grey_what[64];
    snprintf(grey_what, sizeof(grey_what), "%s in grey", what);
    printf("  %-36s %8.3f ms  %6.2f x colour %.3f ms  (target %3.1f x)  %s  (%.2f x memcpy)\n", grey_what, grey_ms,
           grey_ms / colour_ms, colour_ms, GREY_TARGET, grey_ms / colour_ms <= GREY_TARGET ? "ok" : "OVER",
           grey_ms / memcpy_ms);
}

static void measure_case(const Case &c)
{
    if (!c.grey_too) {
        report(c.what, time_picture(c.zoom, c.flip_h, c.flip_v), c.target);
        return;
    }
    zoom = c.zoom;
    flip_horizontal = c.flip_h;
    flip_vertical = c.flip_v;
    view_center();
    report_colour_and_grey(c.what, c.target);
}

// Zoom 1 translucent onto a back buffer that is itself translucent, the
// blend's general case: the canvas is put back before each run, untimed.
// No frame takes this path (the background is laid under a translucent
// picture first), so the row has no target.
static void report_onto_translucent(int32_t w, int32_t h)
{
    static std::vector<uint32_t> canvas;
    canvas.resize((size_t)w * h);
    for (size_t i = 0; i < canvas.size(); i++)
        canvas[i] = (uint32_t)(1 + i * 2654435761u % 254) << 24 | (uint32_t)(i * 40503u & 0xFFFFFF);
    zoom = 1.0;
    flip_horizontal = flip_vertical = false;
    view_center();
    std::vector<double> times;
    for (int run = 0; run < RUNS; run++) {
        memcpy(main_window->image.data, canvas.data(), canvas.size() * 4);
        times.push_back(median_ms(1, [] { draw_picture(); }));
    }
    report("zoom 1 translucent, onto a translucent canvas", median_of(times), 0);
    memcpy(main_window->image.data, anchor_from, anchor_bytes);
}

// The worker's loop without its wait: resamples the picture at zoom 1, a
// copy as large as the picture, over and over on all of its threads.
static std::atomic<int32_t> resampling_stop, resampling_runs;

static uint32_t resample_for_ever(void *thread_record)
{
    (void)thread_record;
    while (!resampling_stop) {
        resample_pending = 1;
        resample_serve();
        resampling_runs++;
    }
    resampling_runs = -1;
    return 0;
}

// The whole frame at zoom 1 while the worker resamples, against `idle_ms`,
// the same frame with the worker idle. Frames and resamples both start and
// end inside the timed stretch, so every frame meets a running resample.
static void report_while_resampling(double idle_ms, double memcpy_ms)
{
    resampling_stop = 0;
    resampling_runs = 0;
    static Thread *worker;
    worker = os_create_thread(resample_for_ever, 0);
    if (!worker)
        return;
    while (resampling_runs < 1)
        os_sleep_milliseconds(1);
    double busy = median_ms(RUNS * 3, [] { compose_frame(0); });
    int32_t runs = resampling_runs;
    resampling_stop = 1;
    while (resampling_runs >= 0)
        os_sleep_milliseconds(1);
    printf("  %-36s %8.3f ms  %6.2f x idle %.3f ms  (target %3.1f x)  %s  (%.2f x memcpy, %d resamples)\n",
           "whole frame, worker resampling on every core", busy, busy / idle_ms, idle_ms, BUSY_TARGET,
           busy / idle_ms <= BUSY_TARGET ? "ok" : "OVER", busy / memcpy_ms, runs);
}

static void measure(int32_t w, int32_t h)
{
    bench_open_window(w, h, Rect{0, 0, w, h});
    // Twice the view each way, so that a reduction to 0.5 still fills it.
    view_install_picture(random_picture(w * 2, h * 2, 0, 0xFF000000u));
    // The anchor's copy leaves the back buffer as a frame has it when the
    // picture is drawn, filled with the opaque background, so every row
    // blends over an opaque canvas as the viewer does.
    std::vector<uint32_t> copy((size_t)w * h, FRAME_BACKGROUND);
    size_t bytes = copy.size() * 4;
    anchor_to = main_window->image.data;
    anchor_from = copy.data();
    anchor_bytes = bytes;
    double copy_ms = anchor_ms();
    printf("back buffer %d x %d, picture %d x %d, %s, %d runs each; memcpy %.3f ms\n", w, h, w * 2, h * 2,
           one_thread ? "one thread" : "frame helpers", RUNS, copy_ms);

    // Every frame path within twice the copy; the opaque copy within 1.1.
    const Case cases[] = {
        {"zoom 1", 1.0, false, false, one_thread ? 1.2 : 1.1, true},
        {"zoom 1 mirrored left-right", 1.0, true, false, one_thread ? 3.0 : 2.0, true},
        {"zoom 1 mirrored top-bottom", 1.0, false, true, one_thread ? 3.0 : 2.0, false},
        {"zoom 1 mirrored both ways", 1.0, true, true, one_thread ? 3.0 : 2.0, false},
        {"zoom 2", 2.0, false, false, one_thread ? 3.0 : 2.0, true},
        {"zoom 3.7", 3.7, false, false, one_thread ? 3.0 : 2.0, false},
        {"zoom 3.7 mirrored both ways", 3.7, true, true, one_thread ? 3.0 : 2.0, false},
    };
    for (const Case &c : cases)
        measure_case(c);
    double path = one_thread ? 3.0 : 2.0, blended = one_thread ? 5.0 : 2.0;

    resample_pending = 1;
    measure_case({"zoom 0.5 sampled directly", 0.5, false, false, path, true});
    zoom = 0.5;
    resample_pending = 1;
    resample_serve();
    measure_case({"zoom 0.5 from the smooth copy", 0.5, false, false, one_thread ? 1.2 : 1.1, true});

    view_install_picture(random_picture(w * 2, h * 2, 0xFF000000u, 0x01000000u));
    const Case translucent[] = {
        {"zoom 1 translucent", 1.0, false, false, blended, true},
        {"zoom 1 translucent, mirrored left-right", 1.0, true, false, blended, true},
        {"zoom 1 translucent, mirrored top-bottom", 1.0, false, true, blended, false},
        {"zoom 2 translucent", 2.0, false, false, blended, true},
    };
    for (const Case &c : translucent)
        measure_case(c);
    report_onto_translucent(w, h);
    resample_pending = 1;
    measure_case({"zoom 0.5 translucent, sampled directly", 0.5, false, false, blended, true});
    zoom = 0.5;
    resample_pending = 1;
    resample_serve();
    measure_case({"zoom 0.5 translucent, from the smooth copy", 0.5, false, false, blended, true});

    view_install_picture(random_picture(w * 2, h * 2, 0, 0xFF000000u));
    zoom = 1.0;
    view_center();
    pointer_inside = 1;
    report("whole frame, chrome shown, drag bar hot", median_ms(RUNS, [] { compose_frame(BUTTON_MOVE); }),
           one_thread ? 1.5 : 1.2);
    pointer_inside = 0;
    double idle = median_ms(RUNS, [] { compose_frame(0); });
    report("whole frame, pointer away", idle, one_thread ? 1.5 : 1.1);
    report_while_resampling(idle, copy_ms);

    view_install_picture(Image{});
    image_free(main_window->image.data);
    main_window->image = Image{};
}

int main(int argc, char **argv)
{
    one_thread = argc > 1 && strcmp(argv[1], "--one-thread") == 0;
    // The native build has no start-up to fill this in; the frame and the
    // worker take their helpers from it as the program would.
    cpu_cores = one_thread ? 1 : os_processor_count();
    bench_start_viewer();
    measure(1920, 1080);
    measure(3840, 2160);
    return 0;
}
