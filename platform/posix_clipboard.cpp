// The native build has no clipboard: every read finds nothing and every
// write is refused, quietly, since there is nothing that could be opened.
#include "platform/os_services.h"

int32_t os_read_clipboard_image(String *out)
{
    (void)out;
    return 1;
}

int32_t os_read_clipboard_picture(String *bytes, String *files, int32_t *file_count)
{
    (void)bytes;
    (void)files;
    (void)file_count;
    return 2;
}

String os_read_clipboard_text(void)
{
    String text = {0, nullptr};
    return text;
}

int32_t os_write_clipboard_text(String text)
{
    (void)text;
    return 1;
}

int32_t os_write_clipboard_picture(Window *window, const Image *image)
{
    (void)window;
    (void)image;
    return 3;
}

void os_copy_window_to_clipboard(Window *window)
{
    (void)window;
}

int32_t os_copy_clipboard_block(uint32_t format, String *out)
{
    (void)format;
    (void)out;
    return 0;
}
