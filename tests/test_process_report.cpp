// The note printed when a child process could not be started.
#include "platform/process_report.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>

// Each case redirects stdout, reports one failed start and compares the whole printed text, so
// wording, punctuation and line breaks are all fixed. Codes 2 and 123 come out with a symbolic
// name, while the others tried leave the parentheses empty. The callback flag changes the first
// line's wording and adds a second line holding the command.
TEST(ProcessReport, NamesTheCommonCodesAndEchoesTheCommandWithACallback)
{
    struct Case {
        uint32_t error;
        uint8_t with_callback;
        // Kept apart from the text so a case can pass fewer bytes than the literal holds: 4 with
        // "tool --flag" must echo "tool".
        int64_t length;
        const char *command;
        const char *printed;
    };
    const Case cases[] = {
        {2, 0, 10, "absent.exe", "* NOTE * Error starting process!!, 2 (ERROR_FILE_NOT_FOUND)\n"},
        {2, 1, 10, "absent.exe",
         "* NOTE * Error starting process (with callback path)!, 2 (ERROR_FILE_NOT_FOUND)\n* NOTE * (absent.exe)\n"},
        {123, 0, 3, "a<b", "* NOTE * Error starting process!!, 123 (ERROR_INVALID_NAME)\n"},
        {123, 1, 3, "a<b",
         "* NOTE * Error starting process (with callback path)!, 123 (ERROR_INVALID_NAME)\n* NOTE * (a<b)\n"},
        {5, 0, 4, "tool", "* NOTE * Error starting process!!, 5 ()\n"},
        {193, 1, 4, "tool", "* NOTE * Error starting process (with callback path)!, 193 ()\n* NOTE * (tool)\n"},
        // The echo is as long as the String says, not as its text.
        {2, 1, 4, "tool --flag",
         "* NOTE * Error starting process (with callback path)!, 2 (ERROR_FILE_NOT_FOUND)\n"
         "* NOTE * (tool)\n"},
        {2, 1, 0, "tool",
         "* NOTE * Error starting process (with callback path)!, 2 (ERROR_FILE_NOT_FOUND)\n"
         "* NOTE * ()\n"},
    };
    for (const Case &c : cases) {
        // A fresh capture per case, begun before the call, keeps one report's text out of the next
        // comparison.
        StdoutCapture capture;
        String command = {c.length, (char *)c.command};
        os_report_process_start_failure(c.error, c.with_callback, command);
        EXPECT_EQ(capture.finish(), c.printed) << c.error << " " << c.command;
    }
}

TEST(ProcessReport, ANullCommandEchoesNothing)
{
    StdoutCapture capture;
    // The length still claims 5 bytes, so a length check alone would not keep the null pointer
    // from being read.
    String command = {5, nullptr};
    os_report_process_start_failure(87, 1, command);
    EXPECT_EQ(capture.finish(), "* NOTE * Error starting process (with callback path)!, 87 ()\n* NOTE * ()\n");
}
