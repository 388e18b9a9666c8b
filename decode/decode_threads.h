// The decoders' helper threads.
#pragma once

#include "render/row_bands.h"

// A pool of its own, apart from the frame's and the resampling worker's, so
// a decode never waits behind either: one helper fewer than the processors,
// made on first use and kept. Null when its record could not be made, which
// leaves a decode to its own thread.
RowBandPool *decode_band_pool(void);
