// A fast deflate compressor: greedy LZ77 matches found through one hash
// table, then a Huffman code made for each block, or the block stored when
// that is shorter. Streams made of independent parts, so that parts can be
// compressed side by side and joined.
#pragma once

#include <stdint.h>

#include <atomic>

// Bytes `deflate_part` may write for `length` bytes of input, at most.
int64_t deflate_part_bound(int64_t length);
// Compresses `length` bytes (at least 1) into `out` as deflate blocks that
// refer to nothing before `data`. A part that is not `last` ends on a byte
// boundary with an empty stored block, so the next part's bytes can follow
// it; the last part's last block is final. Returns the bytes written, or -1
// once `*abandon` (when given) has turned true.
int64_t deflate_part(const uint8_t *data, int64_t length, bool last, uint8_t *out, const std::atomic<bool> *abandon);
// The Adler-32 of `length` bytes, continuing from `adler` (1 to start).
uint32_t deflate_adler32(uint32_t adler, const uint8_t *data, int64_t length);
// The Adler-32 of two pieces joined, from theirs and the second's length.
uint32_t deflate_adler32_join(uint32_t first, uint32_t second, int64_t second_length);
