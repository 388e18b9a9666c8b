// The deflate compressor: greedy matches of at least 4 bytes within 32 KiB,
// a Huffman code of each block's own symbols (RFC 1951).
#include "decode/deflater.h"

#include <stdlib.h>
#include <string.h>

#include "platform/os_services.h"

static const int32_t DEFLATE_HASH_BITS = 15;
static const int32_t DEFLATE_WINDOW = 32768;          // bytes a match may reach back
static const int32_t DEFLATE_MIN_MATCH = 4;           // bytes; shorter ones rarely pay for their codes
static const int32_t DEFLATE_MAX_MATCH = 258;
static const int32_t DEFLATE_BLOCK_SYMBOLS = 1 << 16; // symbols a block's code is made for
static const int32_t DEFLATE_LITLEN = 286, DEFLATE_DIST = 30, DEFLATE_CODELEN = 19;
static const int64_t DEFLATE_ABANDON_EVERY = 1 << 20; // input bytes between looks at `abandon`

static const uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const uint16_t DIST_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                       193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
static const uint8_t CODELEN_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct DeflateTables {
    uint8_t length_code[259]; // a match length's code, 0-28
    uint8_t dist_code[512];   // distance - 1 below 256 by itself, else 256 + ((distance - 1) >> 7)
};

static DeflateTables make_tables(void)
{
    DeflateTables t;
    for (int32_t c = 0; c < 29; c++)
        for (int32_t l = LENGTH_BASE[c]; l < (c == 28 ? 259 : LENGTH_BASE[c + 1]); l++)
            t.length_code[l] = (uint8_t)c;
    t.length_code[258] = 28;
    for (int32_t c = 0; c < 30; c++)
        for (int32_t d = DIST_BASE[c]; d < (c == 29 ? 32769 : DIST_BASE[c + 1]); d++) {
            if (d <= 256)
                t.dist_code[d - 1] = (uint8_t)c;
            else
                t.dist_code[256 + ((d - 1) >> 7)] = (uint8_t)c;
        }
    return t;
}

static const DeflateTables TABLES = make_tables();

static int32_t dist_code(int32_t d)
{
    return d <= 256 ? TABLES.dist_code[d - 1] : TABLES.dist_code[256 + ((d - 1) >> 7)];
}

struct BitWriter {
    uint8_t *out;
    int64_t at;
    uint64_t bits;
    int32_t count;
};

static void put_bits(BitWriter *w, uint32_t value, int32_t n)
{
    w->bits |= (uint64_t)value << w->count;
    w->count += n;
    while (w->count >= 8) {
        w->out[w->at++] = (uint8_t)w->bits;
        w->bits >>= 8;
        w->count -= 8;
    }
}

static void align_bits(BitWriter *w)
{
    if (w->count > 0)
        put_bits(w, 0, 8 - w->count);
}

// One match or literal: a literal below 256, else length << 16 | distance.
typedef uint32_t Symbol;

// Code lengths of at most `limit` bits for the frequencies; every symbol
// used gets one, and at least two symbols do, so that the code is complete.
static void huffman_lengths(const uint32_t *freq_in, int32_t n, int32_t limit, uint8_t *lengths)
{
    uint32_t freq[DEFLATE_LITLEN];
    memcpy(freq, freq_in, sizeof(uint32_t) * (size_t)n);
    int32_t used = 0;
    for (int32_t i = 0; i < n; i++)
        used += freq[i] != 0;
    for (int32_t i = 0; i < n && used < 2; i++)
        if (!freq[i]) {
            freq[i] = 1;
            used++;
        }
    for (;;) {
        // Nodes: leaves 0..used-1 sorted by frequency, then the merged ones.
        uint64_t weight[2 * DEFLATE_LITLEN];
        int32_t symbol[DEFLATE_LITLEN], parent[2 * DEFLATE_LITLEN];
        int32_t leaves = 0;
        for (int32_t i = 0; i < n; i++)
            if (freq[i])
                symbol[leaves++] = i;
        for (int32_t i = 1; i < leaves; i++) // insertion sort: at most 286 symbols
            for (int32_t j = i; j > 0 && freq[symbol[j]] < freq[symbol[j - 1]]; j--) {
                int32_t t = symbol[j];
                symbol[j] = symbol[j - 1];
                symbol[j - 1] = t;
            }
        for (int32_t i = 0; i < leaves; i++)
            weight[i] = freq[symbol[i]];
        int32_t next_leaf = 0, next_node = leaves, nodes = leaves;
        for (int32_t k = 0; k < leaves - 1; k++) {
            int32_t pick[2];
            for (int32_t &p : pick)
                p = next_leaf < leaves && (next_node >= nodes || weight[next_leaf] <= weight[next_node]) ? next_leaf++
                                                                                                      : next_node++;
            weight[nodes] = weight[pick[0]] + weight[pick[1]];
            parent[pick[0]] = parent[pick[1]] = nodes++;
        }
        int32_t depth[2 * DEFLATE_LITLEN];
        depth[nodes - 1] = 0;
        int32_t deepest = 0;
        for (int32_t i = nodes - 2; i >= 0; i--) {
            depth[i] = depth[parent[i]] + 1;
            deepest = depth[i] > deepest ? depth[i] : deepest;
        }
        if (deepest <= limit) {
            memset(lengths, 0, (size_t)n);
            for (int32_t i = 0; i < leaves; i++)
                lengths[symbol[i]] = (uint8_t)depth[i];
            return;
        }
        // Flatter frequencies give a shallower tree; rare, and never more than a few rounds.
        for (int32_t i = 0; i < n; i++)
            if (freq[i])
                freq[i] = (freq[i] >> 1) | 1;
    }
}

// Canonical codes, bit-reversed for a writer that puts the lowest bit first.
static void huffman_codes(const uint8_t *lengths, int32_t n, uint16_t *codes)
{
    uint16_t count[16] = {0}, next[16] = {0};
    for (int32_t i = 0; i < n; i++)
        count[lengths[i]]++;
    count[0] = 0;
    for (int32_t bits = 1, code = 0; bits < 16; bits++) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = (uint16_t)code;
    }
    for (int32_t i = 0; i < n; i++) {
        int32_t len = lengths[i];
        uint32_t code = len ? next[len]++ : 0, reversed = 0;
        for (int32_t b = 0; b < len; b++)
            reversed |= ((code >> b) & 1u) << (len - 1 - b);
        codes[i] = (uint16_t)reversed;
    }
}

struct BlockCode {
    uint8_t lengths[DEFLATE_LITLEN + DEFLATE_DIST]; // literal/length lengths, then distance lengths
    uint16_t litlen[DEFLATE_LITLEN], dist[DEFLATE_DIST];
    int32_t hlit, hdist;
    uint8_t runs[DEFLATE_LITLEN + DEFLATE_DIST]; // the lengths as code-length symbols
    uint8_t run_extra[DEFLATE_LITLEN + DEFLATE_DIST];
    int32_t run_count;
    uint8_t codelen_lengths[DEFLATE_CODELEN];
    uint16_t codelen[DEFLATE_CODELEN];
    int32_t hclen;
    int64_t bits; // the whole block, header included
};

// The lengths as symbols 0-15 and the repeats 16, 17 and 18.
static void run_lengths(BlockCode *c, uint32_t *codelen_freq)
{
    int32_t total = c->hlit + c->hdist;
    uint8_t all[DEFLATE_LITLEN + DEFLATE_DIST];
    memcpy(all, c->lengths, (size_t)c->hlit);
    memcpy(all + c->hlit, c->lengths + DEFLATE_LITLEN, (size_t)c->hdist);
    c->run_count = 0;
    for (int32_t i = 0; i < total;) {
        int32_t len = all[i], run = 1;
        while (i + run < total && all[i + run] == len)
            run++;
        if (len == 0 && run >= 3) {
            run = run > 138 ? 138 : run;
            c->runs[c->run_count] = run >= 11 ? 18 : 17;
            c->run_extra[c->run_count++] = (uint8_t)(run >= 11 ? run - 11 : run - 3);
        } else if (len != 0 && run >= 4) {
            run = run > 7 ? 7 : run; // the length itself, then 3 to 6 repeats
            c->runs[c->run_count] = (uint8_t)len;
            c->run_extra[c->run_count++] = 0;
            c->runs[c->run_count] = 16;
            c->run_extra[c->run_count++] = (uint8_t)(run - 4);
        } else {
            run = 1;
            c->runs[c->run_count] = (uint8_t)len;
            c->run_extra[c->run_count++] = 0;
        }
        i += run;
    }
    for (int32_t i = 0; i < c->run_count; i++)
        codelen_freq[c->runs[i]]++;
}

static void make_block_code(BlockCode *c, const uint32_t *litlen_freq, const uint32_t *dist_freq)
{
    huffman_lengths(litlen_freq, DEFLATE_LITLEN, 15, c->lengths);
    huffman_lengths(dist_freq, DEFLATE_DIST, 15, c->lengths + DEFLATE_LITLEN);
    huffman_codes(c->lengths, DEFLATE_LITLEN, c->litlen);
    huffman_codes(c->lengths + DEFLATE_LITLEN, DEFLATE_DIST, c->dist);
    c->hlit = DEFLATE_LITLEN;
    while (c->hlit > 257 && !c->lengths[c->hlit - 1])
        c->hlit--;
    c->hdist = DEFLATE_DIST;
    while (c->hdist > 1 && !c->lengths[DEFLATE_LITLEN + c->hdist - 1])
        c->hdist--;
    uint32_t codelen_freq[DEFLATE_CODELEN] = {0};
    run_lengths(c, codelen_freq);
    huffman_lengths(codelen_freq, DEFLATE_CODELEN, 7, c->codelen_lengths);
    huffman_codes(c->codelen_lengths, DEFLATE_CODELEN, c->codelen);
    c->hclen = DEFLATE_CODELEN;
    while (c->hclen > 4 && !c->codelen_lengths[CODELEN_ORDER[c->hclen - 1]])
        c->hclen--;
    int64_t bits = 3 + 5 + 5 + 4 + 3 * c->hclen;
    static const uint8_t RUN_EXTRA_BITS[3] = {2, 3, 7};
    for (int32_t i = 0; i < c->run_count; i++)
        bits += c->codelen_lengths[c->runs[i]] + (c->runs[i] >= 16 ? RUN_EXTRA_BITS[c->runs[i] - 16] : 0);
    for (int32_t s = 0; s < DEFLATE_LITLEN; s++)
        bits += (int64_t)litlen_freq[s] * (c->lengths[s] + (s > 256 ? LENGTH_EXTRA[s - 257] : 0));
    for (int32_t s = 0; s < DEFLATE_DIST; s++)
        bits += (int64_t)dist_freq[s] * (c->lengths[DEFLATE_LITLEN + s] + DIST_EXTRA[s]);
    c->bits = bits;
}

static void write_stored(BitWriter *w, const uint8_t *data, int64_t length, bool final)
{
    do {
        int64_t n = length > 65535 ? 65535 : length;
        bool last = final && n == length;
        put_bits(w, last ? 1 : 0, 3);
        align_bits(w);
        put_bits(w, (uint32_t)n, 16);
        put_bits(w, (uint32_t)n ^ 0xFFFF, 16);
        memcpy(w->out + w->at, data, (size_t)n);
        w->at += n;
        data += n;
        length -= n;
    } while (length > 0);
}

static void write_dynamic(BitWriter *w, const BlockCode &c, const Symbol *symbols, int32_t count, bool final)
{
    put_bits(w, final ? 1 : 0, 1);
    put_bits(w, 2, 2);
    put_bits(w, (uint32_t)(c.hlit - 257), 5);
    put_bits(w, (uint32_t)(c.hdist - 1), 5);
    put_bits(w, (uint32_t)(c.hclen - 4), 4);
    for (int32_t i = 0; i < c.hclen; i++)
        put_bits(w, c.codelen_lengths[CODELEN_ORDER[i]], 3);
    static const uint8_t RUN_EXTRA_BITS[3] = {2, 3, 7};
    for (int32_t i = 0; i < c.run_count; i++) {
        uint8_t r = c.runs[i];
        put_bits(w, c.codelen[r], c.codelen_lengths[r]);
        if (r >= 16)
            put_bits(w, c.run_extra[i], RUN_EXTRA_BITS[r - 16]);
    }
    for (int32_t i = 0; i < count; i++) {
        Symbol s = symbols[i];
        if (s < 256) {
            put_bits(w, c.litlen[s], c.lengths[s]);
            continue;
        }
        int32_t length = (int32_t)(s >> 16), distance = (int32_t)(s & 0xFFFF);
        int32_t lc = TABLES.length_code[length], dc = dist_code(distance);
        put_bits(w, c.litlen[257 + lc], c.lengths[257 + lc]);
        put_bits(w, (uint32_t)(length - LENGTH_BASE[lc]), LENGTH_EXTRA[lc]);
        put_bits(w, c.dist[dc], c.lengths[DEFLATE_LITLEN + dc]);
        put_bits(w, (uint32_t)(distance - DIST_BASE[dc]), DIST_EXTRA[dc]);
    }
    put_bits(w, c.litlen[256], c.lengths[256]);
}

static uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

static uint32_t hash4(uint32_t v)
{
    return (v * 2654435761u) >> (32 - DEFLATE_HASH_BITS);
}

struct PartState {
    const uint8_t *data;
    BitWriter writer;
    Symbol *symbols;
    int32_t count;
    int64_t block_start; // input offset of the block's first byte
    uint32_t litlen_freq[DEFLATE_LITLEN], dist_freq[DEFLATE_DIST];
};

// The block's symbols out, under a code of their own or stored, whichever is shorter.
static void end_block(PartState *p, int64_t block_end, bool final)
{
    p->litlen_freq[256]++;
    BlockCode code;
    make_block_code(&code, p->litlen_freq, p->dist_freq);
    int64_t raw = block_end - p->block_start;
    int64_t stored_bits = 8 * raw + 48 * ((raw + 65534) / 65535);
    if (stored_bits < code.bits)
        write_stored(&p->writer, p->data + p->block_start, raw, final);
    else
        write_dynamic(&p->writer, code, p->symbols, p->count, final);
    p->count = 0;
    p->block_start = block_end;
    memset(p->litlen_freq, 0, sizeof(p->litlen_freq));
    memset(p->dist_freq, 0, sizeof(p->dist_freq));
}

int64_t deflate_part_bound(int64_t length)
{
    // Stored blocks at worst, their headers, and an ending empty block.
    return length + 5 * (length / 65535 + 2) + 16;
}

int64_t deflate_part(const uint8_t *data, int64_t length, bool last, uint8_t *out, const std::atomic<bool> *abandon)
{
    int32_t *table = (int32_t *)os_alloc(sizeof(int32_t) << DEFLATE_HASH_BITS);
    Symbol *symbols = (Symbol *)os_alloc(sizeof(Symbol) * DEFLATE_BLOCK_SYMBOLS);
    PartState *p = (PartState *)os_alloc(sizeof(PartState));
    int64_t written = -1;
    if (table && symbols && p) {
        memset(table, 0xFF, sizeof(int32_t) << DEFLATE_HASH_BITS);
        memset(p, 0, sizeof(*p));
        p->data = data;
        p->writer.out = out;
        p->symbols = symbols;
        int64_t i = 0, next_look = 0; // looked at first, so a part begun after it turned does nothing
        bool abandoned = false;
        while (i < length) {
            if (i >= next_look) {
                next_look += DEFLATE_ABANDON_EVERY;
                if (abandon && abandon->load(std::memory_order_relaxed)) {
                    abandoned = true;
                    break;
                }
            }
            int32_t match = 0, distance = 0;
            if (i + DEFLATE_MIN_MATCH <= length) {
                uint32_t v = load32(data + i);
                uint32_t h = hash4(v);
                int64_t candidate = table[h];
                table[h] = (int32_t)i;
                if (candidate >= 0 && i - candidate <= DEFLATE_WINDOW && load32(data + candidate) == v) {
                    int64_t most = length - i < DEFLATE_MAX_MATCH ? length - i : DEFLATE_MAX_MATCH;
                    match = DEFLATE_MIN_MATCH;
                    while (match < most && data[candidate + match] == data[i + match])
                        match++;
                    distance = (int32_t)(i - candidate);
                }
            }
            if (match) {
                p->symbols[p->count++] = (Symbol)match << 16 | (Symbol)distance;
                p->litlen_freq[257 + TABLES.length_code[match]]++;
                p->dist_freq[dist_code(distance)]++;
                // The match's last byte starts a string too: runs go on matching.
                if (i + match + DEFLATE_MIN_MATCH <= length)
                    table[hash4(load32(data + i + match - 1))] = (int32_t)(i + match - 1);
                i += match;
            } else {
                p->symbols[p->count++] = data[i];
                p->litlen_freq[data[i]]++;
                i++;
            }
            if (p->count == DEFLATE_BLOCK_SYMBOLS)
                end_block(p, i, false);
        }
        if (!abandoned) {
            if (p->count || i == 0)
                end_block(p, i, last);
            else if (last) // the last block was full and not final: an empty final one
                write_stored(&p->writer, data + i, 0, true);
            if (!last) {
                put_bits(&p->writer, 0, 3);
                align_bits(&p->writer);
                put_bits(&p->writer, 0, 16);
                put_bits(&p->writer, 0xFFFF, 16);
            }
            align_bits(&p->writer);
            written = p->writer.at;
        }
    }
    os_free(table);
    os_free(symbols);
    os_free(p);
    return written;
}

uint32_t deflate_adler32(uint32_t adler, const uint8_t *data, int64_t length)
{
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (length > 0) {
        // 5552 bytes keep the sums below 2^32 before they are reduced.
        int64_t n = length < 5552 ? length : 5552;
        for (int64_t i = 0; i < n; i++) {
            a += data[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        data += n;
        length -= n;
    }
    return b << 16 | a;
}

uint32_t deflate_adler32_join(uint32_t first, uint32_t second, int64_t second_length)
{
    const uint64_t BASE = 65521;
    uint64_t rem = (uint64_t)second_length % BASE;
    uint64_t a1 = first & 0xFFFF, b1 = first >> 16, a2 = second & 0xFFFF, b2 = second >> 16;
    uint64_t a = (a1 + a2 + BASE - 1) % BASE;
    uint64_t b = (b1 + b2 + rem * a1 % BASE + 2 * BASE - rem) % BASE;
    return (uint32_t)(b << 16 | a);
}
