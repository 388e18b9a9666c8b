// The platform layer's own steps behind os_services.h: the system-independent
// parts of the console, file and clipboard services, kept apart from the
// public services so that only the layer's implementation files and its
// tests see them. Like os_services.h it names no system type.
#pragma once

#include "platform/os_services.h"

// ------------------------------------------------------------------- console

// Strips the newline os_read_console_line leaves behind, when the line is
// longer than one byte.
void os_strip_console_newline(char *buffer);
// The cursor column after moving by dx: never left of column 0.
int32_t os_console_column_after(int32_t column, int32_t dx);

// --------------------------------------------------------------------- files

// Replaces every backslash in the first `length` bytes by '/'.
void os_forward_slashes(char *text, int64_t length);
// The folder-browse result for a UTF-8 path of n bytes: a new heap block of
// n + 2 bytes, '/' separators, a '/' at n and a zero at n + 1; `length` is
// n + 2, counting the zero. 1 when no block could be had, `out` untouched.
int32_t os_folder_browse_result(String path, String *out);
// The listing's search pattern in a new heap block: the folder's `length`
// bytes, a '/' unless it already ends in a separator, '*' and a zero byte;
// "*" for an empty folder. `length` gets its length without the zero. Null
// when the heap refuses or the pattern would not fit 32 bits.
char *os_listing_pattern(String folder, int64_t *length);
// Bytes of the whole-file block for a file of `size` bytes: size + (size mod
// 64); -1 when that does not fit in 32 bits (or size is negative).
int64_t os_whole_file_block_size(int64_t size);

// ----------------------------------------------------------------- clipboard

// The pure step behind the CF_DIB choice: the block behind a 14-byte BMP file
// header whose pixel offset counts the masks and the colour table. 0 with a
// new heap block in `out`, 1 (nothing allocated) for a block too small or
// too large, or whose header does not fit it.
int32_t os_bmp_from_dib(const uint8_t *block, uint64_t size, String *out);
// Bytes of the CF_DIBV5 block for a picture: the 124-byte header and
// 4-byte pixels; 0 for an empty picture or one whose block would not fit 32
// bits.
uint64_t os_dibv5_size(const Image *image);
// Writes that block into `block`: bottom-up rows, BI_BITFIELDS masks for
// red, green, blue and alpha in the pixel's own order, sRGB, the picture's
// straight alpha kept.
void os_write_dibv5(const Image *image, uint8_t *block);

// --------------------------------------------------------------- PNG encoding

// The picture as a PNG file (8-bit RGBA) in a new heap block followed by a
// zero byte that the length does not count; the caller frees png->data with
// os_free. False, `png` untouched, for an empty picture, one too large for
// the encoder's arithmetic (more than 512 MiB of filtered rows), or when
// memory runs out. Not for use inside a fenced decode: the encoder takes
// the decoder's heap and fence for its own blocks.
bool os_encode_png(const Image *image, String *png);
// As os_encode_png with the encoder's blocks limited to `budget` bytes at
// once, so that running out of memory can be had on purpose.
bool os_encode_png_within(const Image *image, String *png, uint64_t budget);
