/*
 * Lets a Windows test program running under Wine call Unix programs and read what they print. The
 * two sides meet in files under /tmp, which the Windows side reaches through drive Z:. A command
 * becomes a shell script that is started, polled for its end mark, read and then deleted.
 */
#include "unix_command.h"

#include "platform/win32_internal.h"

#include <stdio.h>
#include <stdlib.h>

// Only Wine's ntdll exports wine_get_version, so on Windows this is false whatever the path.
bool wine_has_unix_program(const char *path)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    std::string windows_path = std::string("Z:") + path;
    return ntdll && GetProcAddress(ntdll, "wine_get_version") &&
           GetFileAttributesA(windows_path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

unsigned long wine_x_window(void *hwnd)
{
    // The X driver keeps the window's X id as a property of the window.
    return (unsigned long)(uintptr_t)GetPropA((HWND)hwnd, "__wine_x11_whole_window");
}

static bool write_text(const std::string &path, const std::string &text)
{
    // Binary mode keeps each newline a single byte, since the shell would take a carriage return
    // as part of the command.
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closing comes first so that it happens even after a short write, and it can itself report a
    // failed flush.
    return fclose(f) == 0 && written;
}

static bool read_text(const std::string &path, std::string *text)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    text->clear();
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        text->append(buffer, n);
    fclose(f);
    return true;
}

// `start /unix` returns once the process has started, so the script leaves
// a mark when the command has ended.
bool run_unix_command(const std::string &command, std::string *output)
{
    static int runs;
    // The process id and the counter keep names apart between processes and between calls.
    std::string name = "/tmp/quorrel_unix_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++runs);
    std::string script = "exec >/dev/null 2>&1 </dev/null\n(" + command + ") >" + name + ".out 2>&1\ntouch " +
                         name + ".done\n";
    if (!write_text("Z:" + name + ".sh", script))
        return false;
    bool ended = false;
    if (system(("start /unix /bin/sh " + name + ".sh").c_str()) == 0) {
        // Waits up to 500 times 20 ms, about 10 seconds. After that the result is false and output
        // is left untouched.
        for (int attempt = 0; attempt < 500 && !ended; attempt++) {
            ended = GetFileAttributesA(("Z:" + name + ".done").c_str()) != INVALID_FILE_ATTRIBUTES;
            if (!ended)
                Sleep(20);
        }
    }
    bool read = ended && read_text("Z:" + name + ".out", output);
    for (const char *suffix : {".sh", ".out", ".done"})
        DeleteFileA(("Z:" + name + suffix).c_str());
    return read;
}
