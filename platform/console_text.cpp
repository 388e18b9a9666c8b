// The system-independent steps of the console services.
#include "platform/os_services_internal.h"

#include <string.h>

void os_strip_console_newline(char *buffer)
{
    size_t length = strlen(buffer);
    // A line holding only its newline keeps it: the text is one byte long.
    if (length > 1 && buffer[length - 1] == '\n')
        buffer[length - 1] = 0;
}

int32_t os_console_column_after(int32_t column, int32_t dx)
{
    int32_t moved = column + dx;
    return moved < 0 ? 0 : moved;
}
