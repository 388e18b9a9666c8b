// The PNG writer: each band of rows is filtered with Paeth (row above the
// first is zero), compressed as an independent part of one deflate stream,
// and framed as an IDAT chunk by the thread that made it.
#include "decode/png_writer.h"

#include <string.h>

#include "decode/deflater.h"
#include "platform/os_services.h"
#include "render/row_bands.h"

static const int64_t PNG_BAND_BYTES_LEAST = 256 * 1024; // filtered bytes a band needs to pay for its own window
static const int32_t PNG_BANDS_PER_THREAD = 4;          // so a slow band leaves others work to share
static const uint64_t PNG_MAX_FILE = 0xFFFFFF00u;       // bytes: the heap takes 32-bit sizes

// Holds the CRC register change for each possible low byte, so crc32_of can take a byte per lookup
// instead of eight shifts.
struct CrcTable {
    uint32_t entry[256];
};

static CrcTable make_crc_table(void)
{
    CrcTable t;
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.entry[n] = c;
    }
    return t;
}

// Built before any band runs and only read afterwards, so the worker threads share it without a
// lock.
static const CrcTable CRC = make_crc_table();

static uint32_t crc32_of(const uint8_t *data, int64_t length)
{
    // The register starts as all ones and is inverted again on return, as the CRC of PNG chunks
    // requires.
    uint32_t c = 0xFFFFFFFFu;
    for (int64_t i = 0; i < length; i++)
        c = CRC.entry[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Stores the highest byte first, the order PNG uses for its integers: 13 becomes 0, 0, 0, 13.
static void put32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// A chunk around the `length` bytes already at out + 8: its length, type and CRC.
static int64_t frame_chunk(uint8_t *out, const char *type, int64_t length)
{
    put32(out, (uint32_t)length);
    memcpy(out + 4, type, 4);
    // The CRC covers the type and the data but not the length field, hence the start at out + 4
    // and the 4 extra bytes. The type must already be in place.
    put32(out + 8 + length, crc32_of(out + 4, length + 4));
    return length + 12;
}

// Shared by all the bands of one png_write. Each band writes only its own index in the arrays, so
// they need no lock; `failed` is atomic because any worker may set it while others read it.
struct PngBands {
    const Image *image;
    int32_t channels; // 3 or 4
    int64_t row_bytes;
    int32_t rows_per_band;
    uint8_t **chunks; // each band's IDAT chunk, whole
    int64_t *chunk_lengths;
    uint32_t *adlers;
    int64_t *filtered_lengths;
    const std::atomic<bool> *abandon;
    std::atomic<bool> failed;
};

// The row's samples in file order: red, green, blue and, with 4 channels, alpha.
static void unpack_row(const uint32_t *pixels, int32_t width, int32_t channels, uint8_t *row)
{
    for (int32_t x = 0; x < width; x++, row += channels) {
        uint32_t p = pixels[x];
        row[0] = (uint8_t)(p >> 16);
        row[1] = (uint8_t)(p >> 8);
        row[2] = (uint8_t)p;
        if (channels == 4)
            row[3] = (uint8_t)(p >> 24);
    }
}

static void paeth_row(const uint8_t *row, const uint8_t *above, int64_t bytes, int32_t bpp, uint8_t *out)
{
    for (int64_t i = 0; i < bytes; i++) {
        // Neighbours left of the row count as zero, so in the first pixel the prediction comes out
        // as the byte above.
        int32_t a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
        int32_t pa = b - c, pb = a - c, pc = a + b - 2 * c;
        pa = pa < 0 ? -pa : pa;
        pb = pb < 0 ? -pb : pb;
        pc = pc < 0 ? -pc : pc;
        // Ties go to left, then above, then upper left; a decoder must break them in the same
        // order. With a = 10, b = 20, c = 12 the distances are 8, 2 and 6, so 20 is predicted and
        // a byte of 23 is stored as 3.
        int32_t predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i] = (uint8_t)(row[i] - predicted);
    }
}

static void write_band(void *job, int32_t band, int32_t worker)
{
    (void)worker;
    PngBands *j = (PngBands *)job;
    int32_t w = j->image->width, y0 = band * j->rows_per_band;
    int32_t y1 = y0 + j->rows_per_band < j->image->height ? y0 + j->rows_per_band : j->image->height;
    int64_t stride = j->row_bytes + 1, filtered_length = stride * (y1 - y0);
    uint8_t *filtered = (uint8_t *)os_alloc((uint32_t)filtered_length);
    uint8_t *rows = (uint8_t *)os_alloc((uint32_t)(2 * j->row_bytes));
    // The 12 extra bytes are the chunk's length, type and CRC; the deflated data goes in at chunk
    // + 8, so framing needs no move.
    uint8_t *chunk = (uint8_t *)os_alloc((uint32_t)(deflate_part_bound(filtered_length) + 12));
    if (!filtered || !rows || !chunk || j->failed.load()) {
        j->failed = true;
    } else {
        uint8_t *above = rows, *current = rows + j->row_bytes;
        memset(above, 0, (size_t)j->row_bytes);
        // The row above comes from the image, not from the band before, so bands can run in any
        // order.
        if (y0 > 0)
            unpack_row(j->image->data + (int64_t)(y0 - 1) * w, w, j->channels, above);
        for (int32_t y = y0; y < y1; y++) {
            unpack_row(j->image->data + (int64_t)y * w, w, j->channels, current);
            uint8_t *out = filtered + (y - y0) * stride;
            out[0] = 4; // Paeth
            paeth_row(current, above, j->row_bytes, j->channels, out + 1);
            // The buffers trade places, so the row just filtered becomes the next one's row above
            // without being copied or unpacked again.
            uint8_t *t = above;
            above = current;
            current = t;
        }
        bool last = y1 == j->image->height;
        int64_t n = deflate_part(filtered, filtered_length, last, chunk + 8, j->abandon);
        if (n < 0) {
            j->failed = true;
        } else {
            j->adlers[band] = deflate_adler32(1, filtered, filtered_length);
            j->filtered_lengths[band] = filtered_length;
            j->chunk_lengths[band] = frame_chunk(chunk, "IDAT", n);
            j->chunks[band] = chunk;
            // The chunk now belongs to j->chunks and png_write frees it; clearing the pointer
            // keeps the os_free below from releasing it.
            chunk = nullptr;
        }
    }
    os_free(filtered);
    os_free(rows);
    os_free(chunk);
}

static bool all_opaque(const Image *image)
{
    int64_t pixels = (int64_t)image->width * image->height;
    for (int64_t i = 0; i < pixels; i++)
        if ((image->data[i] >> 24) != 0xFF)
            return false;
    return true;
}

// The file around the bands' chunks: signature, IHDR, the zlib header in
// a chunk of its own, the bands, the Adler-32 of all filtered rows, IEND.
static bool join_file(const PngBands &j, int32_t bands, String *png)
{
    static const uint8_t SIGNATURE[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    // Signature, IHDR (13 + 12), zlib header chunk (2 + 12), Adler-32 chunk (4 + 12), IEND, and a
    // zero byte after the file that png->length leaves out.
    uint64_t total = 8 + 25 + 14 + 16 + 12 + 1;
    for (int32_t b = 0; b < bands; b++)
        total += (uint64_t)j.chunk_lengths[b];
    uint8_t *file = total <= PNG_MAX_FILE ? (uint8_t *)os_alloc((uint32_t)total) : nullptr;
    if (!file)
        return false;
    uint8_t *at = file;
    memcpy(at, SIGNATURE, 8);
    at += 8;
    put32(at + 8, (uint32_t)j.image->width);
    put32(at + 12, (uint32_t)j.image->height);
    // Eight bits per sample, colour type 6 (RGBA) or 2 (RGB), then compression, filter method and
    // interlace, all zero.
    const uint8_t IHDR_REST[5] = {8, (uint8_t)(j.channels == 4 ? 6 : 2), 0, 0, 0};
    memcpy(at + 16, IHDR_REST, 5);
    at += frame_chunk(at, "IHDR", 13);
    at[8] = 0x78; // deflate, 32 KiB window, the fastest level
    at[9] = 0x01;
    at += frame_chunk(at, "IDAT", 2);
    uint32_t adler = 1;
    for (int32_t b = 0; b < bands; b++) {
        memcpy(at, j.chunks[b], (size_t)j.chunk_lengths[b]);
        at += j.chunk_lengths[b];
        // Joined in band order, as the checksum depends on the order of the bytes; each band's own
        // sum started from 1.
        adler = deflate_adler32_join(adler, j.adlers[b], j.filtered_lengths[b]);
    }
    put32(at + 8, adler);
    at += frame_chunk(at, "IDAT", 4);
    at += frame_chunk(at, "IEND", 0);
    *at = 0;
    png->data = (char *)file;
    png->length = at - file;
    return true;
}

bool png_write(const Image *image, RowBandPool *pool, String *png, const std::atomic<bool> *abandon)
{
    if (!image || !image->data || image->width <= 0 || image->height <= 0)
        return false;
    PngBands j;
    j.image = image;
    // An opaque picture drops its alpha bytes, a quarter of the samples, and loses nothing.
    j.channels = all_opaque(image) ? 3 : 4;
    j.row_bytes = (int64_t)image->width * j.channels;
    j.abandon = abandon;
    j.failed = false;
    // Bounding all the filtered bytes also keeps each band's filtered_length within the 32-bit
    // size it is cast to.
    if ((uint64_t)(j.row_bytes + 1) * (uint64_t)image->height > PNG_MAX_FILE)
        return false;
    int32_t threads = row_band_pool_threads(pool);
    int64_t least_rows = PNG_BAND_BYTES_LEAST / (j.row_bytes + 1) + 1;
    int64_t bands = (int64_t)threads * PNG_BANDS_PER_THREAD;
    // Fewer bands where they would fall short of the least size. At 1000 x 1000 with 3 channels a
    // filtered row is 3001 bytes, least_rows is 88, and 8 threads' 32 bands become 11.
    if (bands > image->height / least_rows)
        bands = image->height / least_rows;
    bands = bands < 1 ? 1 : bands;
    j.rows_per_band = (int32_t)((image->height + bands - 1) / bands);
    // Counted again, as rounding up the rows per band can leave fewer bands than planned: 10 rows
    // in 8 bands gives 2 rows each, so 5 bands. Without this the last bands would start past the
    // picture.
    int32_t count = (int32_t)((image->height + j.rows_per_band - 1) / j.rows_per_band);
    j.chunks = (uint8_t **)os_alloc((uint32_t)(sizeof(uint8_t *) * (size_t)count));
    j.chunk_lengths = (int64_t *)os_alloc((uint32_t)(sizeof(int64_t) * (size_t)count));
    j.filtered_lengths = (int64_t *)os_alloc((uint32_t)(sizeof(int64_t) * (size_t)count));
    j.adlers = (uint32_t *)os_alloc((uint32_t)(sizeof(uint32_t) * (size_t)count));
    bool written = false;
    if (j.chunks && j.chunk_lengths && j.filtered_lengths && j.adlers) {
        memset(j.chunks, 0, sizeof(uint8_t *) * (size_t)count);
        row_band_pool_run(pool, write_band, &j, count, threads);
        written = !j.failed.load() && join_file(j, count, png);
    }
    for (int32_t b = 0; j.chunks && b < count; b++)
        os_free(j.chunks[b]);
    os_free(j.chunks);
    os_free(j.chunk_lengths);
    os_free(j.filtered_lengths);
    os_free(j.adlers);
    return written;
}
