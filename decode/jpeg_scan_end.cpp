// The end of a scan's entropy-coded data, found sixteen bytes at a time.
#include "decode/jpeg_scan_end.h"

#include <emmintrin.h>
#include <string.h>

// Sixteen bytes at a time while every 0xFF among them is a stuffed one,
// followed by 0x00: no marker starts there, and each pair is a byte of
// data. Where the next is, with *count grown by the data bytes passed. A
// photo's data has a stuffed byte every few hundred, each a call of memchr
// of its own below.
static int64_t skip_stuffed_data(const uint8_t *bytes, int64_t at, int64_t length, int64_t *count)
{
    const __m128i ff = _mm_set1_epi8((char)0xFF), zero = _mm_setzero_si128();
    int64_t p = at, stuffed = 0;
    while (p + 17 <= length) {
        __m128i here = _mm_loadu_si128((const __m128i *)(bytes + p));
        __m128i next = _mm_loadu_si128((const __m128i *)(bytes + p + 1));
        uint32_t marks = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(here, ff));
        uint32_t zeros = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(next, zero));
        if (marks & ~zeros)
            break;
        // Counted a bit at a time: most sixteen have none, and without the
        // processor's own count the compiler calls a function for it,
        // which took half the walk's time.
        for (; marks; marks &= marks - 1)
            stuffed++;
        p += 16;
    }
    // A pair across the last sixteen: its 0x00 is passed too.
    if (p > at && bytes[p - 1] == 0xFF)
        p++;
    *count += p - at - stuffed;
    return p;
}

bool jpeg_scan_data_end(const uint8_t *bytes, int64_t length, int64_t *at, int64_t *data_bytes, int *code)
{
    int64_t count = 0, p = *at;
    while (p < length) {
        p = skip_stuffed_data(bytes, p, length, &count);
        if (p >= length)
            break;
        // Runs of data bytes end only at a 0xFF.
        const uint8_t *ff = (const uint8_t *)memchr(bytes + p, 0xFF, (size_t)(length - p));
        int64_t run = ff ? ff - (bytes + p) : length - p;
        count += run;
        p += run;
        if (!ff)
            break;
        p++;
        int c = 0xFF;
        while (c == 0xFF && p < length)
            c = bytes[p++];
        if (c == 0xFF)
            break;
        if (c == 0)
            count++;
        else if (c < 0xD0 || c > 0xD7) {
            *at = p;
            *data_bytes = count;
            *code = c;
            return true;
        }
    }
    *at = p;
    return false;
}
