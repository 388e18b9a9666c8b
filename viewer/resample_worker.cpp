// The resampling worker: makes a smooth copy of a reduced picture off the
// main thread, into whichever of its two slots frames are not drawn from.
#include "viewer/resample_worker.h"
#include "viewer/resample_worker_internal.h"

#include "render/image.h"
#include "render/image_internal.h"
#include "render/row_bands.h"
#include "render/smooth_resize.h"
#include "viewer/view_state.h"

#include <math.h>
#include <string.h>

std::atomic<uint8_t> resample_pending{0};
// Set at start, so the first turn of the main loop draws a frame.
std::atomic<uint8_t> redraw_requested{1};

Lock picture_lock;
Lock resampled_lock;
Image resampled_slot_a;
Image resampled_slot_b;
Image *front_image = &resampled_slot_b;
double resampled_zoom = 1.0;
uint32_t resampled_serial;

// What one run made, for the checks after the lock is left.
struct ResampleRun {
    double zoom;
    uint32_t serial;
    Image *target;
};

// Gives the slot room for nw x nh pixels, keeping its buffer when it is big
// enough. False, with the slot unchanged, when the heap refuses.
static bool fit_slot(Image *slot, int32_t nw, int32_t nh)
{
    uint32_t needed = image_rounded_capacity((uint32_t)nw * (uint32_t)nh * 4);
    if (!slot->data || (uint32_t)slot->capacity < needed) {
        Image grown = image_alloc(nw, nh);
        if (!grown.data)
            return false;
        if (slot->data) {
            uint32_t old_size = image_stored_size(slot->data);
            memcpy(grown.data, slot->data, old_size < needed ? old_size : needed);
            image_free(slot->data);
        }
        *slot = grown;
    }
    slot->width = nw;
    slot->height = nh;
    return true;
}

// The picture pixels a run is reading outside picture_lock, and the same
// pixels once an install has replaced them: the run frees them when it is
// done. Pixels replaced while no run reads them are freed at the worker's
// next look, not on the window's thread: giving back a large picture takes
// a while. All three under picture_lock; the frees themselves happen
// outside it.
static const uint32_t *source_in_use;
static uint32_t *source_retired;
static uint32_t *source_replaced;

// The worker sleeps on `wake` until there is a request or pixels to give
// back. It raises worker_asleep before its last look at both, and a waker
// raises its own flag before it looks at worker_asleep (both sequentially
// consistent), so one of the two always sees the other: a waker that finds
// the worker awake need not touch the lock, and an idle worker wakes for
// nothing but work. Made by the worker before it first sleeps.
static Lock wake_lock;
static Condition wake;
static std::atomic<uint8_t> worker_asleep{0};
static std::atomic<uint8_t> replaced_waiting{0};
// The thread whose sleep a published copy ends (the main loop's), or 0.
static uint32_t loop_thread;

static void wake_worker(void)
{
    if (!worker_asleep)
        return;
    // Taken only once the worker sleeps in the wait, or has seen the work.
    os_enter_lock(&wake_lock);
    os_wake_condition(&wake);
    os_leave_lock(&wake_lock);
}

void resample_request(void)
{
    resample_pending = 1;
    wake_worker();
}

void resample_release_picture(uint32_t *data)
{
    if (!data)
        return;
    if (data == source_in_use) {
        source_retired = data;
        return;
    }
    // Two installs between the worker's looks: the older one goes now.
    image_free(source_replaced);
    source_replaced = data;
    replaced_waiting = 1;
    wake_worker();
}

// Gives back the replaced pixels no run reads.
static void free_replaced(void)
{
    os_enter_lock(&picture_lock);
    replaced_waiting = 0;
    uint32_t *replaced = source_replaced;
    source_replaced = nullptr;
    os_leave_lock(&picture_lock);
    image_free(replaced);
}

bool resample_worker_asleep(void)
{
    return worker_asleep != 0;
}

bool resample_replaced_waiting(void)
{
    return replaced_waiting != 0;
}

void resample_wait_for_work(void)
{
    static bool made;
    if (!made) {
        os_create_lock(&wake_lock);
        os_create_condition(&wake);
        made = true;
    }
    free_replaced();
    os_enter_lock(&wake_lock);
    worker_asleep = 1;
    while (!resample_pending && !replaced_waiting)
        os_wait_condition(&wake, &wake_lock);
    worker_asleep = 0;
    os_leave_lock(&wake_lock);
    free_replaced();
}

// Takes the picture and a target slot under picture_lock, so that an install
// never waits for the resampling itself. False when there is nothing to make
// (no picture, a size that rounds to nothing, no memory).
static bool begin_run(ResampleRun *run, Image *source)
{
    os_enter_lock(&picture_lock);
    run->zoom = zoom;
    run->serial = picture_serial;
    *source = picture;
    // round() takes halves away from zero: 500.5 becomes 501.
    double nw = round(picture.width * run->zoom), nh = round(picture.height * run->zoom);
    bool ready = false;
    if (image_has_pixels(&picture) && nw >= 1 && nh >= 1 && nw <= picture.width && nh <= picture.height) {
        // Never the slot frames are drawn from; only this thread moves front_image.
        run->target = front_image == &resampled_slot_b ? &resampled_slot_a : &resampled_slot_b;
        ready = fit_slot(run->target, (int32_t)nw, (int32_t)nh);
        // Filtering an opaque picture keeps every alpha at 255 (each output
        // is a weighted mean, clamped and rounded), so its copy is opaque and
        // is copied; any other copy may hold every alpha and is blended.
        bool opaque = !(picture.flags & (IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT));
        run->target->flags = opaque ? 0 : IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT;
    }
    if (ready)
        source_in_use = source->data;
    os_leave_lock(&picture_lock);
    return ready;
}

static std::atomic<uint32_t> runs_ended{0};

static void end_run(void)
{
    os_enter_lock(&picture_lock);
    source_in_use = nullptr;
    uint32_t *retired = source_retired;
    source_retired = nullptr;
    os_leave_lock(&picture_lock);
    image_free(retired);
    runs_ended++;
}

uint32_t resample_runs_ended(void)
{
    return runs_ended;
}

// The worker's own helpers, one short of a thread per core: frames draw on
// a pool of their own, so they never queue behind a resample, and these
// run below the frame's threads, so a frame drawn meanwhile takes the cores
// it needs. Made with the first run, which is also the first call to need
// them.
static RowBandPool *resample_bands;

// Resamples the picture at the current zoom into a slot frames are not drawn from.
static bool resample_picture(ResampleRun *run)
{
    Image source;
    if (!begin_run(run, &source))
        return false;
    Image *t = run->target;
    if (!resample_bands)
        resample_bands = row_band_pool_create(cpu_cores - 1, true);
    bool made = image_smooth_resize(&source, t, resample_bands, cpu_cores);
    end_run();
    return made;
}

// Bit for bit, so that even a zoom that is not a number compares equal to
// itself and a run can finish.
static bool same_zoom(double a, double b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}

static bool still_wanted(double run_zoom, uint32_t run_serial)
{
    return same_zoom(zoom, run_zoom) && picture_serial == run_serial;
}

static void publish(const ResampleRun &run)
{
    os_enter_lock(&resampled_lock);
    resampled_zoom = run.zoom;
    resampled_serial = run.serial;
    front_image = run.target;
    os_leave_lock(&resampled_lock);
}

// Asked for only once the run has settled: a frame drawn while
// resample_pending still stood would sample the picture instead, and the
// loop would then sleep with the copy never shown.
static void show_copy(void)
{
    redraw_requested = 1;
    if (loop_thread)
        os_interrupt_sleep(loop_thread);
}

bool resample_copy_is_current(void)
{
    return resampled_serial == picture_serial && same_zoom(resampled_zoom, zoom);
}

bool resample_settle(double run_zoom, uint32_t run_serial)
{
    // Cleared before the last look, so a request raised meanwhile is seen
    // here and served instead of lost.
    resample_pending = 0;
    if (still_wanted(run_zoom, run_serial))
        return true;
    resample_pending = 1;
    return false;
}

bool resample_serve(void)
{
    for (;;) {
        ResampleRun run = {zoom, picture_serial, nullptr};
        // Magnified pictures are point-sampled while drawing; a run that
        // makes nothing (no picture, a size that rounds to nothing, no
        // memory) publishes nothing and finishes like one that does.
        bool made = run.zoom <= 1.0 && resample_picture(&run);
        // The zoom or the picture moved on while we worked: start again.
        if (!still_wanted(run.zoom, run.serial))
            continue;
        if (made)
            publish(run);
        if (resample_settle(run.zoom, run.serial)) {
            if (made)
                show_copy();
            return made;
        }
    }
}

uint32_t resample_worker(void *thread_record)
{
    loop_thread = (uint32_t)((Thread *)thread_record)->user_data;
    for (;;) {
        resample_wait_for_work();
        if (resample_pending)
            resample_serve();
    }
}
