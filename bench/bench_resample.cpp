// Smooth copies timed next to reading the source bytes once (memcpy) in the
// same run: stb_image_resize's stbir_resize_uint8, image_smooth_resize on
// one thread and on every core, and the resampling worker as it stands.
// Medians in milliseconds; each of our copies is checked against the
// library's bytes.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <stb_image_resize.h>

#include <vector>

#include "bench/bench_timing.h"
#include "render/image.h"
#include "render/row_bands.h"
#include "render/smooth_resize.h"
#include "viewer/resample_worker.h"
#include "viewer/resample_worker_internal.h"
#include "viewer/view_state.h"

static const int RUNS = 7;

static void report(const char *what, int32_t threads, double ms, double copy_ms)
{
    printf("    %-22s %2d thread%s %8.2f ms   memcpy %6.2f ms   %6.1f x\n", what, threads, threads == 1 ? " " : "s", ms,
           copy_ms, ms / copy_ms);
}

static void measure_ours(const Image &source, Image *target, int32_t threads, const std::vector<uint8_t> &expected,
                         double copy_ms)
{
    static RowBandPool *pool = row_band_pool_create(ROW_BAND_HELPERS_MAX, false);
    double ms = median_ms(RUNS, [&] { image_smooth_resize(&source, target, pool, threads); });
    bool same = memcmp(target->data, expected.data(), expected.size()) == 0;
    report(same ? "image_smooth_resize" : "image_smooth_resize DIFFERS", threads, ms, copy_ms);
}

static void measure_worker(Image source, double z, double copy_ms)
{
    view_width = source.width;
    view_height = source.height;
    view_install_picture(source);
    double ms = median_ms(RUNS, [&] {
        zoom = z;
        resample_pending = 1;
        resample_serve();
    });
    report("resampling worker", cpu_cores, ms, copy_ms);
}

static void measure(int32_t w, int32_t h, double z, int32_t cores)
{
    Image source = image_alloc(w, h);
    for (int64_t i = 0; i < (int64_t)w * h; i++)
        source.data[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
    int32_t nw = (int32_t)round(w * z), nh = (int32_t)round(h * z);
    printf("%5d x %-5d at %.2f -> %4d x %-4d\n", w, h, z, nw, nh);
    std::vector<uint8_t> copy((size_t)w * h * 4), expected((size_t)nw * nh * 4);
    double copy_ms = median_ms(RUNS, [&] { memcpy(copy.data(), source.data, copy.size()); });
    double library_ms = median_ms(RUNS, [&] {
        stbir_resize_uint8((const unsigned char *)source.data, w, h, 0, expected.data(), nw, nh, 0, 4);
    });
    report("stbir_resize_uint8", 1, library_ms, copy_ms);
    Image target = image_alloc(nw, nh);
    measure_ours(source, &target, 1, expected, copy_ms);
    measure_ours(source, &target, cores, expected, copy_ms);
    image_free(target.data);
    // The worker takes the picture over and frees it with the next install.
    measure_worker(source, z, copy_ms);
}

int main()
{
    os_create_lock(&resampled_lock);
    os_create_lock(&picture_lock);
    // The native build has no start-up to fill this; the worker shares its
    // runs over as many threads as the program would.
    if (cpu_cores <= 0)
        cpu_cores = os_processor_count();
    int32_t cores = cpu_cores;
    measure(6000, 4000, 0.25, cores);
    measure(6000, 4000, 0.5, cores);
    measure(1920, 1080, 0.5, cores);
    view_install_picture(Image{});
    return 0;
}
