// DEFLATE decoding for speed: a 64-bit bit buffer refilled a word at a time,
// one table lookup per symbol (two literals at once where both codes fit),
// matches copied a word at a time. Near either end of the buffers a careful
// loop takes over that checks every byte it reads and writes.
#include "decode/inflate.h"

#include <immintrin.h>
#include <string.h>

static const int LITLEN_TABLE_BITS = 11;
static const int DISTANCE_TABLE_BITS = 9;
static const int MAX_CODE_BITS = 15;
static const int LITLEN_SYMBOLS = 288;
static const int DISTANCE_SYMBOLS = 32;
// Past the end of its data a stream reads zeros, as stb_image's does, for
// at most this many bits: enough for a stream whose last code sits in its
// last bytes, never a stream made of nothing.
static const int64_t PHANTOM_BITS = 64;
static const int64_t FAST_INPUT_MARGIN = 16;  // bytes the fast loop keeps before the input's end
static const int64_t FAST_OUTPUT_MARGIN = 320; // a longest match and the word copies' overshoot
static const int64_t PUBLISH_STEP = (int64_t)256 << 10;

// A table entry: bits 0-4 the bits the code takes, 8-11 the extra bits that
// follow it, 12-14 its kind, 16-31 its value (a literal, two literals low
// first, a length or distance base).
enum EntryKind : uint32_t {
    ENTRY_LITERAL,
    ENTRY_TWO_LITERALS,
    ENTRY_LENGTH,
    ENTRY_END,
    ENTRY_LONG, // the code is longer than the table, or no code at all
};

static inline uint32_t make_entry(uint32_t kind, uint32_t value, uint32_t extra)
{
    return value << 16 | kind << 12 | extra << 8;
}
// Bit 5 is always clear: the mask is the one a 64-bit shift applies anyway,
// so shifting by it costs no instruction of its own.
static inline uint32_t entry_bits(uint32_t e) { return e & 63; }
static inline uint32_t entry_extra(uint32_t e) { return e >> 8 & 15; }
static inline uint32_t entry_kind(uint32_t e) { return e >> 12 & 7; }
static inline uint32_t entry_value(uint32_t e) { return e >> 16; }

// Lengths and distances by symbol. The symbols past the last real one
// (lengths 286 and 287, distances 30 and 31) copy nothing and copy from
// distance 0, which reads the zeros stb_image's buffer holds there.
static const uint16_t LENGTH_BASE[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                         35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
static const uint8_t LENGTH_EXTRA[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                         3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0};
static const uint16_t DISTANCE_BASE[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                           49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                           2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,     0};
static const uint8_t DISTANCE_EXTRA[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                           7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 0, 0};

struct HuffmanCode {
    uint32_t table[1 << LITLEN_TABLE_BITS];
    uint32_t symbol_entry[LITLEN_SYMBOLS]; // each symbol's entry, its code's bits included
    uint16_t count[MAX_CODE_BITS + 1];
    uint16_t symbols[LITLEN_SYMBOLS]; // in the order of their codes
    int table_bits;
};

struct BitReader {
    const uint8_t *input; // the segment being read
    int64_t length;
    int64_t at;      // next byte to load, which may pass the last segment's end by the zeros read
    uint64_t buffer; // bits from the low end; those above `count` are zero or the next bytes' own
    uint32_t count;
    const InflateSegment *next; // the segments after this one
    int32_t left;
};

// On to the next segment that has bytes, once this one is read to its end.
static inline void next_segment(BitReader *r)
{
    while (r->at >= r->length && r->left > 0) {
        r->at -= r->length;
        r->input = r->next->bytes;
        r->length = r->next->length;
        r->next++;
        r->left--;
    }
}

// The next byte of the stream, or false past its end.
static bool next_byte(BitReader *r, uint8_t *byte)
{
    next_segment(r);
    if (r->at >= r->length)
        return false;
    *byte = r->input[r->at++];
    return true;
}

static inline uint64_t load64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// Needs 8 bytes of input at `at`; leaves 56 to 63 bits.
static inline void refill_fast(BitReader *r)
{
    r->buffer |= load64(r->input + r->at) << r->count;
    r->at += (63 - r->count) >> 3;
    r->count |= 56;
}

// Byte by byte, across segments, zeros past the end; false once too many
// zeros were taken.
static inline bool refill_careful(BitReader *r)
{
    while (r->count <= 56) {
        next_segment(r);
        uint64_t byte = r->at < r->length ? r->input[r->at] : 0;
        r->buffer |= byte << r->count;
        r->at++;
        r->count += 8;
    }
    return (r->at - r->length) * 8 - (int64_t)r->count <= PHANTOM_BITS;
}

static inline uint32_t take_bits(BitReader *r, uint32_t n)
{
    uint32_t v = (uint32_t)(r->buffer & ((1ull << n) - 1));
    r->buffer >>= n;
    r->count -= n;
    return v;
}

static uint32_t reverse_bits(uint32_t code, int length)
{
    uint32_t r = 0;
    for (int i = 0; i < length; i++, code >>= 1)
        r = r << 1 | (code & 1);
    return r;
}

// A code longer than the table, read bit by bit in canonical order; -1 for
// bits that are no code (an incomplete set of lengths leaves some).
static int long_symbol(const HuffmanCode *c, uint64_t bits, uint32_t *length)
{
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= MAX_CODE_BITS; len++, bits >>= 1) {
        code |= (int)(bits & 1);
        int count = c->count[len];
        if (code - first < count) {
            *length = (uint32_t)len;
            return c->symbols[index + code - first];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// Over-subscribed lengths are refused; incomplete ones are kept, as by
// stb_image, and the bits that are no code are refused when met.
static bool build_code(HuffmanCode *c, const uint8_t *lengths, int n, int table_bits)
{
    memset(c->count, 0, sizeof(c->count));
    for (int i = 0; i < n; i++)
        c->count[lengths[i]]++;
    c->count[0] = 0;
    uint32_t next_code[MAX_CODE_BITS + 1];
    uint16_t offset[MAX_CODE_BITS + 1];
    uint32_t code = 0, k = 0;
    for (int len = 1; len <= MAX_CODE_BITS; len++) {
        next_code[len] = code;
        offset[len] = (uint16_t)k;
        code += c->count[len];
        if (c->count[len] && code - 1 >= (1u << len))
            return false;
        code <<= 1;
        k += c->count[len];
    }
    for (int i = 0; i < n; i++)
        if (lengths[i])
            c->symbols[offset[lengths[i]]++] = (uint16_t)i;
    c->table_bits = table_bits;
    uint32_t size = 1u << table_bits;
    uint32_t long_entry = make_entry(ENTRY_LONG, 0, 0);
    for (uint32_t i = 0; i < size; i++)
        c->table[i] = long_entry;
    for (int i = 0; i < n; i++) {
        int len = lengths[i];
        if (len == 0)
            continue;
        c->symbol_entry[i] |= (uint32_t)len;
        uint32_t reversed = reverse_bits(next_code[len]++, len);
        if (len > table_bits)
            continue;
        for (uint32_t j = reversed; j < size; j += 1u << len)
            c->table[j] = c->symbol_entry[i];
    }
    return true;
}

// Entries of two literals where a literal's code leaves room in the index
// for the whole of the next one. From the top down, so the entry a shorter
// index reads is still a single one.
static void pair_literals(HuffmanCode *c)
{
    uint32_t size = 1u << c->table_bits;
    for (uint32_t i = size; i-- > 0;) {
        uint32_t e = c->table[i];
        if (entry_kind(e) != ENTRY_LITERAL)
            continue;
        uint32_t first_bits = entry_bits(e);
        uint32_t next = c->table[i >> first_bits];
        uint32_t both = first_bits + entry_bits(next);
        if (entry_kind(next) == ENTRY_LITERAL && both <= (uint32_t)c->table_bits)
            c->table[i] = make_entry(ENTRY_TWO_LITERALS, entry_value(e) | entry_value(next) << 8, 0) | both;
    }
}

static bool build_litlen(HuffmanCode *c, const uint8_t *lengths, int n)
{
    for (int s = 0; s < LITLEN_SYMBOLS; s++)
        c->symbol_entry[s] = s < 256    ? make_entry(ENTRY_LITERAL, (uint32_t)s, 0)
                             : s == 256 ? make_entry(ENTRY_END, 0, 0)
                                        : make_entry(ENTRY_LENGTH, LENGTH_BASE[s - 257], LENGTH_EXTRA[s - 257]);
    if (!build_code(c, lengths, n, LITLEN_TABLE_BITS))
        return false;
    pair_literals(c);
    return true;
}

static bool build_distance(HuffmanCode *c, const uint8_t *lengths, int n)
{
    for (int s = 0; s < DISTANCE_SYMBOLS; s++)
        c->symbol_entry[s] = make_entry(ENTRY_LENGTH, DISTANCE_BASE[s], DISTANCE_EXTRA[s]);
    return build_code(c, lengths, n, DISTANCE_TABLE_BITS);
}

struct Inflater {
    BitReader bits;
    uint8_t *output;
    int64_t capacity, made;
    InflateProgress progress;
    void *progress_context;
    int64_t next_publish;
    HuffmanCode litlen, distance;
};

static bool read_fixed_codes(Inflater *z)
{
    uint8_t lengths[LITLEN_SYMBOLS + DISTANCE_SYMBOLS];
    for (int i = 0; i < LITLEN_SYMBOLS; i++)
        lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    memset(lengths + LITLEN_SYMBOLS, 5, DISTANCE_SYMBOLS);
    return build_litlen(&z->litlen, lengths, LITLEN_SYMBOLS) &&
           build_distance(&z->distance, lengths + LITLEN_SYMBOLS, DISTANCE_SYMBOLS);
}

// A symbol of the code from the buffer, which holds at least 15 bits; -1 for no code.
static inline int decode_symbol(const HuffmanCode *c, BitReader *r, uint32_t *entry)
{
    uint32_t e = c->table[r->buffer & ((1u << c->table_bits) - 1)];
    if (entry_kind(e) == ENTRY_LONG) {
        uint32_t length = 0;
        int symbol = long_symbol(c, r->buffer, &length);
        if (symbol < 0)
            return -1;
        e = c->symbol_entry[symbol];
    }
    take_bits(r, entry_bits(e));
    *entry = e;
    return 0;
}

static bool read_dynamic_codes(Inflater *z)
{
    static const uint8_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    BitReader *r = &z->bits;
    if (!refill_careful(r))
        return false;
    int literals = (int)take_bits(r, 5) + 257, distances = (int)take_bits(r, 5) + 1;
    int code_lengths = (int)take_bits(r, 4) + 4;
    uint8_t sizes[19] = {};
    for (int i = 0; i < code_lengths; i++) {
        if (!refill_careful(r))
            return false;
        sizes[ORDER[i]] = (uint8_t)take_bits(r, 3);
    }
    HuffmanCode *lengths_code = &z->distance; // free until the distance code is built
    for (int s = 0; s < 19; s++)
        lengths_code->symbol_entry[s] = make_entry(ENTRY_LITERAL, (uint32_t)s, 0);
    if (!build_code(lengths_code, sizes, 19, 7))
        return false;
    uint8_t lengths[LITLEN_SYMBOLS + DISTANCE_SYMBOLS];
    int total = literals + distances;
    for (int n = 0; n < total;) {
        uint32_t e;
        if (!refill_careful(r) || decode_symbol(lengths_code, r, &e) < 0)
            return false;
        uint32_t symbol = entry_value(e);
        if (symbol < 16) {
            lengths[n++] = (uint8_t)symbol;
            continue;
        }
        uint8_t fill = 0;
        int repeat;
        if (symbol == 16) {
            if (n == 0)
                return false;
            fill = lengths[n - 1];
            repeat = (int)take_bits(r, 2) + 3;
        } else {
            repeat = symbol == 17 ? (int)take_bits(r, 3) + 3 : (int)take_bits(r, 7) + 11;
        }
        if (repeat > total - n)
            return false;
        memset(lengths + n, fill, (size_t)repeat);
        n += repeat;
    }
    return build_litlen(&z->litlen, lengths, literals) && build_distance(&z->distance, lengths + literals, distances);
}

// A stored block, copied as far as the output wants: first the whole bytes
// still in the bit buffer, then from the segments. 0 goes on, 1 filled,
// -1 damaged.
static int copy_stored(Inflater *z)
{
    BitReader *r = &z->bits;
    take_bits(r, r->count & 7);
    uint8_t header[4];
    for (int k = 0; k < 4; k++)
        if (r->count >= 8)
            header[k] = (uint8_t)take_bits(r, 8);
        else if (!next_byte(r, &header[k]))
            return -1;
    uint32_t length = (uint32_t)header[0] | (uint32_t)header[1] << 8;
    if (((uint32_t)header[2] | (uint32_t)header[3] << 8) != (length ^ 0xFFFF))
        return -1;
    for (; length > 0 && r->count >= 8; length--) {
        uint8_t byte = (uint8_t)take_bits(r, 8);
        if (z->made < z->capacity)
            z->output[z->made++] = byte;
    }
    if (r->count == 0)
        r->buffer = 0; // what lay above came from bytes now read from the segments
    while (length > 0 && z->made < z->capacity) {
        next_segment(r);
        int64_t here = r->length - r->at;
        if (here <= 0)
            return -1;
        int64_t n = length < here ? length : here;
        n = n < z->capacity - z->made ? n : z->capacity - z->made;
        memcpy(z->output + z->made, r->input + r->at, (size_t)n);
        z->made += n, r->at += n, length -= (uint32_t)n;
    }
    return z->made == z->capacity ? 1 : 0;
}

#if defined(__GNUC__)
// Long matches 32 bytes a step, from 32 bytes back or more, or a run of
// one byte: the stores of a picture's rows of one colour.
__attribute__((target("avx2"))) static void copy_long_avx2(uint8_t *to, const uint8_t *from, const uint8_t *end)
{
    if (to - from == 1) {
        __m256i run = _mm256_set1_epi8((char)from[0]);
        do {
            _mm256_storeu_si256((__m256i *)to, run);
            to += 32;
        } while (to < end);
        return;
    }
    do {
        _mm256_storeu_si256((__m256i *)to, _mm256_loadu_si256((const __m256i *)from));
        to += 32, from += 32;
    } while (to < end);
}

static bool processor_copies_wide(void)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
static void copy_long_avx2(uint8_t *, const uint8_t *, const uint8_t *)
{
}

static bool processor_copies_wide(void)
{
    return false;
}
#endif

static const bool COPIES_WIDE = processor_copies_wide();
static const uint32_t WIDE_COPY_LENGTH = 64;

static inline void copy_match(uint8_t *to, uint32_t distance, uint32_t length)
{
    uint8_t *end = to + length;
    const uint8_t *from = to - distance;
    if (length >= WIDE_COPY_LENGTH && (distance >= 32 || distance == 1) && COPIES_WIDE) {
        copy_long_avx2(to, from, end);
    } else if (distance >= 16) {
        do {
            memcpy(to, from, 16);
            to += 16, from += 16;
        } while (to < end);
    } else if (distance >= 8) {
        do {
            memcpy(to, from, 8);
            to += 8, from += 8;
        } while (to < end);
    } else if (distance == 1) {
        uint64_t run = from[0] * 0x0101010101010101ull;
        do {
            memcpy(to, &run, 8);
            to += 8;
        } while (to < end);
    } else if (distance == 0) {
        memset(to, 0, length);
    } else {
        while (to < end)
            *to++ = *from++;
    }
}

// Symbols while both buffers have room to spare: no check per byte. The
// bit reader lives in locals here, where the byte stores cannot alias it.
// 0 when the block ends, 1 when the margins are reached, -1 damaged.
static int inflate_fast(Inflater *z, int64_t output_limit)
{
    BitReader *r = &z->bits;
    const uint8_t *input = r->input;
    int64_t input_limit = r->length - FAST_INPUT_MARGIN, at = r->at;
    uint64_t buffer = r->buffer;
    uint32_t count = r->count;
    const uint32_t *litlen = z->litlen.table, *distances = z->distance.table;
    const uint32_t litlen_mask = (1u << LITLEN_TABLE_BITS) - 1, distance_mask = (1u << DISTANCE_TABLE_BITS) - 1;
    uint8_t *out = z->output;
    int64_t made = z->made;
    int status = 1;
    while (made < output_limit && at < input_limit) {
        buffer |= load64(input + at) << count;
        at += (63 - count) >> 3;
        count |= 56;
        uint32_t e = litlen[buffer & litlen_mask];
        uint32_t kind = entry_kind(e);
        if (kind == ENTRY_TWO_LITERALS) {
            buffer >>= entry_bits(e), count -= entry_bits(e);
            uint16_t two = (uint16_t)entry_value(e);
            memcpy(out + made, &two, 2);
            made += 2;
            // Room for another pair without a refill: 56 bits less 11.
            e = litlen[buffer & litlen_mask];
            kind = entry_kind(e);
            if (kind == ENTRY_TWO_LITERALS) {
                buffer >>= entry_bits(e), count -= entry_bits(e);
                two = (uint16_t)entry_value(e);
                memcpy(out + made, &two, 2);
                made += 2;
                continue;
            }
            if (kind != ENTRY_LITERAL)
                continue;
        }
        if (kind == ENTRY_LITERAL) {
            // Up to three literals of the table per refill: 33 bits of 56.
            buffer >>= entry_bits(e), count -= entry_bits(e);
            out[made++] = (uint8_t)entry_value(e);
            e = litlen[buffer & litlen_mask];
            if (entry_kind(e) != ENTRY_LITERAL)
                continue;
            buffer >>= entry_bits(e), count -= entry_bits(e);
            out[made++] = (uint8_t)entry_value(e);
            e = litlen[buffer & litlen_mask];
            if (entry_kind(e) != ENTRY_LITERAL)
                continue;
            buffer >>= entry_bits(e), count -= entry_bits(e);
            out[made++] = (uint8_t)entry_value(e);
            continue;
        }
        if (kind == ENTRY_LONG) {
            r->buffer = buffer, r->count = count;
            int bad = decode_symbol(&z->litlen, r, &e);
            buffer = r->buffer, count = r->count;
            if (bad < 0) {
                status = -1;
                break;
            }
            kind = entry_kind(e);
            if (kind == ENTRY_LITERAL) {
                out[made++] = (uint8_t)entry_value(e);
                continue;
            }
        } else {
            buffer >>= entry_bits(e), count -= entry_bits(e);
        }
        if (kind == ENTRY_END) {
            status = 0;
            break;
        }
        uint32_t extra = entry_extra(e);
        uint32_t length = entry_value(e) + (uint32_t)(buffer & ((1u << extra) - 1));
        buffer >>= extra, count -= extra;
        uint32_t d = distances[buffer & distance_mask];
        if (entry_kind(d) == ENTRY_LONG) {
            r->buffer = buffer, r->count = count;
            int bad = decode_symbol(&z->distance, r, &d);
            buffer = r->buffer, count = r->count;
            if (bad < 0) {
                status = -1;
                break;
            }
        } else {
            buffer >>= entry_bits(d), count -= entry_bits(d);
        }
        extra = entry_extra(d);
        uint32_t distance = entry_value(d) + (uint32_t)(buffer & ((1u << extra) - 1));
        buffer >>= extra, count -= extra;
        if (distance > made) {
            status = -1;
            break;
        }
        copy_match(out + made, distance, length);
        made += length;
    }
    r->at = at, r->buffer = buffer, r->count = count;
    z->made = made;
    return status;
}

// One symbol at a time with every read and write checked. 0 when the block
// ends, 1 when the output is full, -1 damaged.
static int inflate_careful(Inflater *z)
{
    BitReader *r = &z->bits;
    for (;;) {
        uint32_t e, d;
        if (!refill_careful(r) || decode_symbol(&z->litlen, r, &e) < 0)
            return -1;
        uint32_t kind = entry_kind(e);
        if (kind == ENTRY_END)
            return 0;
        if (kind == ENTRY_LITERAL || kind == ENTRY_TWO_LITERALS) {
            z->output[z->made++] = (uint8_t)entry_value(e);
            if (z->made < z->capacity && kind == ENTRY_TWO_LITERALS)
                z->output[z->made++] = (uint8_t)(entry_value(e) >> 8);
            if (z->made == z->capacity)
                return 1;
            continue;
        }
        uint32_t length = entry_value(e) + take_bits(r, entry_extra(e));
        if (decode_symbol(&z->distance, r, &d) < 0)
            return -1;
        uint32_t distance = entry_value(d) + take_bits(r, entry_extra(d));
        if (distance > z->made)
            return -1;
        int64_t room = z->capacity - z->made;
        int64_t n = length < room ? length : room;
        uint8_t *to = z->output + z->made;
        for (int64_t i = 0; i < n; i++)
            to[i] = distance ? to[i - (int64_t)distance] : 0;
        z->made += n;
        if (z->made == z->capacity)
            return 1;
        if (z->bits.at < z->bits.length - FAST_INPUT_MARGIN && z->capacity - z->made > FAST_OUTPUT_MARGIN)
            return 2; // room again for the fast loop
    }
}

// False when the listener asks to stop.
static bool publish(Inflater *z)
{
    if (z->progress && z->made >= z->next_publish) {
        z->next_publish = z->made + PUBLISH_STEP;
        return z->progress(z->progress_context, z->made);
    }
    return true;
}

// The codes of one block. 0 goes on, 1 filled, -1 damaged.
static int inflate_block(Inflater *z)
{
    for (;;) {
        int64_t output_limit = z->capacity - FAST_OUTPUT_MARGIN;
        if (z->progress && z->next_publish < output_limit)
            output_limit = z->next_publish;
        int status = inflate_fast(z, output_limit);
        if (!publish(z))
            return -1;
        if (status != 1)
            return status;
        if (z->made < output_limit && z->bits.at < z->bits.length - FAST_INPUT_MARGIN)
            continue; // only the publishing mark was reached
        status = inflate_careful(z);
        if (!publish(z))
            return -1;
        if (status != 2)
            return status;
    }
}

// As stb_image checks it: method 8, the check bits, no preset dictionary,
// and more of the stream after it.
static bool zlib_header_acceptable(BitReader *r, int64_t total)
{
    uint8_t method = 0, flags = 0;
    return total >= 3 && next_byte(r, &method) && next_byte(r, &flags) && (method * 256 + flags) % 31 == 0 &&
           !(flags & 32) && (method & 15) == 8;
}

int64_t inflate_stream(const InflateJob *job)
{
    if (!job->segments || job->segment_count < 1 || job->output_capacity < 0 ||
        (!job->output && job->output_capacity > 0))
        return -1;
    int64_t total = 0;
    for (int32_t i = 0; i < job->segment_count; i++) {
        if (job->segments[i].length < 0 || (!job->segments[i].bytes && job->segments[i].length > 0))
            return -1;
        total += job->segments[i].length;
    }
    Inflater state; // some 20 KB of tables: on the stack, never a block to give back
    Inflater *z = &state;
    const InflateSegment *first = job->segments;
    z->bits = BitReader{first->bytes, first->length, 0, 0, 0, first + 1, job->segment_count - 1};
    if (job->zlib_header && !zlib_header_acceptable(&z->bits, total))
        return -1;
    z->output = job->output;
    z->capacity = job->output_capacity;
    z->made = 0;
    z->progress = job->progress;
    z->progress_context = job->progress_context;
    z->next_publish = PUBLISH_STEP;
    int status = z->capacity == 0 ? 1 : 0;
    while (status == 0) {
        if (!refill_careful(&z->bits)) {
            status = -1;
            break;
        }
        bool final = take_bits(&z->bits, 1) != 0;
        uint32_t type = take_bits(&z->bits, 2);
        if (type == 0)
            status = copy_stored(z);
        else if (type == 3 || !(type == 1 ? read_fixed_codes(z) : read_dynamic_codes(z)))
            status = -1;
        else
            status = inflate_block(z);
        if (status == 0 && final)
            break;
    }
    int64_t made = status < 0 ? -1 : z->made;
    if (made >= 0 && job->progress && !job->progress(job->progress_context, made))
        made = -1;
    return made;
}
