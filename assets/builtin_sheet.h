// The interface sheet built into the executable: assets/icons.png, compiled
// in as bytes when the program is built (cmake/embed_file.cmake), so the
// viewer runs with no files of its own. The bytes are followed by one zero
// byte that `length` does not count, as the platform layer's Strings are.
#pragma once

#include "platform/os_window.h"

// Read only: `data` is not const only because String's is not.
extern const String builtin_sheet;
