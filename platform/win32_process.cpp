// Child processes: started from a command line, optionally with their
// standard output and standard error read through a callback.
#include "platform/win32_internal.h"

#include "platform/os_services.h"
#include "platform/process_report.h"

#include <stdio.h>

static const DWORD PROCESS_CHUNK_BYTES = 4096;

static DWORD creation_flags(uint8_t show_window)
{
    return show_window ? NORMAL_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS | CREATE_NO_WINDOW;
}

static void close_handle(HANDLE *handle)
{
    if (*handle) {
        CloseHandle(*handle);
        *handle = nullptr;
    }
}

static int32_t run_detached(wchar_t *wide_command, String command, uint8_t show_window)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, wide_command, nullptr, nullptr, FALSE, creation_flags(show_window), nullptr, nullptr,
                        &startup, &started)) {
        os_report_process_start_failure(GetLastError(), 0, command);
        return 1;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return 0;
}

// An anonymous pipe whose one end stays with the parent: that end is made
// not inheritable, so the child holds only its own.
static bool make_pipe(HANDLE *read_end, HANDLE *write_end, bool parent_reads)
{
    SECURITY_ATTRIBUTES inheritable = {};
    inheritable.nLength = sizeof(inheritable);
    inheritable.bInheritHandle = TRUE;
    if (!CreatePipe(read_end, write_end, &inheritable, 0)) {
        *read_end = *write_end = nullptr;
        printf("* NOTE * Failed CreatePipe\n");
        return false;
    }
    if (!SetHandleInformation(parent_reads ? *read_end : *write_end, HANDLE_FLAG_INHERIT, 0)) {
        printf("* NOTE * Failed SetHandleInformation\n");
        return false;
    }
    return true;
}

// Reads until every holder of the write end has let go of it.
static void pass_output_on(HANDLE output, ProcessOutputCallback callback)
{
    char buffer[PROCESS_CHUNK_BYTES];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(output, buffer, PROCESS_CHUNK_BYTES, &got, nullptr) || got == 0)
            return;
        String chunk = {(int64_t)got, buffer};
        callback(&chunk);
    }
}

struct ChildPipes {
    HANDLE output_read, output_write; // the child writes, the parent reads
    HANDLE input_read, input_write;   // the child reads; the parent never writes
};

static void close_pipes(ChildPipes *pipes)
{
    close_handle(&pipes->output_read);
    close_handle(&pipes->output_write);
    close_handle(&pipes->input_read);
    close_handle(&pipes->input_write);
}

static int32_t run_with_output(wchar_t *wide_command, String command, ProcessOutputCallback callback,
                               uint8_t show_window)
{
    ChildPipes pipes = {};
    if (!make_pipe(&pipes.output_read, &pipes.output_write, true) ||
        !make_pipe(&pipes.input_read, &pipes.input_write, false)) {
        close_pipes(&pipes);
        return 1;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = pipes.input_read;
    startup.hStdOutput = pipes.output_write;
    startup.hStdError = pipes.output_write;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, wide_command, nullptr, nullptr, TRUE, creation_flags(show_window), nullptr, nullptr,
                        &startup, &started)) {
        os_report_process_start_failure(GetLastError(), 1, command);
        close_pipes(&pipes);
        return 1;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    // Only the child may hold the write end now, or the reads below would
    // never see the end; and with the input's write end gone, a child that
    // reads its standard input meets the end instead of waiting for ever.
    close_handle(&pipes.output_write);
    close_handle(&pipes.input_read);
    close_handle(&pipes.input_write);
    pass_output_on(pipes.output_read, callback);
    close_pipes(&pipes);
    return 0;
}

int32_t os_run_process(String command, ProcessOutputCallback callback, uint8_t show_window)
{
    // The system may write into the command line, so it gets a copy of its
    // own, sized for it as the file services size their paths.
    wchar_t *wide_command = command.data ? win32_wide_from_utf8(command.data, -1) : nullptr;
    if (!wide_command) {
        os_report_process_start_failure(command.data ? GetLastError() : ERROR_INVALID_PARAMETER, callback != nullptr,
                                        command);
        return 1;
    }
    int32_t result = callback ? run_with_output(wide_command, command, callback, show_window)
                              : run_detached(wide_command, command, show_window);
    os_free(wide_command);
    return result;
}
