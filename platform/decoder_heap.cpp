// Budgeted, recorded heap blocks for the image decoder.
#include "platform/os_services.h"

#include "platform/os_window.h"

#include <string.h>

// Sits in front of every block the decoder gets; 32 bytes keep the block
// 16-byte aligned, as the decoder's SIMD paths expect of a heap block.
struct DecoderBlock {
    DecoderBlock *previous;
    DecoderBlock *next;
    DecoderFence *fence; // null for a block made outside any fence
    uint64_t size;
};

static const uint64_t DECODER_BLOCK_LIMIT = 0xFFFFFFFFull - sizeof(DecoderBlock); // bytes: os_alloc's sizes are 32-bit

// Per thread: a decode on one thread never charges another's budget.
static thread_local DecoderFence *current_fence;

DecoderFence *decoder_fence_current(void)
{
    return current_fence;
}

void decoder_fence_enter(DecoderFence *fence, uint64_t budget)
{
    fence->budget = budget;
    fence->in_use = 0;
    fence->peak = 0;
    fence->refusals = 0;
    fence->blocks = nullptr;
    fence->abandon = nullptr;
    current_fence = fence;
}

static void link_block(DecoderFence *fence, DecoderBlock *block)
{
    block->fence = fence;
    block->previous = nullptr;
    block->next = fence ? fence->blocks : nullptr;
    if (!fence)
        return;
    if (fence->blocks)
        fence->blocks->previous = block;
    fence->blocks = block;
    fence->in_use += block->size;
    if (fence->in_use > fence->peak)
        fence->peak = fence->in_use;
}

static void unlink_block(DecoderBlock *block)
{
    DecoderFence *fence = block->fence;
    if (!fence)
        return;
    if (block->previous)
        block->previous->next = block->next;
    else
        fence->blocks = block->next;
    if (block->next)
        block->next->previous = block->previous;
    fence->in_use -= block->size;
}

void decoder_fence_leave(DecoderFence *fence)
{
    while (fence->blocks) {
        DecoderBlock *block = fence->blocks;
        unlink_block(block);
        os_free(block);
    }
    if (current_fence == fence)
        current_fence = nullptr;
}

// Whether the current fence lets its decode have a block of `size` bytes
// that adds `more` to what it holds: the heap's sizes are 32-bit, so the
// whole block is weighed against the limit even when only part of it is new.
static bool budget_allows(uint64_t size, uint64_t more)
{
    DecoderFence *fence = current_fence;
    if (fence && fence->abandon && *fence->abandon)
        longjmp(fence->escape, 1);
    if (size > DECODER_BLOCK_LIMIT)
        return false;
    if (fence && more > 0 && fence->in_use + more > fence->budget) {
        fence->refusals++;
        return false;
    }
    return true;
}

void *decoder_heap_alloc(uint64_t size)
{
    if (!budget_allows(size, size))
        return nullptr;
    DecoderBlock *block = (DecoderBlock *)os_alloc_zeroed((uint32_t)(sizeof(DecoderBlock) + size));
    if (!block)
        return nullptr;
    block->size = size;
    link_block(current_fence, block);
    return block + 1;
}

void decoder_heap_free(void *pointer)
{
    if (!pointer)
        return;
    DecoderBlock *block = (DecoderBlock *)pointer - 1;
    unlink_block(block);
    os_free(block);
}

void *decoder_heap_realloc(void *pointer, uint64_t size)
{
    if (!pointer)
        return decoder_heap_alloc(size);
    DecoderBlock *block = (DecoderBlock *)pointer - 1;
    uint64_t old_size = block->size;
    if (!budget_allows(size, size > old_size ? size - old_size : 0))
        return nullptr;
    // The heap may move the block, so its neighbours must not point at it meanwhile.
    DecoderFence *fence = block->fence;
    unlink_block(block);
    DecoderBlock *moved = (DecoderBlock *)os_realloc(block, (uint32_t)(sizeof(DecoderBlock) + size));
    if (!moved) {
        link_block(fence, block);
        return nullptr;
    }
    if (size > old_size)
        memset((uint8_t *)(moved + 1) + old_size, 0, (size_t)(size - old_size));
    moved->size = size;
    link_block(fence, moved);
    return moved + 1;
}

void decoder_heap_assertion_failed(void)
{
    if (current_fence)
        longjmp(current_fence->escape, 1);
}
