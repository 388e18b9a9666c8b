// The GUI entry point the C runtime calls after its own start-up.
#include "platform/win32_internal.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Before anything can make a window, so that none is ever stretched.
    win32_declare_dpi_awareness();
    return os_process_start();
}
