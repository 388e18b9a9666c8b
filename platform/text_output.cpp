// Formatted output to standard output, the same on every system: measure,
// format, then hand the bytes to the system in one write.
#include "platform/os_window_internal.h"

#include <stdarg.h>
#include <stb_sprintf.h>

int32_t os_print_through(char *stack, int32_t capacity, const char *format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int length = stbsp_vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return 0;

    // The formatter writes a terminating zero after the text: a text of
    // exactly `capacity` bytes does not fit.
    char *buffer = stack;
    if ((int64_t)length + 1 > capacity) {
        buffer = (char *)os_alloc((uint32_t)length + 1);
        if (!buffer)
            return 0;
    }
    stbsp_vsnprintf(buffer, length + 1, format, args);

    int32_t result = os_write_stdout_bytes(buffer, length);
    if (buffer != stack)
        os_free(buffer);
    return result;
}

// Larger texts go to the heap: a stack reservation of their size could
// overflow the thread's stack.
int32_t os_print(const char *format, ...)
{
    char small[OS_PRINT_STACK_LIMIT];
    va_list args;
    va_start(args, format);
    int32_t result = os_print_through(small, (int32_t)sizeof(small), format, args);
    va_end(args);
    return result;
}

int32_t os_write_stdout(String text)
{
    if (!text.data || text.length <= 0)
        return 0;
    return os_write_stdout_bytes(text.data, text.length);
}
