// Where a JPEG scan's entropy-coded data ends: at the first marker other
// than a restart, past stuffed bytes and fill bytes, which is where the
// decoder's marker reader goes on from after a scan read to its end. The
// guard weighs each scan's data by it, and the decoder's survey of a
// progressive file passes over each scan's data with it.
#pragma once

#include <stdint.h>

// From *at, the data up to that marker: true with *code its code, *at just
// past it and *data_bytes the bytes of data passed (a stuffed pair counting
// one); false where the input ends first.
bool jpeg_scan_data_end(const uint8_t *bytes, int64_t length, int64_t *at, int64_t *data_bytes, int *code);
