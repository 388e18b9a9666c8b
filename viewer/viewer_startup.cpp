// The viewer's start-up: what the main loop's first turn stands on.
#include "viewer/viewer_startup.h"

#include "platform/os_services.h"
#include "viewer/chrome_buttons.h"
#include "viewer/intake_internal.h"
#include "viewer/interface_assets.h"
#include "viewer/resample_worker.h"

void viewer_init(void)
{
    chrome_build_buttons();
    interface_load_assets();
    // Both locks exist before the worker that takes them starts.
    os_create_lock(&resampled_lock);
    os_create_lock(&picture_lock);
    // Requests made before the workers start wait in the queue for them.
    intake_start(false);
}

void viewer_start_workers(void)
{
    // The worker ends the loop's sleep when a copy is ready.
    os_create_thread(resample_worker, os_current_thread_id());
    intake_start_workers();
}
