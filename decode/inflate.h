// DEFLATE and zlib streams inflated into a buffer the caller sized: the
// picture decoders know how many bytes they need, so nothing here grows.
#pragma once

#include <stdint.h>

// Told the bytes made so far, every few hundred kilobytes and at the end;
// false stops the inflating, which then gives -1.
typedef bool (*InflateProgress)(void *context, int64_t made);

// A piece of the stream: a PNG's data chunks are read where they lie.
struct InflateSegment {
    const uint8_t *bytes;
    int64_t length;
};

struct InflateJob {
    const InflateSegment *segments; // the stream, in pieces that follow one another; some may be empty
    int32_t segment_count;
    uint8_t *output;
    int64_t output_capacity;
    bool zlib_header;               // a two-byte zlib header first; false for bare DEFLATE data
    InflateProgress progress;       // or null
    void *progress_context;
};

// Inflates until the output is full or the final block ends, whichever is
// first: what follows the bytes asked for is never read. The bytes made, or
// -1 for a stream that is damaged before then (a bad header, block type,
// code table, code or distance, or data that runs out more than a few bytes
// short, which are read as zeros). The last progress call gives the
// returned count; none follows a -1.
int64_t inflate_stream(const InflateJob *job);
