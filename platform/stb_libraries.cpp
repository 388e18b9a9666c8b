// The one translation unit that compiles the stb libraries.
#include <stdio.h>

// The decoder's internal checks report and carry on, like the rest of the
// program, instead of ending the process on a damaged file.
#define STBI_ASSERT(x)                                                                   \
    ((x) ? (void)0                                                                       \
         : (void)(printf("* STBI_ASSERT * %s:%i (%s)\n", __func__, __LINE__, #x), fflush(stdout)))

// Byte-wise copies: unaligned word stores are undefined behaviour in C++.
#define STB_SPRINTF_NOUNALIGNED
#define STB_SPRINTF_IMPLEMENTATION
#include <stb_sprintf.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

