// Child processes started through os_run_process. The child is the tests'
// own console program (children/test_child.cpp), built beside this one.
#include "platform/os_services.h"
#include "children/chatter_pattern.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>

#include <windows.h>

namespace {

std::vector<std::string> chunks;
std::vector<const char *> chunk_starts;

void record_chunk(const String *chunk)
{
    chunks.push_back(std::string(chunk->data, (size_t)chunk->length));
    chunk_starts.push_back(chunk->data);
}

std::string child_command(const std::string &arguments)
{
    wchar_t path[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t *slash = wcsrchr(path, L'\\');
    if (slash)
        slash[1] = 0;
    char folder[4 * MAX_PATH] = {0};
    WideCharToMultiByte(CP_UTF8, 0, path, -1, folder, sizeof(folder), nullptr, nullptr);
    return "\"" + std::string(folder) + "quorrel_test_child.exe\" " + arguments;
}

int32_t run(const std::string &command, ProcessOutputCallback callback, uint8_t show_window = 0)
{
    chunks.clear();
    chunk_starts.clear();
    String line = {(int64_t)command.size(), (char *)command.c_str()};
    return os_run_process(line, callback, show_window);
}

std::string joined_chunks()
{
    std::string all;
    for (const std::string &c : chunks)
        all += c;
    return all;
}

// The handles this process holds, as the system lists them.
long own_handle_count()
{
    typedef LONG(WINAPI * QuerySystemInformation)(ULONG, void *, ULONG, ULONG *);
    struct Entry {
        void *object;
        ULONG_PTR process_id;
        ULONG_PTR handle;
        ULONG access;
        USHORT back_trace, type;
        ULONG attributes, reserved;
    };
    struct Table {
        ULONG_PTR count, reserved;
        Entry entries[1];
    };
    const ULONG EXTENDED_HANDLE_INFORMATION = 64;
    const LONG INFO_LENGTH_MISMATCH = (LONG)0xC0000004;
    QuerySystemInformation query =
        (QuerySystemInformation)(void *)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
    if (!query)
        return -1;
    for (ULONG size = 1 << 20; size <= (1u << 28); size *= 2) {
        Table *table = (Table *)malloc(size);
        if (!table)
            return -1;
        LONG status = query(EXTENDED_HANDLE_INFORMATION, table, size, nullptr);
        if (status == INFO_LENGTH_MISMATCH) {
            free(table);
            continue;
        }
        long mine = -1;
        if (status == 0) {
            mine = 0;
            for (ULONG_PTR i = 0; i < table->count; i++)
                mine += table->entries[i].process_id == GetCurrentProcessId();
        }
        free(table);
        return mine;
    }
    return -1;
}

// Three named events the "hold" child opens: it sets the first when it runs
// and the last when it ends, and waits for the middle one in between.
struct HoldEvents {
    std::string name;
    HANDLE started, release, finished;

    HoldEvents()
    {
        name = "quorrel_hold_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
        started = CreateEventA(nullptr, TRUE, FALSE, (name + "_started").c_str());
        release = CreateEventA(nullptr, TRUE, FALSE, (name + "_release").c_str());
        finished = CreateEventA(nullptr, TRUE, FALSE, (name + "_finished").c_str());
    }
    ~HoldEvents()
    {
        CloseHandle(started);
        CloseHandle(release);
        CloseHandle(finished);
    }
    static int serial;
};
int HoldEvents::serial = 0;

// Generous: the child's start under a loaded emulator, not a speed claim.
const DWORD CHILD_PATIENCE_MS = 20000;

} // namespace

TEST(RunProcess, OutputArrivesWholeAndInOrderInChunksOfAtMost4096Bytes)
{
    std::string written;
    for (int i = 0; i < CHATTER_BYTES; i++)
        written += (char)chatter_byte(i);
    for (uint8_t show_window : {0, 1}) {
        ASSERT_EQ(run(child_command("chatter"), record_chunk, show_window), 0);
        // Standard output and standard error share the pipe, in the order written.
        EXPECT_TRUE(joined_chunks() == written) << "show_window " << (int)show_window << ": " << joined_chunks().size()
                                                << " bytes, not the " << written.size() << " written, or reordered";
        // The child writes 5000 bytes at once: no single read may hold them.
        EXPECT_GE(chunks.size(), 3u);
        for (size_t i = 0; i < chunks.size(); i++) {
            EXPECT_GE(chunks[i].size(), 1u) << "chunk " << i;
            EXPECT_LE(chunks[i].size(), 4096u) << "chunk " << i;
            EXPECT_EQ(chunk_starts[i], chunk_starts[0]) << "every chunk reuses one buffer";
        }
    }
}

TEST(RunProcess, AChildReadingItsInputMeetsItsEnd)
{
    // The child gives up after a while and says so, so a parent that kept
    // the input open fails here instead of hanging.
    ASSERT_EQ(run(child_command("drain"), record_chunk), 0);
    EXPECT_EQ(joined_chunks(), "input ended\n");
}

TEST(RunProcess, WithoutACallbackTheCallReturnsWhileTheChildRuns)
{
    HoldEvents hold;
    ASSERT_TRUE(hold.started && hold.release && hold.finished);
    ASSERT_EQ(run(child_command("hold " + hold.name), nullptr), 0);
    ASSERT_EQ(WaitForSingleObject(hold.started, CHILD_PATIENCE_MS), WAIT_OBJECT_0) << "the child never ran";
    // It cannot finish before it is released: had the call waited for it, it
    // would have given up waiting and finished by now.
    EXPECT_EQ(WaitForSingleObject(hold.finished, 0), (DWORD)WAIT_TIMEOUT);
    SetEvent(hold.release);
    EXPECT_EQ(WaitForSingleObject(hold.finished, CHILD_PATIENCE_MS), WAIT_OBJECT_0);
}

TEST(RunProcess, AFailedStartIsReportedAndReturns1)
{
    struct Case {
        std::string command;
        bool with_callback;
        int64_t length; // -1: the whole command
        const char *printed;
    };
    const Case cases[] = {
        {"quorrel_no_such_program.exe", false, -1, "* NOTE * Error starting process!!, 2 (ERROR_FILE_NOT_FOUND)\n"},
        {"quorrel_no_such_program.exe --flag", true, -1,
         "* NOTE * Error starting process (with callback path)!, 2 (ERROR_FILE_NOT_FOUND)\n"
         "* NOTE * (quorrel_no_such_program.exe --flag)\n"},
        // Only the String's length is echoed.
        {"quorrel_no_such_program.exe --flag", true, 7,
         "* NOTE * Error starting process (with callback path)!, 2 (ERROR_FILE_NOT_FOUND)\n* NOTE * (quorrel)\n"},
    };
    for (const Case &c : cases) {
        StdoutCapture capture;
        chunks.clear();
        String line = {c.length < 0 ? (int64_t)c.command.size() : c.length, (char *)c.command.c_str()};
        EXPECT_EQ(os_run_process(line, c.with_callback ? record_chunk : nullptr, 1), 1) << c.command;
        EXPECT_EQ(capture.finish(), c.printed) << c.command;
        EXPECT_TRUE(chunks.empty());
    }
}

// Windows calls a program name holding characters no file name may hold
// invalid (123). Wine's search for the program reports every name it cannot
// find as missing (2), so the code is taken from the system itself, asked
// the same question, and the report must name it as the system did.
TEST(RunProcess, AnInvalidNameIsReportedWithTheSystemsCode)
{
    std::string command = "\"quorrel<invalid>|name?.exe\" --flag";
    std::wstring wide(command.begin(), command.end());
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    ASSERT_FALSE(CreateProcessW(nullptr, &wide[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                &startup, &started));
    DWORD error = GetLastError();
    const char *name = error == 123 ? "ERROR_INVALID_NAME" : error == 2 ? "ERROR_FILE_NOT_FOUND" : "";
    for (bool with_callback : {false, true}) {
        StdoutCapture capture;
        EXPECT_EQ(run(command, with_callback ? record_chunk : nullptr), 1);
        std::string expected = with_callback ? "* NOTE * Error starting process (with callback path)!, "
                                             : "* NOTE * Error starting process!!, ";
        expected += std::to_string(error) + " (" + name + ")\n";
        if (with_callback)
            expected += "* NOTE * (" + command + ")\n";
        EXPECT_EQ(capture.finish(), expected);
    }
}

TEST(RunProcess, NoHandleOutlivesTheCall)
{
    HoldEvents hold;
    ASSERT_TRUE(hold.started && hold.release && hold.finished);
    auto run_every_kind = [&](bool hold_child) {
        EXPECT_EQ(run(child_command("chatter"), record_chunk), 0);
        EXPECT_EQ(run(child_command("drain"), record_chunk), 0);
        StdoutCapture quiet;
        EXPECT_EQ(run("quorrel_no_such_program.exe", record_chunk), 1);
        EXPECT_EQ(run("quorrel_no_such_program.exe", nullptr), 1);
        quiet.finish();
        if (hold_child) {
            EXPECT_EQ(run(child_command("hold " + hold.name), nullptr), 0);
        }
    };
    // Once first, for whatever the runtime sets up on first use.
    run_every_kind(false);
    long before = own_handle_count();
    ASSERT_GT(before, 0) << "the system does not list handles";
    run_every_kind(true);
    ASSERT_EQ(WaitForSingleObject(hold.started, CHILD_PATIENCE_MS), WAIT_OBJECT_0);
    EXPECT_EQ(own_handle_count(), before);
    SetEvent(hold.release);
    EXPECT_EQ(WaitForSingleObject(hold.finished, CHILD_PATIENCE_MS), WAIT_OBJECT_0);
}
