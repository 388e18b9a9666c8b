// The JPEG marker walk. It follows the decoder's own reading of markers and
// segments (fill bytes, junk between header segments, stuffed bytes and
// restart markers inside entropy-coded data), so every table and scan the
// decoder would act on is seen here first. Where the decoder would fail
// anyway, the walk refuses too. Each scan's entropy-coded data is then read
// as the decoder reads it, so that a scan whose data ends before its blocks
// do is refused: the decoder would read on past the data's end with its bit
// count gone negative, and shift by 32 or more.
#include "decode/picture_guard.h"

#include "decode/jpeg_decoder.h"
#include "decode/jpeg_scan_end.h"

#include "platform/os_window.h"

#include <string.h>

static const int JPEG_NO_MARKER = -1;
static const int JPEG_MAX_SCANS = 256;           // real encoders write at most a few dozen
static const uint64_t JPEG_BASELINE_BITS = 2;    // least bits a baseline block costs: a DC code and an end of block
static const uint64_t JPEG_DC_BITS = 1;          // least bits a progressive DC block costs, first scan or refinement
static const int32_t JPEG_MAX_DC = 32767;        // |DC| past which the decoder's products overflow; real ones stay below 2048
static const int JPEG_MAX_CODES = 255;           // the decoder's fast table marks "none" with index 255
// Work, in picture_guard.h's units, as our decoder spends it: a block in a
// scan costs its loop and the coefficients of the scan's band, read on one
// thread; at the end each block is made into pixels by an inverse transform
// and colour conversion, on every core.
static const uint64_t JPEG_BLOCK_VISIT_WORK = 16;
static const uint64_t JPEG_COEFFICIENT_WORK = 2;
static const uint64_t JPEG_PIXEL_BLOCK_WORK = 128;

struct JpegHuffman {
    bool defined;
    uint32_t limit[17];  // per code length: the first code past that length's codes
    int32_t offset[17];  // per code length: symbol index minus code
    uint8_t symbols[256];
    uint16_t fast[1 << 9]; // per 9-bit prefix: the length and symbol of a code no longer, or 0
};

struct JpegComponent {
    int id, h, v;
    int dc_table, ac_table;
    bool dc_coded;        // its DC coefficients come in some scan already walked
    int64_t blocks_wide;  // blocks in a row of the decoder's coefficients, whole MCUs wide
    uint64_t *nonzero;    // progressive: per block, which coefficients (zigzag order) are not 0
};

struct JpegWalk {
    const uint8_t *bytes;
    int64_t length;
    int64_t at;
    bool overrun;
    JpegHuffman dc[4], ac[4];
    bool progressive;
    int component_count;
    JpegComponent components[4];
    int64_t width, height;
    int h_max, v_max;
    int64_t mcu_x, mcu_y;
    int restart_interval;
    uint64_t work; // block visits and coefficients, as picture_guard.h weighs them
    int scans;
    bool reading;  // each scan's entropy-coded data is read as the decoder reads it
};

static int next_byte(JpegWalk *w)
{
    if (w->at >= w->length) {
        w->overrun = true;
        return 0;
    }
    return w->bytes[w->at++];
}

static int next_16(JpegWalk *w)
{
    int high = next_byte(w);
    return (high << 8) | next_byte(w);
}

static bool skip(JpegWalk *w, int64_t count)
{
    if (count < 0 || count > w->length - w->at)
        return false;
    w->at += count;
    return true;
}

// As the decoder reads a marker: one 0xFF, any fill 0xFFs, the code.
static int next_marker(JpegWalk *w)
{
    if (next_byte(w) != 0xFF)
        return JPEG_NO_MARKER;
    int code = 0xFF;
    while (code == 0xFF && !w->overrun)
        code = next_byte(w);
    return w->overrun ? JPEG_NO_MARKER : code;
}

// Between header segments the decoder skips bytes until it meets a marker.
static int next_marker_skipping(JpegWalk *w)
{
    int code = next_marker(w);
    while (code == JPEG_NO_MARKER) {
        if (w->at >= w->length)
            return JPEG_NO_MARKER;
        code = next_marker(w);
    }
    return code;
}

// The decoder's own test of code lengths: no length may hold more codes than it has room for.
static bool code_lengths_fit(const int counts[16])
{
    uint64_t code = 0;
    for (int length = 1; length <= 16; length++) {
        if (counts[length - 1]) {
            code += (uint64_t)counts[length - 1];
            if (code - 1 >= ((uint64_t)1 << length))
                return false;
        }
        code <<= 1;
    }
    return true;
}

// The first code each 9-bit prefix starts with, as the canonical search finds it.
static void build_fast_codes(JpegHuffman *t)
{
    for (uint32_t prefix = 0; prefix < 512; prefix++) {
        t->fast[prefix] = 0;
        for (int length = 1; length <= 9; length++) {
            uint32_t code = prefix >> (9 - length);
            if (code < t->limit[length]) {
                t->fast[prefix] = (uint16_t)(length << 8 | t->symbols[(int32_t)code + t->offset[length]]);
                break;
            }
        }
    }
}

// Canonical codes, as the decoder assigns them.
static void build_huffman(JpegHuffman *t, const int counts[16], const uint8_t *symbols, int total)
{
    uint32_t code = 0;
    int32_t index = 0;
    for (int length = 1; length <= 16; length++) {
        t->offset[length] = index - (int32_t)code;
        code += (uint32_t)counts[length - 1];
        index += counts[length - 1];
        t->limit[length] = code;
        code <<= 1;
    }
    memset(t->symbols, 0, sizeof(t->symbols));
    memcpy(t->symbols, symbols, (size_t)total);
    build_fast_codes(t);
    t->defined = true;
}

// The decoder sizes its tables for 256 codes and copies the declared number,
// so a table whose counts add past 256 writes past them; one of 256 codes
// takes the fast table's "none" index for its last code and decodes by other
// rules than the codes' own.
static bool walk_huffman_tables(JpegWalk *w)
{
    int64_t left = next_16(w) - 2;
    while (left > 0) {
        int q = next_byte(w);
        int table_class = q >> 4, slot = q & 15;
        if (table_class > 1 || slot > 3)
            return false;
        int counts[16], total = 0;
        for (int i = 0; i < 16; i++) {
            counts[i] = next_byte(w);
            total += counts[i];
        }
        left -= 17;
        if (total > JPEG_MAX_CODES || total > left || !code_lengths_fit(counts) || total > w->length - w->at)
            return false;
        build_huffman(&(table_class == 0 ? w->dc : w->ac)[slot], counts, w->bytes + w->at, total);
        w->at += total;
        left -= total;
    }
    return left == 0 && !w->overrun;
}

static bool walk_quantisation_tables(JpegWalk *w)
{
    int64_t left = next_16(w) - 2;
    while (left > 0) {
        int q = next_byte(w);
        int precision = q >> 4, slot = q & 15;
        if (precision > 1 || slot > 3 || !skip(w, precision ? 128 : 64))
            return false;
        left -= precision ? 129 : 65;
    }
    return left == 0 && !w->overrun;
}

// The segments the decoder accepts anywhere: tables, restart interval,
// application data and comments. Any other code makes it fail.
static bool walk_segment(JpegWalk *w, int code)
{
    if (code == 0xC4)
        return walk_huffman_tables(w);
    if (code == 0xDB)
        return walk_quantisation_tables(w);
    if (code == 0xDD) {
        bool ok = next_16(w) == 4;
        w->restart_interval = next_16(w);
        return ok && !w->overrun;
    }
    if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE) {
        int64_t length = next_16(w);
        return !w->overrun && length >= 2 && skip(w, length - 2);
    }
    return false;
}

static bool walk_frame(JpegWalk *w)
{
    int length = next_16(w);
    if (length < 11 || next_byte(w) != 8)
        return false;
    w->height = next_16(w);
    w->width = next_16(w);
    w->component_count = next_byte(w);
    int n = w->component_count;
    if (w->width == 0 || w->height == 0 || (n != 1 && n != 3 && n != 4) || length != 8 + 3 * n)
        return false;
    w->h_max = w->v_max = 1;
    for (int i = 0; i < n; i++) {
        JpegComponent &c = w->components[i];
        c.id = next_byte(w);
        int sampling = next_byte(w);
        c.h = sampling >> 4;
        c.v = sampling & 15;
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || next_byte(w) > 3)
            return false;
        if (c.h > w->h_max)
            w->h_max = c.h;
        if (c.v > w->v_max)
            w->v_max = c.v;
    }
    // The decoder resamples only by whole ratios.
    for (int i = 0; i < n; i++)
        if (w->h_max % w->components[i].h || w->v_max % w->components[i].v)
            return false;
    w->mcu_x = (w->width + 8 * w->h_max - 1) / (8 * w->h_max);
    w->mcu_y = (w->height + 8 * w->v_max - 1) / (8 * w->v_max);
    // Every block is made into pixels at the end; that much is owed from the start.
    for (int i = 0; i < n; i++) {
        w->components[i].blocks_wide = w->mcu_x * w->components[i].h;
        w->work += (uint64_t)(w->components[i].blocks_wide * w->mcu_y * w->components[i].v) * JPEG_PIXEL_BLOCK_WORK;
    }
    return !w->overrun;
}

static int64_t component_blocks(const JpegWalk *w, const JpegComponent &c)
{
    int64_t x = (w->width * c.h + w->h_max - 1) / w->h_max;
    int64_t y = (w->height * c.v + w->v_max - 1) / w->v_max;
    return ((x + 7) / 8) * ((y + 7) / 8);
}

struct JpegScan {
    int count;
    int order[4];
    int spectrum_start, spectrum_end, high_bit, low_bit;
};

static bool read_scan_header(JpegWalk *w, JpegScan *s)
{
    int length = next_16(w);
    s->count = next_byte(w);
    if (s->count < 1 || s->count > 4 || s->count > w->component_count || length != 6 + 2 * s->count)
        return false;
    for (int i = 0; i < s->count; i++) {
        int id = next_byte(w), tables = next_byte(w), which = 0;
        while (which < w->component_count && w->components[which].id != id)
            which++;
        if (which == w->component_count || (tables >> 4) > 3 || (tables & 15) > 3)
            return false;
        w->components[which].dc_table = tables >> 4;
        w->components[which].ac_table = tables & 15;
        s->order[i] = which;
    }
    s->spectrum_start = next_byte(w);
    s->spectrum_end = next_byte(w);
    int bits = next_byte(w);
    s->high_bit = bits >> 4;
    int low_bit = s->low_bit = bits & 15;
    if (!w->progressive) {
        s->spectrum_end = 63;
        return s->spectrum_start == 0 && bits == 0 && !w->overrun;
    }
    if (s->spectrum_start > s->spectrum_end || s->spectrum_end > 63 || s->high_bit > 13 || low_bit > 13)
        return false;
    // The decoder takes DC alone, in any number of components, and AC bands one component at a time.
    bool dc = s->spectrum_start == 0;
    if ((dc && s->spectrum_end != 0) || (!dc && s->count != 1))
        return false;
    return !w->overrun;
}

// A scan may only use tables defined before it, and AC or refinement data
// only for components whose DC came first; an undefined table makes the
// decoder index stale memory.
static bool scan_tables_ready(JpegWalk *w, const JpegScan *s)
{
    bool dc_first = !w->progressive || (s->spectrum_start == 0 && s->high_bit == 0);
    bool uses_ac = !w->progressive || s->spectrum_start > 0;
    for (int i = 0; i < s->count; i++) {
        JpegComponent &c = w->components[s->order[i]];
        if (dc_first && !w->dc[c.dc_table].defined)
            return false;
        if (uses_ac && !w->ac[c.ac_table].defined)
            return false;
        if (!dc_first && !c.dc_coded)
            return false;
    }
    for (int i = 0; i < s->count; i++)
        if (dc_first)
            w->components[s->order[i]].dc_coded = true;
    return true;
}

// ------------------------------------------------- entropy-coded data

// The decoder's bit reader: a 32-bit buffer filled a byte at a time, zeros
// once it has met a marker. `real` counts the bits that came from the data;
// a read past them is the start of what the decoder gets wrong.
struct JpegBits {
    const uint8_t *bytes;
    int64_t length, at;
    uint32_t buffer;
    int count, real;
    bool ended;
    int marker;
    bool past_data; // a read went past the data: the scan is refused
};

static int bits_byte(JpegBits *r)
{
    return r->at < r->length ? r->bytes[r->at++] : 0;
}

// Fills as the decoder does: up to 25 bits or more, stopping at a marker.
static void bits_fill(JpegBits *r)
{
    do {
        uint32_t b = r->ended ? 0 : (uint32_t)bits_byte(r);
        if (b == 0xFF) {
            int c = bits_byte(r);
            while (c == 0xFF)
                c = bits_byte(r);
            if (c != 0) {
                r->marker = c;
                r->ended = true;
                return;
            }
        }
        r->buffer |= b << (24 - r->count);
        r->count += 8;
        if (!r->ended)
            r->real += 8;
    } while (r->count <= 24);
}

static uint32_t bits_take(JpegBits *r, int n)
{
    if (n == 0)
        return 0;
    if (n > r->real) {
        r->past_data = true;
        return 0;
    }
    uint32_t value = r->buffer >> (32 - n);
    r->buffer <<= n;
    r->count -= n;
    r->real -= n;
    return value;
}

static uint32_t bits_get(JpegBits *r, int n)
{
    if (r->count < n)
        bits_fill(r);
    return bits_take(r, n);
}

// The decoder's receive-and-extend: n bits as a signed magnitude.
static int32_t bits_extend(JpegBits *r, int n)
{
    if (n == 0)
        return 0;
    int32_t v = (int32_t)bits_get(r, n);
    return v < (1 << (n - 1)) ? v - ((1 << n) - 1) : v;
}

// -1 where no code matches, which makes the decoder fail.
static int bits_huffman(JpegBits *r, const JpegHuffman *t)
{
    if (r->count < 16)
        bits_fill(r);
    // Most codes are short: their first 9 bits find them at once.
    uint32_t fast = t->fast[r->buffer >> 23];
    if (fast) {
        bits_take(r, (int)(fast >> 8));
        return (int)(fast & 0xFF);
    }
    for (int length = 10; length <= 16; length++) {
        uint32_t code = r->buffer >> (32 - length);
        if (code < t->limit[length]) {
            bits_take(r, length);
            return t->symbols[(int32_t)code + t->offset[length]];
        }
    }
    return -1;
}

// The state of one scan's reading, as the decoder keeps it.
struct JpegScanRead {
    JpegBits bits;
    int32_t dc_prediction[4];
    int eob_run;
    int todo;
};

static bool dc_add(JpegScanRead *s, int component, int t)
{
    if (t < 0 || t > 15)
        return false;
    int32_t dc = s->dc_prediction[component] + bits_extend(&s->bits, t);
    s->dc_prediction[component] = dc;
    return dc >= -JPEG_MAX_DC && dc <= JPEG_MAX_DC;
}

static bool read_baseline_block(JpegScanRead *s, const JpegComponent &c, int component, const JpegWalk *w)
{
    JpegBits *r = &s->bits;
    if (r->count < 16)
        bits_fill(r);
    if (!dc_add(s, component, bits_huffman(r, &w->dc[c.dc_table])))
        return false;
    int k = 1;
    do {
        if (r->count < 16)
            bits_fill(r);
        int rs = bits_huffman(r, &w->ac[c.ac_table]);
        if (rs < 0)
            return false;
        if ((rs & 15) == 0) {
            if (rs != 0xF0)
                break;
            k += 16;
        } else {
            k += rs >> 4;
            bits_extend(r, rs & 15);
            k++;
        }
    } while (k < 64);
    return !r->past_data;
}

static uint64_t zigzag_bit(int k)
{
    return (uint64_t)1 << (k < 63 ? k : 63); // the decoder's table sends indices past the end to the last
}

static bool read_dc_block(JpegScanRead *s, const JpegScan *scan, const JpegComponent &c, int component,
                          uint64_t *nonzero, const JpegWalk *w)
{
    JpegBits *r = &s->bits;
    if (r->count < 16)
        bits_fill(r);
    if (scan->high_bit != 0) {
        bits_get(r, 1);
        return !r->past_data;
    }
    *nonzero = 0; // a first DC scan clears the block
    return dc_add(s, component, bits_huffman(r, &w->dc[c.dc_table])) && !r->past_data;
}

static bool read_ac_first(JpegScanRead *s, const JpegScan *scan, const JpegHuffman *t, uint64_t *nonzero)
{
    if (s->eob_run > 0) {
        s->eob_run--;
        return true;
    }
    JpegBits *r = &s->bits;
    int k = scan->spectrum_start;
    do {
        if (r->count < 16)
            bits_fill(r);
        int rs = bits_huffman(r, t);
        if (rs < 0)
            return false;
        int size = rs & 15, run = rs >> 4;
        if (size == 0) {
            if (run < 15) {
                s->eob_run = (1 << run) + (int)bits_get(r, run) - 1;
                break;
            }
            k += 16;
        } else {
            k += run;
            int32_t value = bits_extend(r, size) * (1 << scan->low_bit);
            // The decoder keeps the product as a short, which may be 0.
            if (value & 0xFFFF)
                *nonzero |= zigzag_bit(k);
            else
                *nonzero &= ~zigzag_bit(k);
            k++;
        }
    } while (k <= scan->spectrum_end);
    return !r->past_data;
}

// A refinement reads a correction bit for every coefficient already not 0,
// so it needs to know which are.
static bool read_ac_refinement(JpegScanRead *s, const JpegScan *scan, const JpegHuffman *t, uint64_t *nonzero)
{
    JpegBits *r = &s->bits;
    int k = scan->spectrum_start;
    if (s->eob_run > 0) {
        s->eob_run--;
        for (; k <= scan->spectrum_end; k++)
            if (*nonzero & zigzag_bit(k))
                bits_get(r, 1);
        return !r->past_data;
    }
    do {
        int rs = bits_huffman(r, t);
        if (rs < 0)
            return false;
        int size = rs & 15, run = rs >> 4;
        if (size == 0 && run < 15) {
            s->eob_run = (1 << run) - 1 + (int)bits_get(r, run);
            run = 64;
        } else if (size != 0) {
            if (size != 1)
                return false;
            bits_get(r, 1);
        }
        while (k <= scan->spectrum_end) {
            uint64_t bit = zigzag_bit(k++);
            if (*nonzero & bit) {
                bits_get(r, 1);
            } else if (run == 0) {
                if (size != 0)
                    *nonzero |= bit;
                break;
            } else {
                run--;
            }
        }
    } while (k <= scan->spectrum_end);
    return !r->past_data;
}

static void scan_read_reset(JpegScanRead *s, const JpegWalk *w)
{
    JpegBits bits = s->bits;
    bits.buffer = 0;
    bits.count = bits.real = 0;
    bits.ended = false;
    bits.marker = JPEG_NO_MARKER;
    s->bits = bits;
    memset(s->dc_prediction, 0, sizeof(s->dc_prediction));
    s->eob_run = 0;
    s->todo = w->restart_interval ? w->restart_interval : 0x7FFFFFFF;
}

// After each restart interval the decoder expects a restart marker; any
// other ends the scan there, as a real file's end does. False: go on.
static bool interval_ends_scan(JpegScanRead *s, const JpegWalk *w)
{
    if (--s->todo > 0)
        return false;
    if (s->bits.count < 24)
        bits_fill(&s->bits);
    if (s->bits.marker < 0xD0 || s->bits.marker > 0xD7)
        return true;
    scan_read_reset(s, w);
    return false;
}

static bool read_block(JpegScanRead *s, const JpegScan *scan, int component, int64_t block, const JpegWalk *w)
{
    const JpegComponent &c = w->components[component];
    if (!w->progressive)
        return read_baseline_block(s, c, component, w);
    uint64_t *nonzero = &c.nonzero[block];
    if (scan->spectrum_start == 0)
        return read_dc_block(s, scan, c, component, nonzero, w);
    if (scan->high_bit == 0)
        return read_ac_first(s, scan, &w->ac[c.ac_table], nonzero);
    return read_ac_refinement(s, scan, &w->ac[c.ac_table], nonzero);
}

// One component alone: its own blocks in rows, each an MCU.
static bool read_single_scan(JpegScanRead *s, const JpegScan *scan, const JpegWalk *w)
{
    int component = scan->order[0];
    const JpegComponent &c = w->components[component];
    int64_t wide = ((w->width * c.h + w->h_max - 1) / w->h_max + 7) / 8;
    int64_t high = ((w->height * c.v + w->v_max - 1) / w->v_max + 7) / 8;
    for (int64_t y = 0; y < high; y++)
        for (int64_t x = 0; x < wide; x++) {
            if (!read_block(s, scan, component, x + y * c.blocks_wide, w))
                return false;
            if (interval_ends_scan(s, w))
                return true;
        }
    return true;
}

static bool read_interleaved_scan(JpegScanRead *s, const JpegScan *scan, const JpegWalk *w)
{
    for (int64_t j = 0; j < w->mcu_y; j++)
        for (int64_t i = 0; i < w->mcu_x; i++) {
            for (int k = 0; k < scan->count; k++) {
                int component = scan->order[k];
                const JpegComponent &c = w->components[component];
                for (int y = 0; y < c.v; y++)
                    for (int x = 0; x < c.h; x++)
                        if (!read_block(s, scan, component, (i * c.h + x) + (j * c.v + y) * c.blocks_wide, w))
                            return false;
            }
            if (interval_ends_scan(s, w))
                return true;
        }
    return true;
}

// A progressive file's blocks get their map of coefficients not 0 at the
// first scan; the heap zeroes them, as it does the decoder's coefficients.
static bool give_nonzero_maps(JpegWalk *w)
{
    for (int i = 0; i < w->component_count; i++) {
        JpegComponent &c = w->components[i];
        if (c.nonzero)
            continue;
        uint64_t bytes = (uint64_t)c.blocks_wide * (uint64_t)(w->mcu_y * c.v) * sizeof(uint64_t);
        c.nonzero = (uint64_t *)os_alloc_zeroed((uint32_t)bytes);
        if (!c.nonzero)
            return false;
    }
    return true;
}

static bool read_scan_data(JpegWalk *w, const JpegScan *scan, int64_t data_at)
{
    if (w->progressive && !give_nonzero_maps(w))
        return false;
    JpegScanRead s = {};
    s.bits.bytes = w->bytes;
    s.bits.length = w->length;
    s.bits.at = data_at;
    scan_read_reset(&s, w);
    return scan->count == 1 ? read_single_scan(&s, scan, w) : read_interleaved_scan(&s, scan, w);
}

// One scan: header, tables, and enough entropy-coded bits for its blocks.
// The decoder pads missing data with zeros and would otherwise decode a
// whole declared picture out of nothing. Its work is weighed before its data
// is read as the decoder would. *code is the marker after the data.
static bool walk_scan(JpegWalk *w, int *code)
{
    JpegScan s;
    if (!read_scan_header(w, &s) || !scan_tables_ready(w, &s) || ++w->scans > JPEG_MAX_SCANS)
        return false;
    int64_t blocks = 0;
    if (s.count == 1) {
        blocks = component_blocks(w, w->components[s.order[0]]);
    } else {
        for (int i = 0; i < s.count; i++)
            blocks += w->mcu_x * w->mcu_y * w->components[s.order[i]].h * w->components[s.order[i]].v;
    }
    uint64_t least_bits = !w->progressive ? JPEG_BASELINE_BITS : s.spectrum_start == 0 ? JPEG_DC_BITS : 0;
    int64_t data_at = w->at, data_bytes = 0;
    if (!jpeg_scan_data_end(w->bytes, w->length, &w->at, &data_bytes, code) ||
        (uint64_t)data_bytes * 8 < (uint64_t)blocks * least_bits)
        return false;
    uint64_t band = (uint64_t)(s.spectrum_end - s.spectrum_start + 1);
    w->work += (uint64_t)blocks * (JPEG_BLOCK_VISIT_WORK + JPEG_COEFFICIENT_WORK * band);
    if (!w->reading)
        return true;
    // Weighed already, before any scan was read; checked again as it reads.
    return w->work <= picture_work_allowance(w->width * w->height) && read_scan_data(w, &s, data_at);
}

// Every component must have its DC coefficients in some scan; the work of
// the scans is weighed against the picture's pixels (picture_guard.h).
static bool components_all_coded(const JpegWalk *w)
{
    for (int i = 0; i < w->component_count; i++)
        if (!w->components[i].dc_coded)
            return false;
    return true;
}

static bool walk_header(JpegWalk *w)
{
    int code = next_marker(w);
    while (code != 0xC0 && code != 0xC1 && code != 0xC2) {
        if (!walk_segment(w, code))
            return false;
        code = next_marker_skipping(w);
    }
    w->progressive = code == 0xC2;
    return walk_frame(w);
}

static bool walk_scans(JpegWalk *w)
{
    int code = next_marker(w);
    while (code != 0xD9) {
        if (code == 0xDA) {
            if (!walk_scan(w, &code))
                return false;
            continue;
        }
        if (code == 0xDC) {
            bool ok = next_16(w) == 4 && next_16(w) == w->height;
            if (!ok || w->overrun)
                return false;
        } else if (!walk_segment(w, code)) {
            return false;
        }
        code = next_marker(w);
    }
    return components_all_coded(w);
}

// The whole walk; its work, or UINT64_MAX where the walk refuses.
static uint64_t walk_stream(const uint8_t *bytes, int64_t length, bool reading)
{
    // The decoder would also take fill bytes before the start marker; real files have none.
    if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return UINT64_MAX;
    JpegWalk w = {};
    w.bytes = bytes;
    w.length = length;
    w.at = 2;
    w.reading = reading;
    bool acceptable = walk_header(&w) && walk_scans(&w);
    for (int i = 0; i < 4; i++)
        if (w.components[i].nonzero)
            os_free(w.components[i].nonzero);
    return acceptable ? w.work : UINT64_MAX;
}

bool jpeg_stream_acceptable(const uint8_t *bytes, int64_t length)
{
    return walk_stream(bytes, length, false) != UINT64_MAX;
}

uint64_t jpeg_decode_work(const uint8_t *bytes, int64_t length)
{
    return walk_stream(bytes, length, false);
}

bool jpeg_data_acceptable(const uint8_t *bytes, int64_t length)
{
    return walk_stream(bytes, length, true) != UINT64_MAX;
}

// The walk from the start marker to the frame's end, for the sizes of
// what the decoder holds; false for no frame.
static bool walk_to_frame(const uint8_t *bytes, int64_t length, JpegWalk *w)
{
    *w = JpegWalk{};
    w->bytes = bytes;
    w->length = length;
    w->at = 2;
    return length >= 4 && walk_header(w);
}

uint64_t jpeg_decoder_bytes(const uint8_t *bytes, int64_t length, int channels)
{
    JpegWalk w;
    if (!walk_to_frame(bytes, length, &w))
        return 0;
    uint64_t planes = 0;
    for (int i = 0; i < w.component_count; i++) {
        const JpegComponent &c = w.components[i];
        uint64_t samples = (uint64_t)(c.blocks_wide * 8) * (uint64_t)(w.mcu_y * c.v * 8);
        planes += samples * (w.progressive ? 3 : 1) + (uint64_t)w.width;
    }
    uint64_t pixel_bytes = channels > 0 ? (uint64_t)channels : w.component_count == 1 ? 1 : 4;
    return planes + pixel_bytes * (uint64_t)(w.width * w.height) + 1;
}

uint64_t jpeg_stripe_bytes(const uint8_t *bytes, int64_t length)
{
    JpegWalk w;
    if (!walk_to_frame(bytes, length, &w) || w.progressive)
        return 0;
    uint64_t mcu_blocks = 0;
    for (int i = 0; i < w.component_count; i++)
        mcu_blocks += (uint64_t)(w.components[i].h * w.components[i].v);
    uint64_t row_blocks = (uint64_t)w.mcu_x * mcu_blocks;
    uint64_t most = (uint64_t)JPEG_STRIPE_MAX_BLOCKS;
    return 2 * 64 * sizeof(int16_t) * (row_blocks > most ? row_blocks : most);
}
