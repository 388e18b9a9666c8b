// The hand-over state of the resampling worker.
#include "viewer/resample_worker.h"

volatile uint8_t resample_pending = 0;
// Set at start, so the first turn of the main loop draws a frame.
volatile uint8_t redraw_requested = 1;

Lock picture_lock;
Lock resampled_lock;
// Null until the worker owns its copies or a picture is installed.
Image *front_image = nullptr;
double resampled_zoom = 1.0;
