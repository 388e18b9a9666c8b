// The native build has no input stream to put events into: every synthetic
// event is dropped, and the motions report that none was accepted.
#include "platform/os_services.h"

void os_send_mouse_button_down(uint16_t code)
{
    (void)code;
}

void os_send_mouse_button_up(uint16_t code)
{
    (void)code;
}

int32_t os_send_mouse_move(int32_t dx, int32_t dy)
{
    (void)dx;
    (void)dy;
    return 0;
}

int32_t os_send_mouse_move_absolute(int32_t x, int32_t y)
{
    (void)x;
    (void)y;
    return 0;
}

void os_send_key_down(uint16_t key)
{
    (void)key;
}

void os_send_key_up(uint16_t key)
{
    (void)key;
}

void os_send_text(const char *text)
{
    (void)text;
}
