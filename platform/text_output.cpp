// Formatted output to standard output, the same on every system: measure,
// format, then hand the bytes to the system in one write.
#include "platform/os_window.h"

#include <stdarg.h>
#include <stb_sprintf.h>

// Larger texts go to the heap: a stack reservation of their size could
// overflow the thread's stack.
static const int PRINT_STACK_LIMIT = 16 * 1024; // bytes

int32_t os_print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int length = stbsp_vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) {
        va_end(args);
        return 0;
    }

    char small[PRINT_STACK_LIMIT];
    char *buffer = small;
    if (length + 1 > PRINT_STACK_LIMIT) {
        buffer = (char *)os_alloc((uint32_t)length + 1);
        if (!buffer) {
            va_end(args);
            return 0;
        }
    }
    stbsp_vsnprintf(buffer, length + 1, format, args);
    va_end(args);

    int32_t result = os_write_stdout_bytes(buffer, length);
    if (buffer != small)
        os_free(buffer);
    return result;
}

int32_t os_write_stdout(String text)
{
    if (!text.data || text.length <= 0)
        return 0;
    return os_write_stdout_bytes(text.data, text.length);
}
