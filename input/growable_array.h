// A growable array of fixed-size elements in one process-heap block, shared
// by the input change lists and the chrome's button table.
#pragma once

#include <stdint.h>

struct GrowableArray {
    int32_t count;    // elements in use
    int32_t capacity; // elements allocated, never 0 once created
    void *items;
};

// Allocates room for `capacity` elements; false (and an empty array) when
// the heap refuses.
bool array_create(GrowableArray *array, int32_t capacity, int32_t element_size);
// Appends one element, growing by doubling up to 0x7FFFFF bytes and by
// 0x800000 bytes after that. False, with the array unchanged, when it
// cannot grow.
bool array_push(GrowableArray *array, const void *element, int32_t element_size);
// The address of element i, or null outside 0 .. count - 1.
void *array_get(const GrowableArray *array, int32_t index, int32_t element_size);
