// The viewer as the benchmarks use it: its locks and interface sheet, and a
// headless main window of a given size with its back buffer and buttons.
#pragma once

#include "platform/os_services.h"
#include "render/image.h"
#include "viewer/chrome_buttons.h"
#include "viewer/interface_assets.h"
#include "viewer/main_loop.h"
#include "viewer/resample_worker.h"
#include "viewer/view_state.h"

static void bench_start_viewer(void)
{
    os_create_lock(&resampled_lock);
    os_create_lock(&picture_lock);
    interface_load_assets();
}

static void bench_open_window(int32_t w, int32_t h, Rect work_area)
{
    String title = {5, (char *)"Bench"};
    main_window = os_create_window(w, h, title, WINDOW_BORDERLESS);
    main_window->image = image_alloc(w, h);
    main_monitor_area = work_area;
    view_set_size(w, h);
    chrome_build_buttons();
}
