// The file services' text and size rules, the same on every system.
#include "platform/os_services_internal.h"

#include <string.h>

void os_forward_slashes(char *text, int64_t length)
{
    for (int64_t i = 0; i < length; i++)
        if (text[i] == '\\')
            text[i] = '/';
}

// The closing '/' lets the caller append a name at once; the counted zero is
// how the dialog has always reported its end.
int32_t os_folder_browse_result(String path, String *out)
{
    int64_t n = path.length > 0 ? path.length : 0;
    if (n > (int64_t)UINT32_MAX - 2)
        return 1;
    char *block = (char *)os_alloc((uint32_t)(n + 2));
    if (!block)
        return 1;
    if (n)
        memcpy(block, path.data, (size_t)n);
    os_forward_slashes(block, n);
    block[n] = '/';
    block[n + 1] = 0;
    out->length = n + 2;
    out->data = block;
    return 0;
}

char *os_listing_pattern(String folder, int64_t *length)
{
    int64_t n = folder.length > 0 ? folder.length : 0;
    char *pattern = n <= (int64_t)UINT32_MAX - 3 ? (char *)os_alloc((uint32_t)n + 3) : nullptr;
    if (!pattern)
        return nullptr;
    if (n)
        memcpy(pattern, folder.data, (size_t)n);
    // An empty folder stands for the current one, not for the root.
    char last = n ? pattern[n - 1] : '/';
    if (last != '/' && last != '\\')
        pattern[n++] = '/';
    pattern[n++] = '*';
    pattern[n] = 0;
    *length = n;
    return pattern;
}

int64_t os_whole_file_block_size(int64_t size)
{
    if (size < 0 || size > (int64_t)UINT32_MAX)
        return -1;
    // The block and the single read request are 32-bit quantities.
    int64_t block = size + size % 64;
    return block <= (int64_t)UINT32_MAX ? block : -1;
}
