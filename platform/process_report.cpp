// The report of a failed start, in the pieces it has always been printed in.
#include "platform/process_report.h"

#include <limits.h>
#include <stdio.h>

void os_report_process_start_failure(uint32_t error, uint8_t with_callback, String command)
{
    if (with_callback)
        printf("* NOTE * Error starting process (with callback path)!, %i (", (int)error);
    else
        printf("* NOTE * Error starting process!!, %i (", (int)error);
    if (error == PROCESS_ERROR_FILE_NOT_FOUND)
        printf("ERROR_FILE_NOT_FOUND");
    else if (error == PROCESS_ERROR_INVALID_NAME)
        printf("ERROR_INVALID_NAME");
    printf(")\n");
    if (with_callback) {
        // A negative length leaves the precision out, and so prints up to the
        // zero byte: the whole command line anyway.
        int precision = command.length > INT_MAX ? INT_MAX : (int)command.length;
        printf("* NOTE * (%.*s)\n", precision, command.data ? command.data : "");
    }
}
