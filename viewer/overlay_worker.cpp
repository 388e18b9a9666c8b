// The overlay's worker thread: quarter turns and copies out.
#include "viewer/overlay_worker.h"


#include <atomic>

#include "platform/os_services.h"
#include "render/grey_pixels.h"
#include "render/image.h"
#include "render/image_turn.h"
#include "viewer/main_loop.h"
#include "viewer/resample_worker.h"
#include "viewer/view_state.h"

// Guards the job and its result. The worker reads `picture` under
// picture_lock, so an install cannot free the pixels it reads.
static Lock worker_lock;
static Condition worker_wake;
static Thread *worker_thread;
static uint32_t collector_thread;
static bool job_waiting;  // handed over, not yet taken by the worker
static bool result_ready; // made, not yet collected
static bool busy;         // handed over and not collected (main thread)
static OverlayJob job;
static OverlayResult result;

Image overlay_shown_copy(const Image *source, const OverlayJob &j)
{
    static const ImageTurn MIRRORS[4] = {IMAGE_TURN_NONE, IMAGE_TURN_MIRROR_LEFT_RIGHT, IMAGE_TURN_MIRROR_TOP_BOTTOM,
                                         IMAGE_TURN_HALF};
    if (!j.grey)
        return image_turned(source, MIRRORS[(j.flip_horizontal ? 1 : 0) | (j.flip_vertical ? 2 : 0)]);
    // In grey, each row is greyed as it is mirrored: one pass over the pixels.
    Image copy = image_alloc(source->width, source->height);
    if (!copy.data)
        return copy;
    int32_t w = source->width, h = source->height;
    for (int32_t y = 0; y < h; y++) {
        const uint32_t *from = source->data + (int64_t)(j.flip_vertical ? h - 1 - y : y) * w;
        uint32_t *to = copy.data + (int64_t)y * w;
        if (j.flip_horizontal)
            grey_row_backward(to, from + w - 1, w);
        else
            grey_row(to, from, w);
    }
    copy.flags = source->flags;
    return copy;
}

// What the job makes from the picture, read under picture_lock; a copy is
// then written to the clipboard outside it.
static OverlayResult run_job(const OverlayJob &j)
{
    OverlayResult r = {};
    r.job = j;
    Image made = {};
    os_enter_lock(&picture_lock);
    bool same = picture_serial == j.serial && image_has_pixels(&picture);
    if (same)
        made = j.kind == OVERLAY_JOB_TURN ? image_turn(&picture, j.clockwise != 0) : overlay_shown_copy(&picture, j);
    os_leave_lock(&picture_lock);
    r.failed = !made.data;
    if (j.kind == OVERLAY_JOB_TURN) {
        r.turned = made;
    } else if (made.data) {
        r.failed = os_write_clipboard_picture(main_window, &made) != 0;
        image_free(made.data);
    }
    return r;
}

static uint32_t overlay_worker(void *thread_record)
{
    (void)thread_record;
    for (;;) {
        os_enter_lock(&worker_lock);
        while (!job_waiting)
            os_wait_condition(&worker_wake, &worker_lock);
        job_waiting = false;
        OverlayJob j = job;
        os_leave_lock(&worker_lock);
        OverlayResult r = run_job(j);
        os_enter_lock(&worker_lock);
        result = r;
        result_ready = true;
        os_leave_lock(&worker_lock);
        redraw_requested = 1;
        os_interrupt_sleep(collector_thread);
    }
}

bool overlay_worker_submit(OverlayJob j)
{
    static bool made;
    if (!made) {
        os_create_lock(&worker_lock);
        os_create_condition(&worker_wake);
        collector_thread = os_current_thread_id();
        made = true;
    }
    if (!worker_thread)
        worker_thread = os_create_thread(overlay_worker, 0);
    if (!worker_thread)
        return false;
    os_enter_lock(&worker_lock);
    job = j;
    job_waiting = true;
    busy = true;
    os_wake_condition(&worker_wake);
    os_leave_lock(&worker_lock);
    return true;
}

bool overlay_worker_collect(OverlayResult *r)
{
    if (!busy)
        return false;
    os_enter_lock(&worker_lock);
    bool ready = result_ready;
    if (ready) {
        *r = result;
        result_ready = false;
        busy = false;
    }
    os_leave_lock(&worker_lock);
    return ready;
}

bool overlay_worker_busy(void)
{
    return busy;
}
