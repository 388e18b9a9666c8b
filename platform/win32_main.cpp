// The GUI entry point the C runtime calls after its own start-up.
#include "platform/win32_internal.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return os_process_start();
}
