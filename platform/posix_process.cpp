// The native build starts no child process: it runs the tests of what the
// systems share, and a command line written for Windows means nothing here.
// Every start is refused quietly, as the native clipboard refuses.
#include "platform/os_services.h"

int32_t os_run_process(String command, ProcessOutputCallback callback, uint8_t show_window)
{
    (void)command;
    (void)callback;
    (void)show_window;
    return 1;
}
