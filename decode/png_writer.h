// Pictures written as PNG files, fast: rows filtered and compressed in bands
// on several threads, each band's compressed bytes an IDAT chunk of its own.
#pragma once

#include <stdint.h>

#include <atomic>

#include "platform/os_window.h"

struct RowBandPool;

// The picture as a PNG file: 8-bit RGB when every pixel is opaque, else RGBA
// (straight alpha, the colour under alpha 0 kept). In a new heap block
// followed by a zero byte the length does not count; the caller frees
// png->data with os_free. The pool's threads share the bands (null: this
// thread alone). False, `png` untouched, for an empty picture, one whose
// file could pass 4 GiB, when memory runs out, or once `*abandon` (when
// given) turns true.
bool png_write(const Image *image, RowBandPool *pool, String *png, const std::atomic<bool> *abandon);
