// The JPEG decoder's entropy-coded data: Huffman codes, the bit reader and
// the blocks of baseline and progressive scans. Every step reads the bits
// as the reference decoder (stb_image) reads them, so a damaged stream ends
// where it ends there and gives the same coefficients up to that point.
#include "decode/jpeg_decoder_internal.h"

#include <emmintrin.h>
#include <string.h>

const uint8_t JPEG_DEZIGZAG[64 + JPEG_END_RUN] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
    // a damaged block's runs may reach past the end, and a baseline block's
    // end is a run past it: they land on the last coefficient
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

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

// The value whose `magnitude` bits follow a code of `length` bits at the
// top of lookahead `i`, extended as receive-and-extend does.
static int value_after_code(int i, int length, int magnitude)
{
    if (magnitude == 0)
        return 0;
    int k = ((i << length) & ((1 << JPEG_FAST_BITS) - 1)) >> (JPEG_FAST_BITS - magnitude);
    return k < 1 << (magnitude - 1) ? k + (int)(~0u << magnitude) + 1 : k;
}

// A short code and its value's bits together, where both fit the
// lookahead: value * 65536 + run * 256 + both lengths, or 0. The lengths
// lie alone in the low byte, so the buffer shifts by the entry as it is,
// one step less from one code to the next. The codes without a value
// are there too for baseline blocks, as a value of 0 after their run:
// sixteen zeros, or the block's end as a run past it (5 % of a 4:4:4
// decode on one core, whose chroma blocks end early).
void jpeg_build_fast_ac(int32_t *fast_ac, const JpegHuffmanTable *t)
{
    for (int i = 0; i < 1 << JPEG_FAST_BITS; i++) {
        uint8_t fast = t->fast[i];
        fast_ac[i] = 0;
        if (fast == 255)
            continue;
        int rs = t->values[fast], run = (rs >> 4) & 15, magnitude = rs & 15, length = t->size[fast];
        if (rs == 0x00)
            fast_ac[i] = JPEG_END_RUN * 256 + length;
        if (rs == 0xF0)
            fast_ac[i] = 15 * 256 + length;
        if (magnitude && length + magnitude <= JPEG_FAST_BITS)
            fast_ac[i] = (int32_t)((uint32_t)value_after_code(i, length, magnitude) << 16) + run * 256 + length +
                         magnitude;
    }
}

// A short DC code and its difference's bits together: difference * 64 +
// both lengths, or 0.
void jpeg_build_fast_dc(int16_t *fast_dc, const JpegHuffmanTable *t)
{
    for (int i = 0; i < 1 << JPEG_FAST_BITS; i++) {
        uint8_t fast = t->fast[i];
        fast_dc[i] = 0;
        if (fast == 255)
            continue;
        int magnitude = t->values[fast], length = t->size[fast];
        if (magnitude > 15 || length + magnitude > JPEG_FAST_BITS)
            continue;
        fast_dc[i] = (int16_t)(value_after_code(i, length, magnitude) * 64 + length + magnitude);
    }
}

static const int BITS_AT_HAND = 32; // enough for any code with its value's bits

static inline bool has_ff(uint64_t word)
{
    uint64_t x = ~word;
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

static inline int next_byte_of(const JpegBits *r, int64_t *p)
{
    return *p < r->length ? r->bytes[(*p)++] : 0;
}

// Bytes one at a time, stuffed bytes and fill bytes as the reference reads
// them: past the input's end, zeros that count as data; after a marker,
// zeros that do not.
static void refill_bytes(JpegBits *r)
{
    while (r->count < 56) {
        r->count += 8;
        r->lead += 8;
        if (r->ended) {
            r->padding += 8;
            continue;
        }
        r->loaded++;
        if (r->next >= r->length) {
            r->beyond++;
            continue;
        }
        int64_t from = r->next;
        uint64_t b = r->bytes[r->next++];
        if (b == 0xFF) {
            int c = next_byte_of(r, &r->next);
            while (c == 0xFF)
                c = next_byte_of(r, &r->next);
            if (c != 0) {
                r->found = (uint8_t)c;
                r->ended = true;
                r->load_limit = -1;
                r->marker_at = from;
                r->loaded--;
                r->padding += 8;
                continue;
            }
        }
        r->buffer |= b << (64 - r->count);
    }
}

// Eight bytes, as many as fit, where none of them is 0xFF: count stays
// below 64.
template <typename Bits> static inline bool load_bytes(Bits *r)
{
    if (r->next > r->load_limit)
        return false;
    uint64_t word;
    memcpy(&word, r->bytes + r->next, 8);
    if (has_ff(word))
        return false;
    word = __builtin_bswap64(word);
    int k = (63 - r->count) >> 3;
    r->buffer |= word >> r->count;
    r->count += 8 * k;
    r->buffer &= ~0ull << (64 - r->count);
    r->lead += 8 * k;
    r->next += k;
    r->loaded += k;
    return true;
}

// To 56 bits or more.
void jpeg_bits_refill(JpegBits *r)
{
    if (!load_bytes(r))
        refill_bytes(r);
}

// The reference fills its reader whenever it holds fewer than `below` bits,
// a byte at a time to more than 24.
template <typename Bits> static inline void reference_fill(Bits *r, int below)
{
    int count = r->count - r->lead;
    int fill = ((24 - count) & ~7) + 8;
    r->lead -= fill & -(int)(count < below);
}

template <typename Bits> static inline uint32_t peek_bits(const Bits *r, int n)
{
    return (uint32_t)(r->buffer >> (64 - n));
}

template <typename Bits> static inline void drop_bits(Bits *r, int n)
{
    r->buffer <<= n;
    r->count -= n;
}

static inline int fast_run(int32_t fast)
{
    return (fast >> 8) & 127;
}

// Progressive scans take the codes without a value as the reference does:
// their runs and ends mean other things there, and a 0 stored past the
// coefficients read so far could lie over an earlier scan's.
static inline bool fast_has_value(int32_t fast)
{
    return (uint32_t)fast >= 0x10000;
}

static inline int fast_value(int32_t fast)
{
    return fast >> 16;
}

// The shift's count is taken modulo 64, as the processor takes it.
template <typename Bits> static inline void drop_fast_bits(Bits *r, int32_t fast)
{
    r->buffer <<= fast & 63;
    r->count -= fast & 255;
}

// A code that reached into the zeros after the data is refused: a whole
// picture could be decoded out of them.
template <typename Bits> static inline bool block_ends_in_data(const Bits *r)
{
    return r->count >= r->padding;
}

// A DC sum past what the reference's products hold: refused.
static inline bool dc_in_range(int32_t dc)
{
    return dc >= -JPEG_MAX_DC && dc <= JPEG_MAX_DC;
}

// With BITS_AT_HAND bits in the buffer; -1 where no code matches.
template <typename Bits> static inline int huffman_decode(Bits *r, const JpegHuffmanTable *t)
{
    int k = t->fast[peek_bits(r, JPEG_FAST_BITS)];
    if (k < 255) {
        drop_bits(r, t->size[k]);
        return t->values[k];
    }
    uint32_t top = peek_bits(r, 16);
    for (k = JPEG_FAST_BITS + 1;; k++)
        if (top < t->maxcode[k])
            break;
    if (k == 17)
        return -1;
    int c = (int)peek_bits(r, k) + t->delta[k];
    if (c < 0 || c > 255)
        return -1;
    drop_bits(r, k);
    return t->values[c];
}

// Receive and extend: n bits, 1 to 15, as a signed magnitude.
template <bool TRACKED = true, typename Bits> static inline int extend_receive(Bits *r, int n)
{
    if (TRACKED)
        reference_fill(r, n);
    int v = (int)peek_bits(r, n);
    drop_bits(r, n);
    return v + (EXTEND_BIAS[n] & -(int)(v < (1 << (n - 1))));
}

template <typename Bits> static inline int get_bits(Bits *r, int n)
{
    reference_fill(r, n);
    int v = (int)peek_bits(r, n);
    drop_bits(r, n);
    return v;
}

// A bit from a buffer that holds one.
template <typename Bits> static inline bool bit_at_hand(Bits *r)
{
    reference_fill(r, 1);
    bool bit = (r->buffer >> 63) != 0;
    drop_bits(r, 1);
    return bit;
}

// What a baseline block's codes use of the reader, copied out of it for the
// block: with the reader itself, the call of the byte-by-byte refill kept
// the compiler storing the bit buffer and loading it again around every
// code, on the path from one code to the next.
struct BlockBits {
    const uint8_t *bytes;
    uint64_t buffer;
    int count, lead, padding;
    int64_t next, load_limit, loaded;
};

static inline void block_bits_take(BlockBits *b, const JpegBits *r)
{
    b->bytes = r->bytes;
    b->buffer = r->buffer;
    b->count = r->count;
    b->lead = r->lead;
    b->padding = r->padding;
    b->next = r->next;
    b->load_limit = r->load_limit;
    b->loaded = r->loaded;
}

static inline void block_bits_give(JpegBits *r, const BlockBits *b)
{
    r->buffer = b->buffer;
    r->count = b->count;
    r->lead = b->lead;
    r->next = b->next;
    r->loaded = b->loaded;
}

// To 56 bits or more, through the reader for the byte-by-byte refill.
static inline void block_bits_refill(BlockBits *b, JpegBits *r)
{
    if (!load_bytes(b)) {
        block_bits_give(r, b);
        refill_bytes(r);
        block_bits_take(b, r);
    }
}

// Refilled only once fewer bits are left than a code with its value's bits
// can take: a refill on every call put its loads and shifts on the path
// from one code to the next (6 % of a decode; 22 % with each refill
// stopping short of a 0xFF). The reference's count may then run ahead of
// ours (lead below zero) until the next refill; nothing reads where it
// stands before reference_position refills.
static inline void before_long_code(BlockBits *b, JpegBits *r)
{
    if (b->count < BITS_AT_HAND)
        block_bits_refill(b, r);
}

// Before a code, as the reference checks before one.
static inline void before_block_code(BlockBits *b, JpegBits *r)
{
    before_long_code(b, r);
    reference_fill(b, 16);
}

// A baseline block's codes are first looked up in the tables of short
// codes, which need only as many bits as they index; the bits a longer code
// may take are made sure of where the lookup finds none. Each refill then
// brings up to twice as many bits, and a decode makes a third fewer (2 % of
// a decode on one core).
template <bool TRACKED = true> static inline void before_short_code(BlockBits *b, JpegBits *r)
{
    if (b->count < JPEG_FAST_BITS)
        block_bits_refill(b, r);
    if (TRACKED)
        reference_fill(b, 16);
}

// Products kept as the reference keeps them, in 16 bits; the sums are
// taken modulo 2^32, where a damaged file's would overflow an int.
static inline int16_t short_of(uint32_t value)
{
    return (int16_t)(uint16_t)value;
}

// Eight stores written out: as a loop, the compiler makes it a string
// instruction slower to start than the stores themselves take.
static inline void clear_block(int16_t data[64])
{
    __m128i zero = _mm_setzero_si128(), *to = (__m128i *)data;
    _mm_storeu_si128(to + 0, zero);
    _mm_storeu_si128(to + 1, zero);
    _mm_storeu_si128(to + 2, zero);
    _mm_storeu_si128(to + 3, zero);
    _mm_storeu_si128(to + 4, zero);
    _mm_storeu_si128(to + 5, zero);
    _mm_storeu_si128(to + 6, zero);
    _mm_storeu_si128(to + 7, zero);
}

// A baseline block's component and its tables, found once for a row of
// MCUs: looked up block by block through the decoder, they and the reader's
// fields no longer fitted the registers (7 % of a decode on one core).
struct BlockTables {
    JpegComponent *c;
    const JpegHuffmanTable *dc, *ac;
    const int16_t *fast_dc;
    const int32_t *fast_ac;
};

static inline BlockTables block_tables(JpegDecoder *d, JpegComponent *c)
{
    return {c, &d->dc[c->dc_table], &d->ac[c->ac_table], d->fast_dc[c->dc_table], d->fast_ac[c->ac_table]};
}

// A baseline block's coefficients, not yet dequantised: the transform
// multiplies them by their steps, wrapping at 16 bits as the reference's
// products do, which depend on the low 16 bits of each alone. Untracked,
// the reference's count is left behind (5 % of a decode on one core) and
// found again where an interval or the scan ends.
template <bool TRACKED = true>
static inline bool decode_block_with(BlockBits *r, JpegBits *reader, const BlockTables *tables, int16_t data[64])
{
    JpegComponent *c = tables->c;
    const JpegHuffmanTable *ac = tables->ac;
    const int32_t *fast_ac = tables->fast_ac;
    before_short_code<TRACKED>(r, reader);
    int diff = tables->fast_dc[peek_bits(r, JPEG_FAST_BITS)];
    if (diff) {
        drop_bits(r, diff & 63);
        diff >>= 6;
    } else {
        before_long_code(r, reader);
        int t = huffman_decode(r, tables->dc);
        if (t < 0 || t > 15)
            return false;
        diff = t ? extend_receive<TRACKED>(r, t) : 0;
    }
    clear_block(data);
    c->dc_prediction = (int32_t)((uint32_t)c->dc_prediction + (uint32_t)diff);
    if (!dc_in_range(c->dc_prediction))
        return false;
    data[0] = (int16_t)c->dc_prediction;
    int k = 1;
    do {
        before_short_code<TRACKED>(r, reader);
        int32_t fast = fast_ac[peek_bits(r, JPEG_FAST_BITS)];
        if (fast) {
            k += fast_run(fast);
            drop_fast_bits(r, fast);
            data[JPEG_DEZIGZAG[k++]] = (int16_t)fast_value(fast);
            continue;
        }
        before_long_code(r, reader);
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
            data[JPEG_DEZIGZAG[k++]] = (int16_t)extend_receive<TRACKED>(r, s);
        }
    } while (k < 64);
    return block_ends_in_data(r);
}

static bool decode_block(JpegDecoder *d, int16_t data[64], JpegComponent *c)
{
    BlockBits bits;
    block_bits_take(&bits, &d->bits);
    BlockTables tables = block_tables(d, c);
    bool ok = decode_block_with(&bits, &d->bits, &tables, data);
    block_bits_give(&d->bits, &bits);
    return ok;
}

// A DC scan's block, through the row's copy of the reader's fields. The
// refill before the code leaves a correction bit at hand.
static bool decode_dc_progressive_with(BlockBits *b, JpegDecoder *d, int16_t data[64], JpegComponent *c)
{
    if (d->spectrum_end != 0)
        return false;
    before_block_code(b, &d->bits);
    if (d->high_bit == 0) {
        clear_block(data);
        int t = huffman_decode(b, &d->dc[c->dc_table]);
        if (t < 0 || t > 15)
            return false;
        int diff = t ? extend_receive(b, t) : 0;
        c->dc_prediction = (int32_t)((uint32_t)c->dc_prediction + (uint32_t)diff);
        if (!dc_in_range(c->dc_prediction))
            return false;
        data[0] = short_of((uint32_t)c->dc_prediction << d->low_bit);
    } else if (bit_at_hand(b)) {
        data[0] = short_of((uint32_t)data[0] + (1u << d->low_bit));
    }
    return block_ends_in_data(b);
}

// A first scan's block of AC coefficients, through a copy of the reader's
// fields as baseline blocks are: through the reader itself, the bit buffer
// went to memory and back between one code and the next.
static bool decode_ac_first_with(BlockBits *b, JpegDecoder *d, int16_t data[64], int table)
{
    int shift = d->low_bit;
    const JpegHuffmanTable *ac = &d->ac[table];
    const int32_t *fast_ac = d->fast_ac[table];
    int k = d->spectrum_start;
    do {
        before_block_code(b, &d->bits);
        int32_t fast = fast_ac[peek_bits(b, JPEG_FAST_BITS)];
        if (fast_has_value(fast)) {
            k += fast_run(fast);
            drop_fast_bits(b, fast);
            data[JPEG_DEZIGZAG[k++]] = short_of((uint32_t)fast_value(fast) << shift);
            continue;
        }
        int rs = huffman_decode(b, ac);
        if (rs < 0)
            return false;
        int s = rs & 15, run = rs >> 4;
        if (s == 0) {
            if (run < 15) {
                d->eob_run = 1 << run;
                if (run)
                    d->eob_run += get_bits(b, run);
                d->eob_run--;
                break;
            }
            k += 16;
        } else {
            k += run;
            data[JPEG_DEZIGZAG[k++]] = short_of((uint32_t)extend_receive(b, s) << shift);
        }
    } while (k <= d->spectrum_end);
    return block_ends_in_data(b);
}

// A correction bit for a coefficient not 0 moves it away from 0. Without
// a branch on the bit: the bits are noise.
static inline void refine(int16_t *p, int grows, int16_t bit)
{
    int16_t v = *p;
    grows &= (v & bit) == 0;
    int16_t sign = (int16_t)(v >> 15);
    *p = (int16_t)(v + (((bit ^ sign) - sign) & -grows));
}

// Zigzag positions k and on; none past the last.
static inline uint64_t positions_from(int k)
{
    return k < 64 ? ~0ull << k : 0;
}

// Bits of a mask in the blocks' natural order moved to their zigzag
// positions, a byte of it at a time.
struct ZigzagBits {
    uint64_t of_byte[8][256];
};

static ZigzagBits make_zigzag_bits(void)
{
    ZigzagBits t = {};
    for (int byte = 0; byte < 8; byte++)
        for (int value = 0; value < 256; value++)
            for (int k = 0; k < 64; k++)
                if (JPEG_DEZIGZAG[k] / 8 == byte && (value >> (JPEG_DEZIGZAG[k] % 8) & 1))
                    t.of_byte[byte][value] |= 1ull << k;
    return t;
}

static const ZigzagBits ZIGZAG_BITS = make_zigzag_bits();

// Which coefficients are not 0, a bit per zigzag position: the refinement
// below then visits only those, with no branch on each. Found in natural
// order sixteen at a time, then moved.
static inline uint64_t nonzero_coefficients(const int16_t data[64])
{
    __m128i zero = _mm_setzero_si128();
    uint64_t zigzag = 0;
    for (int i = 0; i < 4; i++) {
        __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i *)data + 2 * i), zero);
        __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i *)data + 2 * i + 1), zero);
        uint32_t nonzero = ~(uint32_t)_mm_movemask_epi8(_mm_packs_epi16(a, b));
        zigzag |= ZIGZAG_BITS.of_byte[2 * i][nonzero & 255] | ZIGZAG_BITS.of_byte[2 * i + 1][nonzero >> 8 & 255];
    }
    return zigzag;
}

// Where each byte's bits stand, the first to the eighth (8 past them), and
// how many it has.
struct ByteBits {
    uint8_t positions[256][8];
    uint8_t count[256];
};

static ByteBits make_byte_bits(void)
{
    ByteBits t;
    memset(&t, 8, sizeof t);
    for (int value = 0; value < 256; value++) {
        int n = 0;
        for (int bit = 0; bit < 8; bit++)
            if (value >> bit & 1)
                t.positions[value][n++] = (uint8_t)bit;
        t.count[value] = (uint8_t)n;
    }
    return t;
}

static const ByteBits BYTE_BITS = make_byte_bits();

// The zigzag positions of `zeros`' bits in order, then sixteen positions
// past the band's last one, `end` and on, as if zeros stood there; returns
// how many there are. A code's run then finds where its coefficient lands
// by one load, and the count of zeros passed is the one thing carried
// from code to code: a search of the mask for the run's zero lay on the
// path from one code to the next.
static inline int zero_positions(uint8_t out[64 + 16], uint64_t zeros, int end)
{
    int n = 0;
    for (int byte = 0; byte < 8; byte++) {
        unsigned bits = (unsigned)(zeros >> (8 * byte)) & 255;
        uint64_t at;
        memcpy(&at, BYTE_BITS.positions[bits], 8);
        at += 0x0808080808080808ull * (uint64_t)byte;
        memcpy(out + n, &at, 8);
        n += BYTE_BITS.count[bits];
    }
    __m128i past = _mm_add_epi8(_mm_set1_epi8((char)end), _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    _mm_storeu_si128((__m128i *)(out + n), past);
    return n;
}

// Set bits, without the processor's instruction the baseline lacks.
static inline int bit_count(uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (int)((x * 0x0101010101010101ull) >> 56);
}

// Correction bits: `n` of them, 0 to 32, read as that many single bits and
// put after those of the block read before them; the buffer holds them.
// The reference, whose count never falls below 0, then fills its reader at
// most once, by 32 bits, as it finds it empty.
static inline void take_corrections_at_hand(BlockBits *b, uint64_t *corrections, int n)
{
    *corrections = (*corrections << n) | ((b->buffer >> 1) >> (63 - n));
    b->lead -= 32 & -(int)(b->count - b->lead < n);
    drop_bits(b, n);
}

// Any number, 0 to 63.
static inline void take_corrections(BlockBits *b, JpegBits *r, uint64_t *corrections, int n)
{
    while (n > 0) {
        if (b->count < 32)
            block_bits_refill(b, r);
        int part = n < 32 ? n : 32;
        take_corrections_at_hand(b, corrections, part);
        n -= part;
    }
}

// Each coefficient of `positions` (all not 0) takes its correction bit, in
// zigzag order, from the `n` bits of `corrections`, the first highest.
static inline void apply_corrections(int16_t data[64], uint64_t positions, uint64_t corrections, int n, int16_t bit)
{
    uint64_t bits = n ? corrections << (64 - n) : 0;
    for (; positions; positions &= positions - 1, bits <<= 1)
        refine(&data[JPEG_DEZIGZAG[__builtin_ctzll(positions)]], (int)(bits >> 63), bit);
}

// A refinement scan's block. Its codes say how many zero coefficients to
// pass before a new one (of the scan's one bit) goes in; every coefficient
// not 0 passed on the way, or up to the band's end after an end of block,
// takes a correction bit, in zigzag order. Those bits are gathered and
// applied once the block is read: only coefficients not 0 before the scan
// take one, and every one of them does, so their order is known from the
// start, and each code then costs a count of the bits it passes, with no
// loop over the coefficients on the way from one code to the next. Its
// work must be inlined into the row's reader for the copy of the reader's
// fields to stay in registers; left to itself the compiler kept it a call
// and the reader in memory.
__attribute__((always_inline)) static inline bool refine_block_with(BlockBits *b, JpegDecoder *d, int16_t data[64], int table)
{
    JpegBits *r = &d->bits;
    int16_t bit = (int16_t)(1 << d->low_bit);
    int k = d->spectrum_start, last = d->spectrum_end;
    uint64_t band = positions_from(k) & ~positions_from(last + 1), nonzero = nonzero_coefficients(data) & band;
    uint64_t corrections = 0;
    if (d->eob_run) {
        d->eob_run--;
        int n = bit_count(nonzero);
        take_corrections(b, r, &corrections, n);
        apply_corrections(data, nonzero, corrections, n, bit);
        return block_ends_in_data(b);
    }
    const int32_t *fast_ac = d->fast_ac[table];
    uint8_t zero_at[64 + 16];
    int zeros = zero_positions(zero_at, ~nonzero & band, last + 1), passed = 0;
    do {
        before_block_code(b, r);
        // A short code of a new coefficient comes with its sign bit, as a
        // value of 1 or -1, from the lookahead; the reference fills its
        // reader only before the code then, never for the sign.
        int32_t fast = fast_ac[peek_bits(b, JPEG_FAST_BITS)];
        int rs, s, run;
        if (fast_has_value(fast)) {
            int value = fast_value(fast);
            if (value != 1 && value != -1)
                return false;
            drop_fast_bits(b, fast);
            run = fast_run(fast);
            s = value * bit;
        } else if ((rs = huffman_decode(b, &d->ac[table])) < 0) {
            return false;
        } else if ((s = rs & 15, run = rs >> 4, s == 0)) {
            if (run < 15) {
                d->eob_run = (1 << run) - 1;
                if (run)
                    d->eob_run += get_bits(b, run);
                take_corrections(b, r, &corrections, (last + 1 - k) - (zeros - passed));
                break;
            }
        } else {
            if (s != 1)
                return false;
            s = bit_at_hand(b) ? bit : -bit;
        }
        // The new coefficient lands on the zero after `run` others; a
        // run of sixteen zeros puts a 0 there. Past the last zero, past
        // the band's end: the coefficients not 0 up to there are passed.
        int at = zero_at[passed + run];
        passed += run + 1;
        // A code with its sign leaves at least 15 of BITS_AT_HAND.
        int n = at - k - run;
        if (n <= 15)
            take_corrections_at_hand(b, &corrections, n);
        else
            take_corrections(b, r, &corrections, n);
        if (at <= last)
            data[JPEG_DEZIGZAG[at]] = (int16_t)s;
        k = at + 1;
    } while (k <= last);
    apply_corrections(data, nonzero, corrections, bit_count(nonzero), bit);
    return block_ends_in_data(b);
}

// Where the reference's reader stands, `back` bytes of data short of ours.
// A stuffed 0xFF may carry fill bytes before it; any other 0xFF before one
// would have made a marker.
static void reference_stands_back(JpegBits *r, int64_t back)
{
    int64_t p = r->ended ? r->marker_at : r->next;
    back -= back < r->beyond ? back : r->beyond;
    for (; back > 0; back--) {
        // The input may end in a 0xFF, which the reference reads as stuffed.
        bool stuffed = p - 2 >= r->start && r->bytes[p - 1] == 0 && r->bytes[p - 2] == 0xFF;
        bool last = r->bytes[p - 1] == 0xFF;
        p -= stuffed ? 2 : 1;
        while ((stuffed || last) && p - 1 >= r->start && r->bytes[p - 1] == 0xFF)
            p--;
    }
    r->at = p;
    r->marker = JPEG_NO_MARKER;
}

// `at` and `marker` as the reference's reader has them. That reader holds
// at most 32 bits, ours then at least as many, so it stands behind ours
// unless it has met the marker ours has.
static void reference_position(JpegBits *r)
{
    if (r->count < BITS_AT_HAND)
        jpeg_bits_refill(r);
    int64_t wanted = r->loaded - (r->lead - r->padding) / 8;
    if (wanted <= r->loaded) {
        reference_stands_back(r, r->loaded - wanted);
    } else {
        r->at = r->next;
        r->marker = r->found;
    }
}

// The reader at the start of the interval, `start`.
static void rewind_bits(JpegBits *r)
{
    r->next = r->start;
    r->buffer = 0;
    r->count = r->padding = r->lead = 0;
    r->lead_unknown = false;
    r->ended = false;
    r->load_limit = r->length - 8;
    r->found = r->marker = JPEG_NO_MARKER;
    r->loaded = r->beyond = 0;
}

static int interval_mcus(const JpegDecoder *d)
{
    return d->restart_interval ? d->restart_interval : 0x7FFFFFFF;
}

static void restart(JpegDecoder *d)
{
    d->bits.start = d->bits.at;
    rewind_bits(&d->bits);
    for (int i = 0; i < 4; i++)
        d->components[i].dc_prediction = 0;
    d->todo = interval_mcus(d);
    d->eob_run = 0;
}

// An MCU's blocks in the order the scan has them; a scan of one component
// has one a block.
static int mcu_block_tables(JpegDecoder *d, BlockTables mcu[JPEG_MCU_BLOCKS])
{
    int n = 0;
    for (int k = 0; k < d->scan_count; k++) {
        JpegComponent *c = &d->components[d->order[k]];
        for (int b = d->scan_count == 1 ? 1 : c->h * c->v; b > 0 && n < JPEG_MCU_BLOCKS; b--)
            mcu[n++] = block_tables(d, c);
    }
    return n;
}

// A baseline interval's MCUs so far read again from its start with the
// reference's count kept, for the count alone: the reader ends where it
// stood, every bit the same.
static void read_interval_again(JpegDecoder *d)
{
    int32_t predictions[4];
    for (int i = 0; i < 4; i++)
        predictions[i] = d->components[i].dc_prediction, d->components[i].dc_prediction = 0;
    rewind_bits(&d->bits);
    BlockBits bits;
    block_bits_take(&bits, &d->bits);
    alignas(16) int16_t data[64];
    BlockTables mcu[JPEG_MCU_BLOCKS];
    int per_mcu = mcu_block_tables(d, mcu);
    bool ok = true;
    for (int64_t m = interval_mcus(d) - (int64_t)d->todo; ok && m > 0; m--)
        for (int b = 0; ok && b < per_mcu; b++)
            ok = decode_block_with(&bits, &d->bits, &mcu[b], data);
    block_bits_give(&d->bits, &bits);
    for (int i = 0; i < 4; i++)
        d->components[i].dc_prediction = predictions[i];
}

static bool has_ff_between(const uint8_t *bytes, int64_t from, int64_t to)
{
    return memchr(bytes + from, 0xFF, (size_t)(to > from ? to - from : 0)) != nullptr;
}

// The reference's count where an interval or the scan ends after blocks
// read without it. Its reader holds at most 32 bits (at least 24 after
// the fill an interval's end makes: `filled`), and so has met the marker
// ours met, or stands somewhere among the last bytes of data ours holds.
// Where no 0xFF lies among those, what the marker reader goes on from is
// the same from wherever it stands, and where the marker has no fill
// bytes before it, meeting the marker gives the same too, unless the
// interval's end is what it decides. Only then is it needed exactly
// (damaged data); valid data ends within a byte of its marker.
static void find_reference_count(JpegDecoder *d, bool filled)
{
    JpegBits *r = &d->bits;
    if (!r->lead_unknown)
        return;
    r->lead_unknown = false;
    if (r->count < BITS_AT_HAND)
        jpeg_bits_refill(r);
    int data_bits = r->count - r->padding;
    const int MET = r->padding - 8, NOT_MET = r->padding;
    if (filled && r->ended && data_bits < 24) {
        r->lead = MET;
        return;
    }
    reference_stands_back(r, data_bits / 8);
    int64_t last = r->ended ? r->marker_at : r->next < r->length ? r->next : r->length;
    bool clean = !has_ff_between(r->bytes, r->at, last);
    if (clean && !r->ended) {
        r->lead = NOT_MET;
        return;
    }
    if (clean && filled && data_bits >= 32) {
        r->lead = NOT_MET;
        return;
    }
    if (clean && !filled && r->bytes[r->marker_at + 1] == r->found) {
        r->lead = MET;
        return;
    }
    read_interval_again(d);
}

// After each interval a restart marker must follow; any other ends the
// scan there, leaving the rest of the picture as it is. 1 go on, 0 scan
// ended.
static bool interval_continues(JpegDecoder *d)
{
    if (--d->todo > 0)
        return true;
    find_reference_count(d, true);
    reference_fill(&d->bits, 24);
    reference_position(&d->bits);
    if (d->bits.marker < 0xD0 || d->bits.marker > 0xD7)
        return false;
    restart(d);
    return true;
}

// An interval's end is where the marker reader looks at the reader itself.
static bool interval_continues_tracked(BlockBits *b, JpegDecoder *d)
{
    if (d->todo > 1) {
        d->todo--;
        return true;
    }
    block_bits_give(&d->bits, b);
    bool goes_on = interval_continues(d);
    block_bits_take(b, &d->bits);
    return goes_on;
}

// A progressive block through the row's copy of the reader's fields.
static bool decode_progressive_block_with(BlockBits *b, JpegDecoder *d, JpegComponent *c, int16_t *data)
{
    if (d->spectrum_start == 0)
        return decode_dc_progressive_with(b, d, data, c);
    if (d->high_bit != 0)
        return refine_block_with(b, d, data, c->ac_table);
    if (d->eob_run) {
        d->eob_run--;
        return true;
    }
    return decode_ac_first_with(b, d, data, c->ac_table);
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

// A progressive scan of one component alone: its blocks in rows, each one
// an MCU, into its coefficients.
static bool read_single_component_row(JpegDecoder *d, int j)
{
    JpegComponent *c = &d->components[d->order[0]];
    int wide = (c->x + 7) >> 3;
    int16_t *row = jpeg_coefficient_row(c, j);
    BlockBits bits;
    block_bits_take(&bits, &d->bits);
    bool ok = true;
    for (int i = 0; ok && i < wide; i++) {
        ok = decode_progressive_block_with(&bits, d, c, row + 64 * i);
        if (ok && !interval_continues_tracked(&bits, d)) {
            d->scan_ended = true;
            break;
        }
    }
    block_bits_give(&d->bits, &bits);
    return ok;
}

// A baseline block into `to`, through the row's copy of the reader. Where
// other threads transform the blocks, each is decoded in the cache and
// written past it: the lines of the stripe before were read by those
// threads, and a store into a line another core holds waits for it (the
// decode ran half again as long beside its transforms).
__attribute__((always_inline)) static inline bool read_block_with(BlockBits *b, JpegBits *reader,
                                                                  const BlockTables *tables, bool stream,
                                                                  int16_t *to)
{
    if (!stream)
        return decode_block_with<false>(b, reader, tables, to);
    alignas(16) int16_t data[64];
    bool ok = decode_block_with<false>(b, reader, tables, data);
    for (int i = 0; ok && i < 8; i++)
        _mm_stream_si128((__m128i *)to + i, _mm_load_si128((const __m128i *)data + i));
    return ok;
}

// The same after blocks read without the reference's count: the next
// interval's are too.
static bool interval_continues_with(BlockBits *b, JpegDecoder *d)
{
    bool goes_on = interval_continues_tracked(b, d);
    if (goes_on)
        d->bits.lead_unknown = true;
    return goes_on;
}

// A baseline scan's row of MCUs, each of its blocks or, when the scan has
// one component, one block, read through one copy of the reader's fields
// from block to block (2 % of a decode on one core).
static bool read_baseline_row(JpegDecoder *d, int16_t *blocks, int64_t *n)
{
    bool single = d->scan_count == 1, stream = d->stream_blocks;
    int mcus = single ? (d->components[d->order[0]].x + 7) >> 3 : d->mcu_x;
    BlockTables mcu[JPEG_MCU_BLOCKS];
    int per_mcu = mcu_block_tables(d, mcu);
    BlockBits bits;
    block_bits_take(&bits, &d->bits);
    d->bits.lead_unknown = true;
    int64_t made = *n;
    bool ok = true;
    for (int i = 0; ok && i < mcus; i++) {
        for (int b = 0; ok && b < per_mcu; b++)
            ok = read_block_with(&bits, &d->bits, &mcu[b], stream, blocks + 64 * made++);
        if (ok && !interval_continues_with(&bits, d)) {
            d->scan_ended = true;
            break;
        }
    }
    block_bits_give(&d->bits, &bits);
    *n = made;
    return ok;
}

static const int DC_PREFETCH_MCUS = 16;

// An interleaved progressive scan's MCU row; these carry DC only, a
// coefficient a block, each on a line of its own that is asked for well
// ahead.
static bool read_interleaved_row(JpegDecoder *d, int j)
{
    int16_t *rows[4][4] = {};
    for (int k = 0; k < d->scan_count; k++)
        for (int y = 0; y < d->components[d->order[k]].v; y++)
            rows[k][y] = jpeg_coefficient_row(&d->components[d->order[k]], j * d->components[d->order[k]].v + y);
    BlockBits bits;
    block_bits_take(&bits, &d->bits);
    bool ok = true;
    for (int i = 0; ok && i < d->mcu_x; i++) {
        for (int k = 0; ok && k < d->scan_count; k++) {
            JpegComponent *c = &d->components[d->order[k]];
            for (int y = 0; ok && y < c->v; y++)
                for (int x = 0; ok && x < c->h; x++) {
                    int bx = i * c->h + x;
                    if (i + DC_PREFETCH_MCUS < d->mcu_x)
                        __builtin_prefetch(rows[k][y] + 64 * (bx + DC_PREFETCH_MCUS * c->h), 1);
                    ok = decode_dc_progressive_with(&bits, d, rows[k][y] + 64 * bx, c);
                }
        }
        if (ok && !interval_continues_tracked(&bits, d)) {
            d->scan_ended = true;
            break;
        }
    }
    block_bits_give(&d->bits, &bits);
    return ok;
}

void jpeg_start_scan(JpegDecoder *d)
{
    restart(d);
    d->scan_ended = false;
}

bool jpeg_read_scan_rows(JpegDecoder *d, int first, int end, int16_t *blocks, int64_t *decoded)
{
    // Counted here, not in *decoded: that lies beside what the threads
    // transforming the stripe before read for every block.
    int64_t n = 0;
    bool ok = true;
    d->stream_blocks = d->threads > 1 && ((uintptr_t)blocks & 15) == 0;
    for (int j = first; ok && j < end && !d->scan_ended; j++)
        ok = !d->progressive       ? read_baseline_row(d, blocks, &n)
             : d->scan_count == 1 ? read_single_component_row(d, j)
                                  : read_interleaved_row(d, j);
    *decoded = n;
    if (d->stream_blocks)
        _mm_sfence(); // before the threads that transform them are let in
    if (ok && (d->scan_ended || end >= jpeg_scan_rows(d))) {
        find_reference_count(d, false);
        reference_position(&d->bits);
    }
    return ok;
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
            jpeg_idct_block_dequantised(c->plane + (int64_t)c->width * by * 8 + bx * 8, c->width, data,
                                        d->quant[c->quant_table]);
        } else {
            int i = (int)(m % d->mcu_x), j = (int)(m / d->mcu_x);
            for (int k = 0; k < d->scan_count; k++) {
                JpegComponent *c = &d->components[d->order[k]];
                for (int y = 0; y < c->v; y++)
                    for (int x = 0; x < c->h; x++) {
                        if (!decode_block(d, data, c))
                            return false;
                        int bx = i * c->h + x, by = j * c->v + y;
                        jpeg_idct_block_dequantised(c->plane + (int64_t)c->width * by * 8 + bx * 8, c->width, data,
                                        d->quant[c->quant_table]);
                    }
            }
        }
        n++;
        if (!interval_continues(d))
            d->scan_ended = true;
    }
    d->mcus_read = first + n;
    reference_position(&d->bits);
    return true;
}
