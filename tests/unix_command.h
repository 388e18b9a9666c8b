// Linux programs run from a Windows test under Wine, for what only the X
// side can show: a window's X properties, what X programs paste.
#pragma once

#include <string>

// True under Wine when the Linux program exists (a path such as "/usr/bin/xprop").
bool wine_has_unix_program(const char *path);
// The X window Wine shows a top-level window in; 0 when there is none to be had.
unsigned long wine_x_window(void *hwnd);
// Runs the shell command line as a Linux process and waits for it to end;
// `output` gets its standard output and error. False when it could not be
// started or did not end within a few seconds.
bool run_unix_command(const std::string &command, std::string *output);
