// The report of a child process that could not be started, the same on
// every system; the system only supplies the error code.
#pragma once

#include "platform/os_window.h"

enum : uint32_t {
    PROCESS_ERROR_FILE_NOT_FOUND = 2,
    PROCESS_ERROR_INVALID_NAME = 123,
};

// Prints the note with the system's error code, and the two codes callers
// meet most by name; a start with an output callback says so and echoes the
// first `length` bytes of the command line on a line of its own.
void os_report_process_start_failure(uint32_t error, uint8_t with_callback, String command);
