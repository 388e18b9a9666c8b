// Console services and the fatal message box, in a process whose standard
// handles lead to files and pipes rather than a console, as the GUI program's do.
#include "platform/os_services.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <thread>

// Feeds the C runtime's standard input from a file for one test.
static void feed_stdin(const std::string &text)
{
    char folder[MAX_PATH], path[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    snprintf(path, sizeof(path), "%squorrel_in_%lu.txt", folder, (unsigned long)GetCurrentProcessId());
    FILE *f = fopen(path, "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    ASSERT_NE(freopen(path, "rb", stdin), nullptr);
}

TEST(ConsoleInput, ReadsOneLineAndDropsItsNewline)
{
    struct Case { const char *input; int capacity; const char *line; };
    static const Case cases[] = {
        {"abc\nnext\n", 16, "abc"},
        {"\nnext\n", 16, "\n"},          // a line of only its newline keeps it
        {"abcdefghij\n", 5, "abcd"},     // capacity - 1 bytes, nothing to strip
        {"last line without newline", 64, "last line without newline"},
    };
    for (const Case &c : cases) {
        feed_stdin(c.input);
        char buffer[64];
        memset(buffer, 'x', sizeof(buffer));
        os_read_console_line(c.capacity, buffer);
        EXPECT_EQ(std::string(buffer), c.line) << c.input;
    }
}

TEST(ConsoleWindow, WithoutAConsoleTheOperationsDoNothing)
{
    if (GetConsoleWindow() != nullptr)
        GTEST_SKIP() << "this process has a console window";
    Rect r = os_get_console_window_rect();
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_EQ(os_move_console_window(10, 10), 0);
    EXPECT_EQ(os_set_console_window_height(400), 0);
    os_flash_console_window();
}

TEST(ConsoleText, ColoursAndCursorFailQuietlyWhenOutputIsAFile)
{
    StdoutCapture capture;
    EXPECT_EQ(os_set_console_red(), 0);
    EXPECT_EQ(os_set_console_grey(), 0);
    EXPECT_EQ(os_get_console_width(), 0);
    os_move_console_cursor(-1000, 1);
    os_abort_all_threads();
    EXPECT_EQ(capture.finish(), "* TODO * os_abort_all_threads\n") << "nothing but the note reaches the file";
}

// Presses OK on the box once it appears, as a user would.
static void dismiss_box_when_shown(void)
{
    for (int i = 0; i < 500; i++) {
        HWND box = FindWindowW(nullptr, L"YA FUCKED UP");
        if (box) {
            wchar_t text[64] = {0};
            // The static text control of a message box has the id 0xFFFF.
            GetDlgItemTextW(box, 0xFFFF, text, 64);
            if (wcscmp(text, L"disk on fire \u00e9") == 0)
                fprintf(stderr, "the box showed its text\n");
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return;
        }
        Sleep(10);
    }
}

TEST(FatalMessageBoxDeathTest, ShowsTheTextThenEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread(dismiss_box_when_shown).detach();
            os_fatal_message_box("disk on fire \xc3\xa9");
        },
        "the box showed its text");
}
