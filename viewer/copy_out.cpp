// The copy out's worker: the picture as shown, then its PNG file.
#include "viewer/copy_out.h"

#include <atomic>

#include "decode/decode_threads.h"
#include "decode/png_writer.h"
#include "platform/os_services.h"
#include "render/image.h"
#include "viewer/main_loop.h"
#include "viewer/resample_worker.h"
#include "viewer/view_state.h"

enum : uint8_t {
    COPY_NOTHING = 0, // nothing made yet for the offer
    COPY_PICTURE = 1, // the picture as shown is made; its PNG is being made
    COPY_DONE = 2,    // all made, or failed: `made_png` and `made_picture` may be empty
};

// Guards everything below. Only the main thread changes `offered`, so what
// it reads of the made copy of the offer stays while it renders, unlocked.
static Lock copy_lock;
static Condition copy_wake; // a job for the worker
static Condition copy_made; // a stage made, for a render that waits
static Thread *copy_thread;
static bool job_waiting;
static OverlayJob job;
static uint32_t job_generation;
static uint32_t offered;    // generation of the offer on the clipboard; 0 for none
static uint32_t made_for;   // generation the made copy below belongs to
static uint8_t made_stage;  // COPY_*
static bool worker_working; // the worker holds a job and `made_picture`
static Image made_picture;
static String made_png;
// Set when the copy the worker makes is no longer wanted: its encoding stops.
static std::atomic<bool> abandon;

// The made copy goes, once the worker no longer reads it. Under copy_lock.
static void drop_made(void)
{
    image_free(made_picture.data);
    made_picture = Image{};
    if (made_png.data)
        os_free(made_png.data);
    made_png = String{0, nullptr};
    made_stage = COPY_NOTHING;
    made_for = 0;
}

static Image shown_copy(const OverlayJob &j)
{
    Image shown = {};
    os_enter_lock(&picture_lock);
    if (picture_serial == j.serial && image_has_pixels(&picture))
        shown = overlay_shown_copy(&picture, j);
    os_leave_lock(&picture_lock);
    return shown;
}

// One job: the picture is published as soon as it is made, for a bitmap
// asked for while the PNG is still being made.
static void run_copy(const OverlayJob &j, uint32_t generation)
{
    Image shown = shown_copy(j);
    os_enter_lock(&copy_lock);
    made_for = generation;
    made_picture = shown;
    made_stage = shown.data ? COPY_PICTURE : COPY_DONE;
    bool wanted = offered == generation;
    os_wake_condition(&copy_made);
    os_leave_lock(&copy_lock);
    String png = {0, nullptr};
    if (shown.data && wanted && !png_write(&shown, encode_band_pool(), &png, &abandon))
        png = String{0, nullptr};
    os_enter_lock(&copy_lock);
    made_png = png;
    made_stage = COPY_DONE;
    worker_working = false;
    if (offered != generation)
        drop_made();
    os_wake_condition(&copy_made);
    os_leave_lock(&copy_lock);
}

static uint32_t copy_worker(void *thread_record)
{
    (void)thread_record;
    for (;;) {
        os_enter_lock(&copy_lock);
        while (!job_waiting)
            os_wait_condition(&copy_wake, &copy_lock);
        job_waiting = false;
        OverlayJob j = job;
        uint32_t generation = job_generation;
        worker_working = true;
        abandon = false;
        os_leave_lock(&copy_lock);
        run_copy(j, generation);
    }
}

// The offer comes first: emptying the clipboard ends an earlier offer of
// ours (copy_out_lost) before the new job is handed over.
bool copy_out_begin(const OverlayJob &j)
{
    static bool made;
    if (!made) {
        os_create_lock(&copy_lock);
        os_create_condition(&copy_wake);
        os_create_condition(&copy_made);
        made = true;
    }
    if (!copy_thread)
        copy_thread = os_create_thread(copy_worker, 0);
    if (!copy_thread || os_offer_clipboard_picture(main_window) != 0)
        return false;
    os_enter_lock(&copy_lock);
    if (!worker_working)
        drop_made();
    abandon = true;
    job = j;
    job_generation = job_generation + 1 ? job_generation + 1 : 1;
    offered = job_generation;
    job_waiting = true;
    os_wake_condition(&copy_wake);
    os_leave_lock(&copy_lock);
    return true;
}

void copy_out_render(uint8_t kind)
{
    if (!copy_thread)
        return;
    uint8_t needed = kind == CLIPBOARD_PNG ? COPY_DONE : COPY_PICTURE;
    os_enter_lock(&copy_lock);
    while (offered && (made_for != offered || made_stage < needed))
        os_wait_condition(&copy_made, &copy_lock);
    bool ready = offered != 0;
    os_leave_lock(&copy_lock);
    if (ready)
        os_render_clipboard_picture(kind, &made_picture, made_png);
}

void copy_out_lost(void)
{
    if (!copy_thread)
        return;
    os_enter_lock(&copy_lock);
    offered = 0;
    abandon = true;
    if (!worker_working)
        drop_made();
    os_leave_lock(&copy_lock);
}

bool copy_out_working(void)
{
    if (!copy_thread)
        return false;
    os_enter_lock(&copy_lock);
    bool working = worker_working || job_waiting;
    os_leave_lock(&copy_lock);
    return working;
}
