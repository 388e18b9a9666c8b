// The one translation unit that compiles the stb libraries.
#include <stdio.h>

#include "platform/os_services.h"

// The decoder's internal checks report instead of ending the process on a
// damaged file. Inside a fenced decode the report also abandons that decode,
// whose state can no longer be trusted; elsewhere the decoder carries on.
#define STBI_ASSERT(x)                                                                   \
    ((x) ? (void)0                                                                       \
         : (void)(printf("* STBI_ASSERT * %s:%i (%s)\n", __func__, __LINE__, #x), fflush(stdout), \
                  decoder_heap_assertion_failed()))

// The decoder's blocks come zeroed, within a fenced decode's budget, and on
// its list (platform/os_services.h).
#define STBI_MALLOC(size) decoder_heap_alloc(size)
#define STBI_REALLOC(block, size) decoder_heap_realloc(block, size)
#define STBI_FREE(block) decoder_heap_free(block)

// Byte-wise copies: unaligned word stores are undefined behaviour in C++.
#define STB_SPRINTF_NOUNALIGNED
#define STB_SPRINTF_IMPLEMENTATION
#include <stb_sprintf.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

// The encoder takes its blocks from the decoder's heap as well, always inside
// a fence (platform/png_encoder.cpp): it goes on without checking a block
// its growing buffers were refused, so a failed check of its own leaves the
// encode, and the fence gives back whatever it held.
#define STBIW_ASSERT(x) ((x) ? (void)0 : decoder_heap_assertion_failed())
#define STBIW_MALLOC(size) decoder_heap_alloc(size)
#define STBIW_REALLOC(block, size) decoder_heap_realloc(block, size)
#define STBIW_FREE(block) decoder_heap_free(block)
// Files are written by the platform layer, never by the encoder.
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
