// One smooth copy by the resampling worker, timed next to reading the
// source bytes once (memcpy) in the same run: medians in milliseconds.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/bench_timing.h"
#include "render/image.h"
#include "viewer/resample_worker.h"
#include "viewer/resample_worker_internal.h"
#include "viewer/view_state.h"

static const int RUNS = 7;


static void measure(int32_t w, int32_t h, double z)
{
    Image source = image_alloc(w, h);
    for (int64_t i = 0; i < (int64_t)w * h; i++)
        source.data[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
    view_width = w;
    view_height = h;
    view_install_picture(source);
    std::vector<uint8_t> copy((size_t)w * h * 4);
    double copy_ms = median_ms(RUNS, [&] { memcpy(copy.data(), picture.data, copy.size()); });
    double resample_ms = median_ms(RUNS, [&] {
        zoom = z;
        resample_pending = 1;
        resample_serve();
    });
    printf("%5d x %-5d at %.2f -> %4d x %-4d  resample %8.2f ms   memcpy %6.2f ms   %6.1f x\n", w, h, z,
           front_image->width, front_image->height, resample_ms, copy_ms, resample_ms / copy_ms);
}

int main()
{
    os_create_lock(&resampled_lock);
    os_create_lock(&picture_lock);
    measure(6000, 4000, 0.25);
    measure(6000, 4000, 0.5);
    measure(1920, 1080, 0.5);
    return 0;
}
