// The JPEG decoder's entropy-coded data: Huffman codes, the bit reader and
// the blocks of baseline and progressive scans. Every step reads the bits
// as the reference decoder (stb_image) reads them, so a damaged stream ends
// where it ends there and gives the same coefficients up to that point.
#include "decode/jpeg_decoder_internal.h"

#include <string.h>

const uint8_t JPEG_DEZIGZAG[64 + 15] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
    // a damaged block's runs may reach past the end: they land on the last coefficient
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

static const uint32_t BIT_MASK[17] = {0,   1,    3,    7,    15,   31,    63,    127,  255,
                                      511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
static const int32_t EXTEND_BIAS[16] = {0,    -1,   -3,    -7,    -15,   -31,   -63,    -127,
                                        -255, -511, -1023, -2047, -4095, -8191, -16383, -32767};

bool jpeg_build_huffman(JpegHuffmanTable *t, const int counts[16])
{
    int k = 0;
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < counts[i]; j++) {
            if (k >= 256)
                return false;
            t->size[k++] = (uint8_t)(i + 1);
        }
    t->size[k] = 0;
    uint32_t code = 0;
    k = 0;
    for (int j = 1; j <= 16; j++) {
        t->delta[j] = k - (int32_t)code;
        if (t->size[k] == j) {
            while (t->size[k] == j)
                t->code[k++] = (uint16_t)code++;
            if (code - 1 >= (1u << j))
                return false;
        }
        t->maxcode[j] = code << (16 - j);
        code <<= 1;
    }
    t->maxcode[17] = 0xFFFFFFFFu;
    memset(t->fast, 255, sizeof(t->fast));
    for (int i = 0; i < k; i++) {
        int s = t->size[i];
        if (s <= JPEG_FAST_BITS) {
            int c = t->code[i] << (JPEG_FAST_BITS - s);
            for (int j = 0; j < 1 << (JPEG_FAST_BITS - s); j++)
                t->fast[c + j] = (uint8_t)i;
        }
    }
    return true;
}

// A short code and its value's bits together, where both fit the
// lookahead: value * 256 + run * 16 + both lengths, or 0.
void jpeg_build_fast_ac(int16_t *fast_ac, const JpegHuffmanTable *t)
{
    for (int i = 0; i < 1 << JPEG_FAST_BITS; i++) {
        uint8_t fast = t->fast[i];
        fast_ac[i] = 0;
        if (fast == 255)
            continue;
        int rs = t->values[fast], run = (rs >> 4) & 15, magnitude = rs & 15, length = t->size[fast];
        if (magnitude && length + magnitude <= JPEG_FAST_BITS) {
            int k = ((i << length) & ((1 << JPEG_FAST_BITS) - 1)) >> (JPEG_FAST_BITS - magnitude);
            int m = 1 << (magnitude - 1);
            if (k < m)
                k += (int)(~0u << magnitude) + 1;
            if (k >= -128 && k <= 127)
                fast_ac[i] = (int16_t)(k * 256 + run * 16 + length + magnitude);
        }
    }
}

// Bytes up to 25 bits or more; a marker stops the filling and zeros follow.
// Where no stuffed byte or marker is near, the bytes come in one load.
void jpeg_bits_fill(JpegBits *r)
{
    int need = (24 - r->count) / 8 + 1;
    if (!r->ended && r->count >= 0 && r->at + 4 <= r->length) {
        const uint8_t *p = r->bytes + r->at;
        uint32_t word = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
        uint32_t v = word >> (32 - 8 * need);
        bool clear = true;
        for (int i = 0; i < need; i++)
            clear &= p[i] != 0xFF;
        if (clear) {
            r->buffer |= v << (32 - r->count - 8 * need);
            r->count += 8 * need;
            r->at += need;
            return;
        }
    }
    do {
        uint32_t b = 0;
        if (!r->ended && r->at < r->length)
            b = r->bytes[r->at++];
        if (b == 0xFF) {
            uint32_t c = r->at < r->length ? r->bytes[r->at++] : 0;
            while (c == 0xFF)
                c = r->at < r->length ? r->bytes[r->at++] : 0;
            if (c != 0) {
                r->marker = (uint8_t)c;
                r->ended = true;
                return;
            }
        }
        r->buffer |= b << (24 - r->count);
        r->count += 8;
        if (r->ended)
            r->padding += 8;
    } while (r->count <= 24);
}

// Takes n bits the buffer holds; fewer there means the data ran out, which
// the reference decoder would read on through with its count gone
// negative. That input is refused instead, as is one whose codes reach into
// the zeros after the data (block_ends_in_data): a whole picture could be
// decoded out of them.
static inline bool bits_have(JpegBits *r, int n)
{
    if (n <= r->count)
        return true;
    r->short_read = true;
    return false;
}

// Passes over n bits the fast table has already read the value of.
static inline bool skip_bits(JpegBits *r, int n)
{
    if (!bits_have(r, n))
        return false;
    r->buffer <<= n;
    r->count -= n;
    return true;
}

static inline bool block_ends_in_data(const JpegBits *r)
{
    return !r->short_read && r->count >= r->padding;
}

// A DC sum past what the reference's products hold: refused.
static inline bool dc_in_range(int32_t dc)
{
    return dc >= -JPEG_MAX_DC && dc <= JPEG_MAX_DC;
}

static inline int huffman_decode(JpegBits *r, const JpegHuffmanTable *t)
{
    if (r->count < 16)
        jpeg_bits_fill(r);
    int k = t->fast[r->buffer >> (32 - JPEG_FAST_BITS)];
    if (k < 255) {
        int s = t->size[k];
        if (s > r->count)
            return -1;
        r->buffer <<= s;
        r->count -= s;
        return t->values[k];
    }
    uint32_t top = r->buffer >> 16;
    for (k = JPEG_FAST_BITS + 1;; k++)
        if (top < t->maxcode[k])
            break;
    if (k == 17 || k > r->count)
        return -1;
    int c = (int)((r->buffer >> (32 - k)) & BIT_MASK[k]) + t->delta[k];
    if (c < 0 || c > 255)
        return -1;
    r->count -= k;
    r->buffer <<= k;
    return t->values[c];
}

// Receive and extend: n bits as a signed magnitude.
static inline int extend_receive(JpegBits *r, int n)
{
    if (r->count < n)
        jpeg_bits_fill(r);
    if (!bits_have(r, n))
        return 0;
    int sign = (int)(r->buffer >> 31);
    uint32_t k = (r->buffer << n) | (r->buffer >> ((32 - n) & 31));
    r->buffer = k & ~BIT_MASK[n];
    k &= BIT_MASK[n];
    r->count -= n;
    return (int)k + (EXTEND_BIAS[n] & (sign - 1));
}

static inline int get_bits(JpegBits *r, int n)
{
    if (r->count < n)
        jpeg_bits_fill(r);
    if (!bits_have(r, n))
        return 0;
    uint32_t k = (r->buffer << n) | (r->buffer >> ((32 - n) & 31));
    r->buffer = k & ~BIT_MASK[n];
    r->count -= n;
    return (int)(k & BIT_MASK[n]);
}

static inline bool get_bit(JpegBits *r)
{
    if (r->count < 1)
        jpeg_bits_fill(r);
    if (!bits_have(r, 1))
        return false;
    uint32_t k = r->buffer;
    r->buffer <<= 1;
    r->count--;
    return (k & 0x80000000u) != 0;
}

// Products kept as the reference keeps them, in 16 bits; the sums are
// taken modulo 2^32, where a damaged file's would overflow an int.
static inline int16_t short_of(uint32_t value)
{
    return (int16_t)(uint16_t)value;
}

static bool decode_block(JpegDecoder *d, int16_t data[64], JpegComponent *c)
{
    JpegBits *r = &d->bits;
    const JpegHuffmanTable *ac = &d->ac[c->ac_table];
    const int16_t *fast_ac = d->fast_ac[c->ac_table];
    const uint16_t *quant = d->quant[c->quant_table];
    if (r->count < 16)
        jpeg_bits_fill(r);
    int t = huffman_decode(r, &d->dc[c->dc_table]);
    if (t < 0 || t > 15)
        return false;
    memset(data, 0, 64 * sizeof(data[0]));
    int diff = t ? extend_receive(r, t) : 0;
    c->dc_prediction = (int32_t)((uint32_t)c->dc_prediction + (uint32_t)diff);
    if (!dc_in_range(c->dc_prediction))
        return false;
    data[0] = short_of((uint32_t)c->dc_prediction * quant[0]);
    int k = 1;
    do {
        if (r->count < 16)
            jpeg_bits_fill(r);
        int fast = fast_ac[r->buffer >> (32 - JPEG_FAST_BITS)];
        if (fast) {
            k += (fast >> 4) & 15;
            int s = fast & 15;
            if (!skip_bits(r, s))
                return false;
            int zig = JPEG_DEZIGZAG[k++];
            data[zig] = short_of((uint32_t)(fast >> 8) * quant[zig]);
            continue;
        }
        int rs = huffman_decode(r, ac);
        if (rs < 0)
            return false;
        int s = rs & 15, run = rs >> 4;
        if (s == 0) {
            if (rs != 0xF0)
                break;
            k += 16;
        } else {
            k += run;
            int zig = JPEG_DEZIGZAG[k++];
            data[zig] = short_of((uint32_t)extend_receive(r, s) * quant[zig]);
        }
    } while (k < 64);
    return block_ends_in_data(r);
}

static bool decode_dc_progressive(JpegDecoder *d, int16_t data[64], JpegComponent *c)
{
    JpegBits *r = &d->bits;
    if (d->spectrum_end != 0)
        return false;
    if (r->count < 16)
        jpeg_bits_fill(r);
    if (d->high_bit == 0) {
        memset(data, 0, 64 * sizeof(data[0]));
        int t = huffman_decode(r, &d->dc[c->dc_table]);
        if (t < 0 || t > 15)
            return false;
        int diff = t ? extend_receive(r, t) : 0;
        c->dc_prediction = (int32_t)((uint32_t)c->dc_prediction + (uint32_t)diff);
        if (!dc_in_range(c->dc_prediction))
            return false;
        data[0] = short_of((uint32_t)c->dc_prediction << d->low_bit);
    } else if (get_bit(r)) {
        data[0] = short_of((uint32_t)data[0] + (1u << d->low_bit));
    }
    return block_ends_in_data(r);
}

static bool decode_ac_first(JpegDecoder *d, int16_t data[64], int table)
{
    JpegBits *r = &d->bits;
    int shift = d->low_bit;
    if (d->eob_run) {
        d->eob_run--;
        return true;
    }
    int k = d->spectrum_start;
    do {
        if (r->count < 16)
            jpeg_bits_fill(r);
        int fast = d->fast_ac[table][r->buffer >> (32 - JPEG_FAST_BITS)];
        if (fast) {
            k += (fast >> 4) & 15;
            int s = fast & 15;
            if (!skip_bits(r, s))
                return false;
            data[JPEG_DEZIGZAG[k++]] = short_of((uint32_t)(fast >> 8) << shift);
            continue;
        }
        int rs = huffman_decode(r, &d->ac[table]);
        if (rs < 0)
            return false;
        int s = rs & 15, run = rs >> 4;
        if (s == 0) {
            if (run < 15) {
                d->eob_run = 1 << run;
                if (run)
                    d->eob_run += get_bits(r, run);
                d->eob_run--;
                break;
            }
            k += 16;
        } else {
            k += run;
            data[JPEG_DEZIGZAG[k++]] = short_of((uint32_t)extend_receive(r, s) << shift);
        }
    } while (k <= d->spectrum_end);
    return block_ends_in_data(r);
}

// A correction bit for a coefficient already not 0 moves it away from 0.
static inline void refine(JpegBits *r, int16_t *p, int16_t bit)
{
    if (get_bit(r) && (*p & bit) == 0)
        *p = *p > 0 ? (int16_t)(*p + bit) : (int16_t)(*p - bit);
}

static bool decode_ac_refinement(JpegDecoder *d, int16_t data[64], int table)
{
    JpegBits *r = &d->bits;
    int16_t bit = (int16_t)(1 << d->low_bit);
    int k = d->spectrum_start;
    if (d->eob_run) {
        d->eob_run--;
        for (; k <= d->spectrum_end; k++) {
            int16_t *p = &data[JPEG_DEZIGZAG[k]];
            if (*p != 0)
                refine(r, p, bit);
        }
        return block_ends_in_data(r);
    }
    do {
        int rs = huffman_decode(r, &d->ac[table]);
        if (rs < 0)
            return false;
        int s = rs & 15, run = rs >> 4;
        if (s == 0) {
            if (run < 15) {
                d->eob_run = (1 << run) - 1;
                if (run)
                    d->eob_run += get_bits(r, run);
                run = 64;
            }
        } else {
            if (s != 1)
                return false;
            s = get_bit(r) ? bit : -bit;
        }
        while (k <= d->spectrum_end) {
            int16_t *p = &data[JPEG_DEZIGZAG[k++]];
            if (*p != 0) {
                refine(r, p, bit);
            } else {
                if (run == 0) {
                    *p = (int16_t)s;
                    break;
                }
                run--;
            }
        }
    } while (k <= d->spectrum_end);
    return block_ends_in_data(r);
}

static void restart(JpegDecoder *d)
{
    d->bits.count = 0;
    d->bits.buffer = 0;
    d->bits.ended = false;
    d->bits.padding = 0;
    d->bits.marker = JPEG_NO_MARKER;
    for (int i = 0; i < 4; i++)
        d->components[i].dc_prediction = 0;
    d->todo = d->restart_interval ? d->restart_interval : 0x7FFFFFFF;
    d->eob_run = 0;
}

// After each interval a restart marker must follow; any other ends the
// scan there, leaving the rest of the picture as it is. 1 go on, 0 scan
// ended.
static bool interval_continues(JpegDecoder *d)
{
    if (--d->todo > 0)
        return true;
    if (d->bits.count < 24)
        jpeg_bits_fill(&d->bits);
    if (d->bits.marker < 0xD0 || d->bits.marker > 0xD7)
        return false;
    restart(d);
    return true;
}

static int16_t *block_coefficients(JpegComponent *c, int bx, int by)
{
    return c->coefficients + 64 * ((int64_t)bx + (int64_t)by * c->blocks_wide);
}

static bool decode_progressive_block(JpegDecoder *d, JpegComponent *c, int bx, int by)
{
    int16_t *data = block_coefficients(c, bx, by);
    if (d->spectrum_start == 0)
        return decode_dc_progressive(d, data, c);
    return d->high_bit == 0 ? decode_ac_first(d, data, c->ac_table) : decode_ac_refinement(d, data, c->ac_table);
}

// A baseline block goes to the next slot of `blocks`; a progressive one
// into its component's coefficients.
static bool read_block(JpegDecoder *d, JpegComponent *c, int bx, int by, int16_t *blocks, int64_t *n)
{
    if (d->progressive)
        return decode_progressive_block(d, c, bx, by);
    return decode_block(d, blocks + 64 * (*n)++, c);
}

int jpeg_scan_rows(const JpegDecoder *d)
{
    return d->scan_count == 1 ? (d->components[d->order[0]].y + 7) >> 3 : d->mcu_y;
}

int64_t jpeg_scan_row_blocks(const JpegDecoder *d)
{
    if (d->scan_count == 1)
        return (d->components[d->order[0]].x + 7) >> 3;
    int64_t per_mcu = 0;
    for (int k = 0; k < d->scan_count; k++)
        per_mcu += d->components[d->order[k]].h * d->components[d->order[k]].v;
    return per_mcu * d->mcu_x;
}

void jpeg_scan_block_place(const JpegDecoder *d, int row, int64_t n, int *component, int *bx, int *by)
{
    if (d->scan_count == 1) {
        *component = d->order[0];
        *bx = (int)n;
        *by = row;
        return;
    }
    int64_t per_mcu = jpeg_scan_row_blocks(d) / d->mcu_x;
    int i = (int)(n / per_mcu), r = (int)(n % per_mcu);
    for (int k = 0; k < d->scan_count; k++) {
        const JpegComponent &c = d->components[d->order[k]];
        if (r < c.h * c.v) {
            *component = d->order[k];
            *bx = i * c.h + r % c.h;
            *by = row * c.v + r / c.h;
            return;
        }
        r -= c.h * c.v;
    }
}

// One component alone: its blocks in rows, each one an MCU.
static bool read_single_component_row(JpegDecoder *d, int j, int16_t *blocks, int64_t *n)
{
    JpegComponent *c = &d->components[d->order[0]];
    int wide = (c->x + 7) >> 3;
    for (int i = 0; i < wide; i++) {
        if (!read_block(d, c, i, j, blocks, n))
            return false;
        if (!interval_continues(d)) {
            d->scan_ended = true;
            return true;
        }
    }
    return true;
}

static bool read_interleaved_row(JpegDecoder *d, int j, int16_t *blocks, int64_t *n)
{
    for (int i = 0; i < d->mcu_x; i++) {
        for (int k = 0; k < d->scan_count; k++) {
            JpegComponent *c = &d->components[d->order[k]];
            for (int y = 0; y < c->v; y++)
                for (int x = 0; x < c->h; x++) {
                    // Interleaved progressive scans carry DC only.
                    int bx = i * c->h + x, by = j * c->v + y;
                    bool ok = d->progressive ? decode_dc_progressive(d, block_coefficients(c, bx, by), c)
                                             : read_block(d, c, bx, by, blocks, n);
                    if (!ok)
                        return false;
                }
        }
        if (!interval_continues(d)) {
            d->scan_ended = true;
            return true;
        }
    }
    return true;
}

void jpeg_start_scan(JpegDecoder *d)
{
    restart(d);
    d->bits.short_read = false;
    d->scan_ended = false;
}

bool jpeg_read_scan_rows(JpegDecoder *d, int first, int end, int16_t *blocks, int64_t *decoded)
{
    *decoded = 0;
    for (int j = first; j < end && !d->scan_ended; j++) {
        bool ok = d->scan_count == 1 ? read_single_component_row(d, j, blocks, decoded)
                                     : read_interleaved_row(d, j, blocks, decoded);
        if (!ok)
            return false;
    }
    return true;
}

// A baseline scan's MCUs [first, end), each block transformed into its
// plane at once; for decoding the restart intervals of one scan apart.
bool jpeg_read_scan_mcus(JpegDecoder *d, int64_t first, int64_t end)
{
    alignas(16) int16_t data[64];
    int64_t n = 0;
    for (int64_t m = first; m < end && !d->scan_ended; m++) {
        if (d->scan_count == 1) {
            JpegComponent *c = &d->components[d->order[0]];
            int wide = (c->x + 7) >> 3, bx = (int)(m % wide), by = (int)(m / wide);
            if (!decode_block(d, data, c))
                return false;
            jpeg_idct_block(c->plane + (int64_t)c->width * by * 8 + bx * 8, c->width, data);
        } else {
            int i = (int)(m % d->mcu_x), j = (int)(m / d->mcu_x);
            for (int k = 0; k < d->scan_count; k++) {
                JpegComponent *c = &d->components[d->order[k]];
                for (int y = 0; y < c->v; y++)
                    for (int x = 0; x < c->h; x++) {
                        if (!decode_block(d, data, c))
                            return false;
                        int bx = i * c->h + x, by = j * c->v + y;
                        jpeg_idct_block(c->plane + (int64_t)c->width * by * 8 + bx * 8, c->width, data);
                    }
            }
        }
        n++;
        if (!interval_continues(d))
            d->scan_ended = true;
    }
    d->mcus_read = first + n;
    return true;
}
