// A baseline scan's restart intervals decoded on several threads at once.
#pragma once

#include "decode/jpeg_decoder_internal.h"

// When the scan (whose header was just read) is baseline, has restart
// intervals enough for the threads and puts samples in planes no scan
// wrote before, decodes it into them and sets *done; the reading then
// stands where one reading of the scan would. False where the reference
// decoder fails, or the heap refuses a block.
bool jpeg_read_scan_split(JpegDecoder *d, bool *done);
