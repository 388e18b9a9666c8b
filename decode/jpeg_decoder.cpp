// The JPEG decoder's markers and segments, read as the reference decoder
// reads them: fill bytes, junk between segments, tables redefined between
// scans, a scan ended early by a marker other than a restart.
#include "decode/jpeg_decoder.h"

#include "decode/jpeg_decoder_internal.h"
#include "decode/jpeg_pixels.h"
#include "decode/jpeg_scan_end.h"
#include "platform/os_services.h"
#include "render/image.h"

#include <string.h>

static int next_byte(JpegDecoder *d)
{
    JpegBits *r = &d->bits;
    return r->at < r->length ? r->bytes[r->at++] : 0;
}

static int next_16(JpegDecoder *d)
{
    int high = next_byte(d);
    return high << 8 | next_byte(d);
}

static bool at_end(const JpegDecoder *d)
{
    return d->bits.at >= d->bits.length;
}

// A pending marker the bit reader met, or one 0xFF, any fill, the code.
static int next_marker(JpegDecoder *d)
{
    if (d->bits.marker != JPEG_NO_MARKER) {
        int code = d->bits.marker;
        d->bits.marker = JPEG_NO_MARKER;
        return code;
    }
    int x = next_byte(d);
    if (x != 0xFF)
        return JPEG_NO_MARKER;
    while (x == 0xFF)
        x = next_byte(d);
    return x;
}

static bool read_quantisation(JpegDecoder *d)
{
    int left = next_16(d) - 2;
    while (left > 0) {
        int q = next_byte(d), precision = q >> 4, slot = q & 15;
        if (precision > 1 || slot > 3)
            return false;
        for (int i = 0; i < 64; i++)
            d->quant[slot][JPEG_DEZIGZAG[i]] = (uint16_t)(precision ? next_16(d) : next_byte(d));
        left -= precision ? 129 : 65;
    }
    return left == 0;
}

static bool read_huffman(JpegDecoder *d)
{
    int left = next_16(d) - 2;
    while (left > 0) {
        int q = next_byte(d), table_class = q >> 4, slot = q & 15;
        if (table_class > 1 || slot > 3)
            return false;
        int counts[16], total = 0;
        for (int i = 0; i < 16; i++) {
            counts[i] = next_byte(d);
            total += counts[i];
        }
        left -= 17;
        JpegHuffmanTable *t = table_class == 0 ? &d->dc[slot] : &d->ac[slot];
        if (!jpeg_build_huffman(t, counts))
            return false;
        for (int i = 0; i < total; i++)
            t->values[i] = (uint8_t)next_byte(d);
        if (table_class != 0)
            jpeg_build_fast_ac(d->fast_ac[slot], t);
        else
            jpeg_build_fast_dc(d->fast_dc[slot], t);
        left -= total;
    }
    return left == 0;
}

static bool tag_matches(JpegDecoder *d, const char *tag, int n)
{
    bool ok = true;
    for (int i = 0; i < n; i++)
        if (next_byte(d) != (uint8_t)tag[i])
            ok = false;
    return ok;
}

// Application data and comments; of them only JFIF and Adobe's colour
// transform change the pixels.
static bool read_application(JpegDecoder *d, int code)
{
    int left = next_16(d);
    if (left < 2)
        return false;
    left -= 2;
    if (code == 0xE0 && left >= 5) {
        if (tag_matches(d, "JFIF", 5))
            d->jfif = true;
        left -= 5;
    } else if (code == 0xEE && left >= 12) {
        bool adobe = tag_matches(d, "Adobe", 6);
        left -= 6;
        if (adobe) {
            next_byte(d);
            next_16(d);
            next_16(d);
            d->adobe_transform = next_byte(d);
            left -= 6;
        }
    }
    d->bits.at += left; // past the end, every read gives 0
    return true;
}

static bool read_segment(JpegDecoder *d, int code)
{
    if (code == 0xDD) {
        if (next_16(d) != 4)
            return false;
        d->restart_interval = next_16(d);
        return true;
    }
    if (code == 0xDB)
        return read_quantisation(d);
    if (code == 0xC4)
        return read_huffman(d);
    if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE)
        return read_application(d, code);
    return false;
}

static bool read_frame(JpegDecoder *d)
{
    int length = next_16(d);
    if (length < 11 || next_byte(d) != 8)
        return false;
    d->height = next_16(d);
    if (d->height == 0)
        return false;
    d->width = next_16(d);
    if (d->width == 0)
        return false;
    int n = next_byte(d);
    if (n != 1 && n != 3 && n != 4)
        return false;
    d->component_count = n;
    if (length != 8 + 3 * n)
        return false;
    int rgb = 0;
    for (int i = 0; i < n; i++) {
        JpegComponent *c = &d->components[i];
        c->id = next_byte(d);
        if (n == 3 && c->id == "RGB"[i])
            rgb++;
        int q = next_byte(d);
        c->h = q >> 4;
        c->v = q & 15;
        c->quant_table = next_byte(d);
        if (c->h < 1 || c->h > 4 || c->v < 1 || c->v > 4 || c->quant_table > 3)
            return false;
    }
    d->rgb_ids = rgb == 3;
    return true;
}

// The header up to and including the frame; a file may pad between segments.
static bool read_header(JpegDecoder *d)
{
    d->adobe_transform = -1;
    d->bits.marker = JPEG_NO_MARKER;
    if (next_marker(d) != 0xD8)
        return false;
    int code = next_marker(d);
    while (code != 0xC0 && code != 0xC1 && code != 0xC2) {
        if (!read_segment(d, code))
            return false;
        code = next_marker(d);
        while (code == JPEG_NO_MARKER) {
            if (at_end(d))
                return false;
            code = next_marker(d);
        }
    }
    d->progressive = code == 0xC2;
    return read_frame(d);
}

// The MCU's layout; only whole sampling ratios resample.
static bool lay_out_mcus(JpegDecoder *d)
{
    d->h_max = d->v_max = 1;
    for (int i = 0; i < d->component_count; i++) {
        if (d->components[i].h > d->h_max)
            d->h_max = d->components[i].h;
        if (d->components[i].v > d->v_max)
            d->v_max = d->components[i].v;
    }
    for (int i = 0; i < d->component_count; i++)
        if (d->h_max % d->components[i].h || d->v_max % d->components[i].v)
            return false;
    d->mcu_x = (d->width + 8 * d->h_max - 1) / (8 * d->h_max);
    d->mcu_y = (d->height + 8 * d->v_max - 1) / (8 * d->v_max);
    return true;
}

// Each component's samples, and its plane's size: whole MCUs wide and high.
static void size_components(JpegDecoder *d)
{
    for (int i = 0; i < d->component_count; i++) {
        JpegComponent *c = &d->components[i];
        c->x = (d->width * c->h + d->h_max - 1) / d->h_max;
        c->y = (d->height * c->v + d->v_max - 1) / d->v_max;
        c->width = d->mcu_x * c->h * 8;
        c->height = d->mcu_y * c->v * 8;
        c->blocks_wide = c->width / 8;
    }
}

bool jpeg_make_planes(JpegDecoder *d, const int ring_rows[4])
{
    d->planes_made = true;
    for (int i = 0; i < d->component_count; i++) {
        JpegComponent *c = &d->components[i];
        c->ring_rows = ring_rows && ring_rows[i] < c->height ? ring_rows[i] : 0;
        c->plane = (uint8_t *)decoder_heap_alloc((uint64_t)c->width * (uint64_t)(c->ring_rows ? c->ring_rows : c->height));
        if (!c->plane)
            return !(d->out_of_memory = true);
    }
    return true;
}

// A progressive file's coefficients, which its scans add to; the heap
// gives them zeroed, as blocks no scan reaches stay. Its planes wait for
// the last stage, which takes them as rings.
bool jpeg_make_coefficients(JpegDecoder *d, int stripes)
{
    for (int i = 0; i < d->component_count; i++) {
        JpegComponent *c = &d->components[i];
        int ring_rows = stripes * jpeg_progressive_stripe_rows(d) * c->v;
        c->coefficient_rows = stripes > 0 && ring_rows < c->height / 8 ? ring_rows : 0;
        uint64_t rows = c->coefficient_rows ? (uint64_t)c->coefficient_rows * 8 : (uint64_t)c->height;
        c->coefficients = (int16_t *)decoder_heap_alloc((uint64_t)c->width * rows * sizeof(int16_t));
        if (!c->coefficients)
            return !(d->out_of_memory = true);
    }
    return true;
}

// Sizes for every later stage. A baseline file's planes wait for its first
// scan, which may take them as rings; a progressive file's coefficients are
// made at once, or for surveyed scans once their count is known.
static bool make_planes(JpegDecoder *d)
{
    size_components(d);
    return !d->progressive || d->surveys || jpeg_make_coefficients(d, 0);
}

static bool read_scan_header(JpegDecoder *d)
{
    int length = next_16(d);
    d->scan_count = next_byte(d);
    if (d->scan_count < 1 || d->scan_count > 4 || d->scan_count > d->component_count ||
        length != 6 + 2 * d->scan_count)
        return false;
    for (int i = 0; i < d->scan_count; i++) {
        int id = next_byte(d), q = next_byte(d), which = 0;
        while (which < d->component_count && d->components[which].id != id)
            which++;
        if (which == d->component_count)
            return false;
        JpegComponent *c = &d->components[which];
        c->dc_table = q >> 4;
        c->ac_table = q & 15;
        if (c->dc_table > 3 || c->ac_table > 3)
            return false;
        d->order[i] = which;
    }
    d->spectrum_start = next_byte(d);
    d->spectrum_end = next_byte(d);
    int bits = next_byte(d);
    d->high_bit = bits >> 4;
    d->low_bit = bits & 15;
    if (d->progressive)
        return d->spectrum_start <= 63 && d->spectrum_end <= 63 && d->spectrum_start <= d->spectrum_end &&
               d->high_bit <= 13 && d->low_bit <= 13;
    d->spectrum_end = 63;
    return d->spectrum_start == 0 && d->high_bit == 0 && d->low_bit == 0;
}

// A scan that ended without its marker in the bit reader: some cameras
// pad their data with zeros, so the next 0xFF starts the next marker.
static void find_marker_after_scan(JpegDecoder *d)
{
    if (d->bits.marker != JPEG_NO_MARKER)
        return;
    while (!at_end(d))
        if (next_byte(d) == 0xFF) {
            d->bits.marker = (uint8_t)next_byte(d);
            return;
        }
}

// A progressive scan surveyed: the decoder kept as its header leaves it,
// and its data passed over to the first marker other than a restart,
// which is where the marker reader goes on from after a scan decoded to
// its end. Whether this one is is known once it has been decoded.
static bool survey_scan(JpegDecoder *d)
{
    if (d->surveyed_count == JPEG_SURVEYED_SCANS)
        return !(d->survey_failed = true);
    JpegDecoder *state = (JpegDecoder *)decoder_heap_alloc(sizeof(JpegDecoder));
    if (!state)
        return !(d->out_of_memory = true);
    memcpy(state, d, sizeof(JpegDecoder));
    JpegSurveyedScan *scan = &d->surveyed[d->surveyed_count++];
    scan->state = state;
    int64_t at = d->bits.at, data_bytes = 0;
    int code = 0;
    if (!jpeg_scan_data_end(d->bytes, d->length, &at, &data_bytes, &code))
        return !(d->survey_failed = true);
    scan->end = d->bits.at = at;
    scan->code = d->bits.marker = (uint8_t)code;
    return true;
}

// Whether each surveyed scan, decoded, left the marker reader where the
// survey went on from.
static bool scans_ended_as_surveyed(JpegDecoder *d)
{
    for (int k = 0; k < d->surveyed_count; k++) {
        JpegSurveyedScan *scan = &d->surveyed[k];
        find_marker_after_scan(scan->state);
        if (scan->state->bits.marker != scan->code || scan->state->bits.at != scan->end)
            return false;
    }
    return true;
}

bool jpeg_abandoned(void)
{
    DecoderFence *fence = decoder_fence_current();
    return fence && fence->abandon && *fence->abandon;
}

static bool planes_are_rings(const JpegDecoder *d)
{
    bool rings = false;
    for (int k = 0; k < d->component_count; k++)
        rings |= d->components[k].ring_rows != 0;
    return rings;
}

static bool read_scans(JpegDecoder *d)
{
    int code = next_marker(d);
    while (code != 0xD9) {
        if (jpeg_abandoned())
            return false;
        if (code == 0xDA) {
            // Rows converted during the first scan do not stand once another
            // follows; the block goes before the scan asks for any of its own.
            if (++d->scans_seen > 1 && planes_are_rings(d)) {
                d->ring_overtaken = true;
                return false;
            }
            if (d->scans_seen > 1 && d->picture.data) {
                image_free(d->picture.data);
                d->picture = Image{};
                d->picture_rows = 0;
            }
            if (!read_scan_header(d))
                return false;
            if (d->surveys) {
                if (!survey_scan(d))
                    return false;
            } else {
                if (!jpeg_read_scan(d))
                    return false;
                find_marker_after_scan(d);
            }
        } else if (code == 0xDC) {
            int length = next_16(d), lines = next_16(d);
            if (length != 4 || lines != d->height)
                return false;
        } else if (!read_segment(d, code)) {
            return false;
        }
        code = next_marker(d);
    }
    return true;
}

static void start_decoder(JpegDecoder *d, const uint8_t *bytes, int64_t length)
{
    d->bytes = bytes;
    d->length = length;
    d->bits.bytes = bytes;
    d->bits.length = length;
}

bool jpeg_read_size(const uint8_t *bytes, int64_t length, int *width, int *height)
{
    if (!bytes || length <= 0)
        return false;
    JpegDecoder *d = (JpegDecoder *)os_alloc_zeroed(sizeof(JpegDecoder));
    if (!d)
        return false;
    start_decoder(d, bytes, length);
    bool ok = read_header(d);
    if (ok) {
        *width = d->width;
        *height = d->height;
    }
    os_free(d);
    return ok;
}

static void free_planes(JpegDecoder *d)
{
    for (int i = 0; i < 4; i++) {
        decoder_heap_free(d->components[i].plane);
        decoder_heap_free(d->components[i].coefficients);
        d->components[i].plane = nullptr;
        d->components[i].coefficients = nullptr;
    }
    decoder_heap_free(d->stripes[0]);
    decoder_heap_free(d->stripes[1]);
    decoder_heap_free(d->lines);
    image_free(d->picture.data);
    d->stripes[0] = d->stripes[1] = nullptr;
    d->lines = nullptr;
    d->picture = Image{};
    for (int k = 0; k < d->surveyed_count; k++)
        decoder_heap_free(d->surveyed[k].state);
    d->surveyed_count = 0;
}

static JpegResult decode_once(JpegDecoder *d, Image *out)
{
    JpegResult result = JPEG_DAMAGED;
    if (read_header(d)) {
        d->surveys = d->progressive && !d->whole_planes;
        if (!lay_out_mcus(d))
            result = JPEG_DAMAGED;
        else if (!make_planes(d))
            result = JPEG_NO_MEMORY;
        else if (read_scans(d))
            result = jpeg_make_pixels(d, out)                    ? JPEG_DECODED
                     : d->survey_failed || jpeg_abandoned() ? JPEG_DAMAGED
                                                           : JPEG_NO_MEMORY;
    }
    if (result == JPEG_DECODED && d->surveys && !scans_ended_as_surveyed(d)) {
        image_free(out->data);
        *out = Image{};
        d->survey_failed = true;
        result = JPEG_DAMAGED;
    }
    if (d->out_of_memory)
        result = JPEG_NO_MEMORY;
    free_planes(d);
    return result;
}

JpegResult jpeg_decode(const uint8_t *bytes, int64_t length, Image *out, bool blue_first, int32_t threads)
{
    if (!bytes || length <= 0 || !out)
        return JPEG_DAMAGED;
    JpegDecoder *d = (JpegDecoder *)decoder_heap_alloc(sizeof(JpegDecoder));
    if (!d)
        return JPEG_NO_MEMORY;
    // Rings of plane rows and surveyed scans first; a file whose later scans
    // need the whole planes, or whose scans are not as surveyed, is read
    // again with whole planes, a scan at a time.
    JpegResult result = JPEG_DAMAGED;
    for (int attempt = 0; attempt < 2; attempt++) {
        memset(d, 0, sizeof(JpegDecoder));
        start_decoder(d, bytes, length);
        d->threads = threads < 1 ? 1 : threads;
        d->blue_first = blue_first;
        d->whole_planes = attempt > 0;
        result = decode_once(d, out);
        if (!d->ring_overtaken && !d->survey_failed)
            break;
    }
    decoder_heap_free(d);
    return result;
}
