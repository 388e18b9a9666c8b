// The native build runs without a window system: there is no pointer to report.
#include "platform/os_window.h"

void os_get_pointer_position(float *x, float *y)
{
    *x = -1;
    *y = -1;
}
