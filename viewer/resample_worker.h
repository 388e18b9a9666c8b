// The hand-over between the main thread and the resampling worker.
#pragma once

#include <stdint.h>

// Byte flags read and written without locks: a late read only delays a
// resample or a redraw by one loop turn.
extern volatile uint8_t resample_pending; // main thread sets, worker clears
extern volatile uint8_t redraw_requested; // worker sets, main loop clears
