// The JPEG decoder's shared state: what the marker reader, the entropy
// decoder and the pixel stage hand each other.
#pragma once

#include <stdint.h>

#include "platform/os_window.h"

// The lookahead: codes this long or shorter decode in one step, and AC
// codes with their value's bits where both fit. A bit longer than the
// reference's nine lets more of a photo's codes come with their values at
// once (a decode on one core 7 % faster); the codes are the same.
static const int JPEG_FAST_BITS = 10;
static const uint8_t JPEG_NO_MARKER = 0xFF;    // never a marker's code
static const int32_t JPEG_MAX_DC = 32767;      // |DC| past which the reference's 16-bit products overflow

struct JpegHuffmanTable {
    uint8_t fast[1 << JPEG_FAST_BITS]; // per prefix: the code's index, 255 when longer
    uint16_t code[256];
    uint8_t values[256];
    uint8_t size[257];
    uint32_t maxcode[18]; // per length: the first code past it, shifted to 16 bits
    int32_t delta[17];    // per length: index minus code
};

struct JpegComponent {
    int id, h, v;
    int quant_table, dc_table, ac_table;
    int32_t dc_prediction;
    int x, y;           // samples that carry the picture
    int width, height;  // the plane: whole MCUs across and down
    uint8_t *plane;     // width x height samples, or width x ring_rows
    int ring_rows;      // nonzero: plane row r lies at row r % ring_rows, only the rows in work kept
    int16_t *coefficients; // progressive: 64 per block, width / 8 x height / 8 blocks, or x coefficient_rows
    int coefficient_rows;  // nonzero: block row r lies at row r % coefficient_rows, only the rows in work kept
    int blocks_wide;
};

// Where block row `row` of a component's coefficients lies.
static inline int16_t *jpeg_coefficient_row(const JpegComponent *c, int row)
{
    return c->coefficients + 64 * (int64_t)(c->coefficient_rows ? row % c->coefficient_rows : row) * c->blocks_wide;
}

struct JpegDecoder;

// A progressive file is first surveyed: each scan's header is read and its
// data passed over to the marker after it, and then all its scans are
// decoded side by side, a stripe of MCU rows at a time, so that the
// stripe's coefficients stay in the cache from the first scan to the last
// transform and need no more than a ring. Where a scan, decoded, does not
// end where the survey went on from, or fails, or the file has more scans
// than are kept, it is decoded again a scan at a time. Each scan keeps a
// decoder of its own, tables and all, within what the intake allows a
// small picture beyond its planes; encoders write 3 to 12 scans.
static const int JPEG_SURVEYED_SCANS = 16;
// Blocks in an MCU at most: four components in a scan, each up to 4 x 4.
static const int JPEG_MCU_BLOCKS = 64;

struct JpegSurveyedScan {
    JpegDecoder *state; // the decoder as the scan's header left it, then as its rows leave it
    int64_t end;        // where the marker reader goes on after the scan
    uint8_t code;       // and the marker it has read there
};

// The bit reader: 64 bits refilled eight bytes at a time where no 0xFF is
// among them, zeros once a marker is met. Beside it runs the count of the
// reference decoder's 32-bit reader, filled a byte at a time, so that where
// an interval or a scan ends, `at` and `marker` say where that reader
// stands and which marker it has met (jpeg_read_scan_rows and
// jpeg_read_scan_mcus set them on return): what the marker reader goes on
// from. Baseline rows leave that count behind and find it again there.
struct JpegBits {
    const uint8_t *bytes;
    int64_t length, at;
    uint8_t marker;
    uint64_t buffer;
    int count;       // bits in the buffer, zeros past the marker included
    int padding;     // zero bits filled in after the marker, the last in the buffer
    int lead;        // bits the buffer holds past the reference's reader
    bool lead_unknown; // left behind since the interval began: found again where it ends
    bool ended;      // the marker `found` starts at marker_at; next is past it
    uint8_t found;
    int64_t next, start, marker_at; // where our reader reads on; where the interval began
    int64_t load_limit; // the last `next` eight bytes load from: none once the marker is met
    int64_t loaded;  // bytes of data since the interval began, the zeros read past the input's end included
    int64_t beyond;  // of those, past the end
};

struct JpegDecoder {
    const uint8_t *bytes;
    int64_t length;
    JpegBits bits;
    JpegHuffmanTable dc[4], ac[4];
    int32_t fast_ac[4][1 << JPEG_FAST_BITS];
    int16_t fast_dc[4][1 << JPEG_FAST_BITS];
    uint16_t quant[4][64];
    int width, height, component_count;
    JpegComponent components[4];
    int h_max, v_max, mcu_x, mcu_y;
    bool progressive, jfif, rgb_ids;
    int adobe_transform; // -1 without an Adobe segment
    int restart_interval, todo, eob_run;
    int scan_count, order[4];
    int spectrum_start, spectrum_end, high_bit, low_bit;
    bool scan_ended;  // a marker other than a restart ended the scan before its blocks
    int64_t mcus_read; // by jpeg_read_scan_mcus: where it stopped
    bool stream_blocks; // jpeg_read_scan_rows writes a baseline scan's blocks past the cache
    bool written[4];  // per component: some scan has put samples in its plane
    int32_t threads;
    int16_t *stripes[2]; // a baseline scan's coefficients, a stripe of rows at a time
    int64_t stripe_blocks;
    int scans_seen;
    bool blue_first;
    // A file whose first scan carries every component has its picture
    // rows converted while that scan is still being decoded; they stand
    // unless another scan follows.
    Image picture;
    int picture_rows;  // rows [0, picture_rows) converted
    uint8_t *lines;    // per converting thread, one line per component
    int64_t line_bytes;
    int32_t line_sets; // threads that may convert rows at once
    bool planes_made;
    bool whole_planes;  // planes may not be rings, nor scans surveyed: the file has scans they cannot take
    bool ring_overtaken; // a later scan met rings: decode again with whole planes
    bool out_of_memory;
    bool surveys;        // scans are surveyed, then decoded together
    bool survey_failed;  // decode again, a scan at a time
    int surveyed_count;
    JpegSurveyedScan surveyed[JPEG_SURVEYED_SCANS];
};

// Where plane row `row` of a component lies.
static inline uint8_t *jpeg_plane_row(const JpegComponent *c, int row)
{
    return c->plane + (int64_t)(c->ring_rows ? row % c->ring_rows : row) * c->width;
}
// Every component's plane, whole or (ring_rows[k] nonzero) as a ring;
// false when the heap refuses one.
bool jpeg_make_planes(JpegDecoder *d, const int ring_rows[4]);

// Whether the fenced decode this thread runs has been asked to stop.
bool jpeg_abandoned(void);
// Entropy-coded data of the scan whose header was just read, from
// d->bits.at, made into samples; false where the reference decoder fails
// (decode/jpeg_scan_stripes.cpp).
bool jpeg_read_scan(JpegDecoder *d);
// A scan's rows: MCU rows when it interleaves, else block rows of its one
// component; and the blocks in one row.
int jpeg_scan_rows(const JpegDecoder *d);
int64_t jpeg_scan_row_blocks(const JpegDecoder *d);
void jpeg_start_scan(JpegDecoder *d);
// Decodes scan rows [first, end): a baseline scan's blocks go to `blocks`
// in the scan's order, 64 coefficients each, *decoded counting them; a
// progressive scan's into the components' coefficients. Stops early, with
// scan_ended set, where a marker ends the scan.
bool jpeg_read_scan_rows(JpegDecoder *d, int first, int end, int16_t *blocks, int64_t *decoded);
// Surveyed scan k's rows in MCU rows [first, end), the scan started with
// its first; false where it fails.
bool jpeg_read_surveyed_rows(JpegDecoder *d, int k, int first, int end);
// A progressive file's coefficients: whole, or for surveyed scans a ring of
// `stripes` stripes of the last stage, where that is smaller.
bool jpeg_make_coefficients(JpegDecoder *d, int stripes);
// A baseline scan's MCUs (blocks, when it has one component) [first, end),
// transformed into the planes as they come; mcus_read says where it stopped.
bool jpeg_read_scan_mcus(JpegDecoder *d, int64_t first, int64_t end);
void jpeg_bits_refill(JpegBits *r);
bool jpeg_build_huffman(JpegHuffmanTable *t, const int counts[16]);
void jpeg_build_fast_ac(int32_t *fast_ac, const JpegHuffmanTable *t);
void jpeg_build_fast_dc(int16_t *fast_dc, const JpegHuffmanTable *t);
// The integer inverse transform of one block into 8 rows of 8 samples, of
// coefficients not yet dequantised: each is first multiplied by its step,
// wrapping at 16 bits as the reference's products do.
void jpeg_idct_block_dequantised(uint8_t *out, int stride, const int16_t coefficients[64], const uint16_t quant[64]);
// Two blocks transformed, the first's rows written before the second's.
typedef void (*JpegIdctPair)(uint8_t *out0, int stride0, const int16_t *data0, const uint16_t *quant0, uint8_t *out1,
                             int stride1, const int16_t *data1, const uint16_t *quant1);
struct JpegIdctForm {
    const char *name;
    JpegIdctPair pair;
};
// The inverse transform's forms this processor runs, SSE2 first, and the
// widest, which the decoder uses.
const JpegIdctForm *jpeg_idct_forms(int32_t *count);
const JpegIdctForm *jpeg_idct_form(void);
// A baseline block's end taken as a run of zeros: from any coefficient
// after the first, it runs past the last.
static const int JPEG_END_RUN = 63;
extern const uint8_t JPEG_DEZIGZAG[64 + JPEG_END_RUN];
