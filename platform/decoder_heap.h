// The image decoder's heap. stb_image takes every block through these hooks
// (STBI_MALLOC, STBI_REALLOC, STBI_FREE and STBI_ASSERT in
// platform/stb_libraries.cpp). Inside a fenced decode the blocks are counted
// against a budget and kept on a list, so that a decode the decoder abandons
// half-way, through a failed assertion, can still give every block back.
// Outside a fence (the interface sheet) the hooks are plain heap calls.
#pragma once

#include <setjmp.h>
#include <stdint.h>

struct DecoderBlock;

// One fenced decode, on the thread that runs it. Lives on that thread's stack.
struct DecoderFence {
    jmp_buf escape;        // where a failed decoder assertion returns to
    uint64_t budget;       // bytes the decode may hold at once
    uint64_t in_use;       // bytes it holds now
    uint64_t peak;         // most it has held
    uint32_t refusals;     // requests refused for the budget
    DecoderBlock *blocks;  // every block it holds, newest first
};

// Makes the fence the current one of this thread. The caller has already
// called setjmp on fence->escape; an assertion inside the decoder longjmps
// there with the value 1.
void decoder_fence_enter(DecoderFence *fence, uint64_t budget);
// Ends the fence: frees every block it still holds and makes the thread's
// decoder calls plain again. Safe after a longjmp out of the decoder.
void decoder_fence_leave(DecoderFence *fence);
// The fence of this thread, or null.
DecoderFence *decoder_fence_current(void);

// The hooks. New blocks and the grown part of a block are zeroed, so a
// decoder that reads what it never wrote reads zeros, not old heap bytes.
void *decoder_heap_alloc(uint64_t size);
void *decoder_heap_realloc(void *block, uint64_t size);
void decoder_heap_free(void *block);
// Called after a failed decoder assertion has been printed: abandons the
// fenced decode, if there is one; outside a fence it returns and the decoder
// carries on.
void decoder_heap_assertion_failed(void);
