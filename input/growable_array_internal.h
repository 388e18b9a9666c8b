// What the growable array's tests reach beyond input/growable_array.h.
#pragma once

#include <stdint.h>

// The capacity the growth rule reaches for one more element than `capacity`
// holds; 0 when that many bytes would not fit the heap's 32-bit sizes.
int32_t array_grown_capacity(int32_t capacity, int32_t count, int32_t element_size);
