/*
 * Keeps fixed-size elements in one heap block that is reallocated when a push finds it full. The
 * element size is not stored, so calls on an array must keep passing the size it was created with.
 * Growth may move the block, so an address from array_get is good only until the next push.
 */
#include "input/growable_array.h"
#include "input/growable_array_internal.h"

#include "platform/os_window.h"

#include <string.h>

static const int64_t ARRAY_DOUBLING_LIMIT = 0x7FFFFF; // bytes, up to which capacity doubles
static const int64_t ARRAY_GROWTH_STEP = 0x800000;    // bytes added per step beyond that
static const int64_t ARRAY_MAX_BYTES = 0xFFFFFFFF;    // the heap takes 32-bit sizes

bool array_create(GrowableArray *array, int32_t capacity, int32_t element_size)
{
    // Emptied before the checks, so a failed create leaves null items, which array_push refuses.
    array->count = 0;
    array->capacity = 0;
    array->items = nullptr;
    if (capacity <= 0 || element_size <= 0 || (int64_t)capacity * element_size > ARRAY_MAX_BYTES)
        return false;
    array->items = os_alloc((uint32_t)capacity * (uint32_t)element_size);
    if (!array->items)
        return false;
    array->capacity = capacity;
    return true;
}

int32_t array_grown_capacity(int32_t capacity, int32_t count, int32_t element_size)
{
    int64_t grown = capacity > 0 ? capacity : 1;
    // The new element lands at index count, so capacity must exceed it: 32 full two-byte slots
    // double once to 64.
    while (grown <= count) {
        if (grown * element_size <= ARRAY_DOUBLING_LIMIT)
            grown *= 2;
        else
            grown += ARRAY_GROWTH_STEP / element_size;
    }
    if (grown * element_size > ARRAY_MAX_BYTES || grown > INT32_MAX)
        return 0;
    return (int32_t)grown;
}

bool array_push(GrowableArray *array, const void *element, int32_t element_size)
{
    if (!array->items || element_size <= 0)
        return false;
    if (array->count >= array->capacity) {
        int32_t capacity = array_grown_capacity(array->capacity, array->count, element_size);
        if (capacity == 0)
            return false;
        // The old pointer stays in the array until the new one is known to be non-null.
        void *items = os_realloc(array->items, (uint32_t)((int64_t)capacity * element_size));
        if (!items)
            return false;
        array->items = items;
        array->capacity = capacity;
    }
    memcpy((uint8_t *)array->items + (int64_t)array->count * element_size, element, (size_t)element_size);
    array->count++;
    return true;
}

void *array_get(const GrowableArray *array, int32_t index, int32_t element_size)
{
    // Bounded by count, since slots beyond it hold no current element.
    if (index < 0 || index >= array->count)
        return nullptr;
    return (uint8_t *)array->items + (int64_t)index * element_size;
}
