// The JPEG marker walk. It follows the decoder's own reading of markers and
// segments (fill bytes, junk between header segments, stuffed bytes and
// restart markers inside entropy-coded data), so every table and scan the
// decoder would act on is seen here first. Where the decoder would fail
// anyway, the walk refuses too.
#include "viewer/picture_guard.h"

static const int JPEG_NO_MARKER = -1;
static const int JPEG_MAX_SCANS = 256;           // real encoders write at most a few dozen
static const uint64_t JPEG_MAX_PASSES = 4;       // coefficient passes over every block; progressive files make about 2
static const uint64_t JPEG_BASELINE_BITS = 2;    // least bits a baseline block costs: a DC code and an end of block
static const uint64_t JPEG_DC_BITS = 1;          // least bits a progressive DC block costs, first scan or refinement

struct JpegComponent {
    int id, h, v;
    int dc_table, ac_table;
    bool dc_coded; // its DC coefficients come in some scan already walked
};

struct JpegWalk {
    const uint8_t *bytes;
    int64_t length;
    int64_t at;
    bool overrun;
    bool dc_defined[4], ac_defined[4];
    bool progressive;
    int component_count;
    JpegComponent components[4];
    int64_t width, height;
    int h_max, v_max;
    int64_t mcu_x, mcu_y;
    uint64_t coefficient_work;
    int scans;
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

// The decoder sizes its tables for 256 codes and copies the declared number,
// so a table whose counts add past 256 writes past them.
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
        if (total > 256 || total > left || !code_lengths_fit(counts) || !skip(w, total))
            return false;
        left -= total;
        (table_class == 0 ? w->dc_defined : w->ac_defined)[slot] = true;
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
        next_16(w);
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
    return !w->overrun;
}

// Bytes of entropy-coded data up to the next marker other than a restart,
// which is returned in *code; false if the input ends first.
static bool walk_entropy_data(JpegWalk *w, int64_t *data_bytes, int *code)
{
    int64_t count = 0;
    while (w->at < w->length) {
        int b = w->bytes[w->at++];
        if (b != 0xFF) {
            count++;
            continue;
        }
        int c = 0xFF;
        while (c == 0xFF && w->at < w->length)
            c = w->bytes[w->at++];
        if (c == 0xFF)
            return false;
        if (c == 0)
            count++;
        else if (c < 0xD0 || c > 0xD7) {
            *data_bytes = count;
            *code = c;
            return true;
        }
    }
    return false;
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
    int spectrum_start, spectrum_end, high_bit;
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
    int low_bit = bits & 15;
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
        if (dc_first && !w->dc_defined[c.dc_table])
            return false;
        if (uses_ac && !w->ac_defined[c.ac_table])
            return false;
        if (!dc_first && !c.dc_coded)
            return false;
    }
    for (int i = 0; i < s->count; i++)
        if (dc_first)
            w->components[s->order[i]].dc_coded = true;
    return true;
}

// One scan: header, tables, and enough entropy-coded bits for its blocks.
// The decoder pads missing data with zeros and would otherwise decode a
// whole declared picture out of nothing. *code is the marker after the data.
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
    int64_t data_bytes = 0;
    if (!walk_entropy_data(w, &data_bytes, code))
        return false;
    w->coefficient_work += (uint64_t)blocks * (uint64_t)(s.spectrum_end - s.spectrum_start + 1);
    return (uint64_t)data_bytes * 8 >= (uint64_t)blocks * least_bits;
}

// The decoder keeps the coefficients of every block of every component and
// passes over all of them once per scan that covers them. It also holds a
// byte per block pixel, and two more for a progressive file's coefficients:
// a picture that would take more than the decoder's working budget is
// refused now rather than after all its scans.
static bool work_in_proportion(const JpegWalk *w)
{
    uint64_t blocks = 0;
    for (int i = 0; i < w->component_count; i++) {
        const JpegComponent &c = w->components[i];
        if (!c.dc_coded)
            return false;
        blocks += (uint64_t)(w->mcu_x * c.h) * (uint64_t)(w->mcu_y * c.v);
    }
    uint64_t held = blocks * 64 * (w->progressive ? 3 : 1);
    return w->coefficient_work <= JPEG_MAX_PASSES * 64 * blocks && held <= PICTURE_WORKING_BUDGET;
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
    return work_in_proportion(w);
}

bool jpeg_stream_acceptable(const uint8_t *bytes, int64_t length)
{
    // The decoder would also take fill bytes before the start marker; real files have none.
    if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    JpegWalk w = {};
    w.bytes = bytes;
    w.length = length;
    w.at = 2;
    return walk_header(&w) && walk_scans(&w);
}
