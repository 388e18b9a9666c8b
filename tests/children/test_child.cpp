// A console program that the process tests start as their child. Its mode is
// its first argument:
//   chatter      writes the chatter pattern, alternating between standard
//                output and standard error, in pieces both smaller and larger
//                than one pipe read
//   drain        reads standard input to its end, then writes "input ended";
//                "input still open" if the end has not come after a while,
//                so that a parent that keeps the input open fails its test
//                instead of hanging it
//   hold NAME    signals the event NAME_started, waits for NAME_release, then
//                signals NAME_finished
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string.h>

#include "chatter_pattern.h"

static const DWORD DRAIN_PATIENCE_MS = 20000;
static const DWORD HOLD_PATIENCE_MS = 30000;

// WriteFile, not the C runtime, so that nothing is buffered or translated
// and the two handles' pieces reach the shared pipe in the order written.
static void write_all(HANDLE to, const char *bytes, DWORD count)
{
    while (count > 0) {
        DWORD put = 0;
        if (!WriteFile(to, bytes, count, &put, nullptr) || put == 0)
            return;
        bytes += put;
        count -= put;
    }
}

static void write_text(const char *text)
{
    write_all(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)strlen(text));
}

static int chatter(void)
{
    static const int PIECES[] = {1, 5000, 7, 300, 4096, 2, 999};
    static char pattern[CHATTER_BYTES];
    for (int i = 0; i < CHATTER_BYTES; i++)
        pattern[i] = (char)chatter_byte(i);
    HANDLE streams[2] = {GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
    int at = 0;
    for (int piece = 0; at < CHATTER_BYTES; piece++) {
        int size = PIECES[piece % (sizeof(PIECES) / sizeof(PIECES[0]))];
        if (size > CHATTER_BYTES - at)
            size = CHATTER_BYTES - at;
        write_all(streams[piece % 2], pattern + at, (DWORD)size);
        at += size;
    }
    return 0;
}

static DWORD WINAPI read_to_end(void *)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    }
    return 0;
}

static int drain(void)
{
    HANDLE reader = CreateThread(nullptr, 0, read_to_end, nullptr, 0, nullptr);
    if (!reader) {
        write_text("no reader thread\n");
        return 1;
    }
    bool ended = WaitForSingleObject(reader, DRAIN_PATIENCE_MS) == WAIT_OBJECT_0;
    write_text(ended ? "input ended\n" : "input still open\n");
    // The reader may still be blocked in its read; ending the process ends it.
    ExitProcess(ended ? 0 : 1);
}

static HANDLE open_event(const char *name, const char *suffix)
{
    char full[256];
    if (strlen(name) + strlen(suffix) >= sizeof(full))
        return nullptr;
    strcpy(full, name);
    strcat(full, suffix);
    return OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, full);
}

static int hold(const char *name)
{
    HANDLE started = open_event(name, "_started");
    HANDLE release = open_event(name, "_release");
    HANDLE finished = open_event(name, "_finished");
    if (!started || !release || !finished)
        return 1;
    SetEvent(started);
    WaitForSingleObject(release, HOLD_PATIENCE_MS);
    SetEvent(finished);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "chatter") == 0)
        return chatter();
    if (argc >= 2 && strcmp(argv[1], "drain") == 0)
        return drain();
    if (argc >= 3 && strcmp(argv[1], "hold") == 0)
        return hold(argv[2]);
    write_text("unknown mode\n");
    return 2;
}
