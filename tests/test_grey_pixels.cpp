// The grey view's pixel rule: its weights, rounding and kept alpha on
// chosen colours, and the row forms, forwards and backwards, against it.
#include "render/grey_pixels.h"
#include "render/grey_pixels_internal.h"

#include "grey_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(GreyPixel, WeightsRoundingAndAlpha)
{
    struct Case { const char *what; uint32_t pixel, grey; };
    static const Case cases[] = {
        {"white stays white: the weights sum to 256", 0xFFFFFFFF, 0xFFFFFFFF},
        {"black", 0xFF000000, 0xFF000000},
        {"red: 54 * 255 / 256 = 53.8", 0xFFFF0000, 0xFF363636},
        {"green: 183 * 255 / 256 = 182.3", 0xFF00FF00, 0xFFB6B6B6},
        {"blue: 19 * 255 / 256 = 18.9", 0xFF0000FF, 0xFF131313},
        {"red 3: 0.63 rounds up", 0xFF030000, 0xFF010101},
        {"red 2: 0.42 rounds down", 0xFF020000, 0xFF000000},
        {"a mix: (54 * 200 + 183 * 100 + 19 * 50 + 128) >> 8 = 117", 0xFFC86432, 0xFF757575},
        {"translucent keeps its alpha", 0x80FF0000, 0x80363636},
        {"transparent keeps its alpha and colour bytes greyed", 0x0000FF00, 0x00B6B6B6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(grey_pixel(c.pixel), c.grey) << c.what;
    for (uint32_t v = 0; v < 256; v++)
        ASSERT_EQ(grey_pixel(0xFF000000u | v * 0x010101u), 0xFF000000u | v * 0x010101u) << "grey " << v;
}

// The lane forms the processor offers: the four-lane one always, the
// eight-lane one where it has AVX2.
static std::vector<bool> lane_forms()
{
    std::vector<bool> forms = {false};
    if (grey_rows_wide)
        forms.push_back(true);
    return forms;
}

struct LaneForm {
    bool kept = grey_rows_wide;
    explicit LaneForm(bool wide) { grey_rows_wide = wide; }
    ~LaneForm() { grey_rows_wide = kept; }
};

// Every colour once, under every alpha in turn, in rows of every length up
// to 19 so that each lane and the tail take every position; in place too.
TEST(GreyRow, EveryColourAsThePixelRuleHasIt)
{
    const int64_t COLOURS = 1 << 24;
    std::vector<uint32_t> from((size_t)COLOURS), to((size_t)COLOURS);
    for (int64_t i = 0; i < COLOURS; i++)
        from[(size_t)i] = (uint32_t)(i * 0x9E3779B1u % 256) << 24 | (uint32_t)i;
    for (bool wide : lane_forms()) {
        LaneForm form(wide);
        std::fill(to.begin(), to.end(), 0);
        int64_t wrong = 0, spilled = 0;
        uint32_t one_row[20];
        for (int64_t at = 0, length = 1; at < COLOURS; at += length, length = length % 19 + 1) {
            int64_t n = at + length <= COLOURS ? length : COLOURS - at;
            one_row[n] = 0x5A5A5A5A; // just past the row
            grey_row(one_row, from.data() + at, n);
            spilled += one_row[n] != 0x5A5A5A5A;
            std::copy(one_row, one_row + n, to.begin() + at);
        }
        EXPECT_EQ(spilled, 0) << "rows written past their end";
        for (int64_t i = 0; i < COLOURS; i++)
            wrong += to[(size_t)i] != model_grey(from[(size_t)i]);
        EXPECT_EQ(wrong, 0) << (wide ? "eight lanes" : "four lanes");
        std::vector<uint32_t> row(from.begin(), from.begin() + 1001);
        grey_row(row.data(), row.data(), 1001);
        EXPECT_TRUE(std::equal(row.begin(), row.end(), to.begin())) << "in place, " << (wide ? "eight" : "four");
    }
    int64_t wrong = 0;
    for (int64_t i = 0; i < 4096; i++)
        wrong += grey_pixel(from[(size_t)i * 4093]) != model_grey(from[(size_t)i * 4093]);
    EXPECT_EQ(wrong, 0) << "grey_pixel";
}

// A mirror's rows: to[k] is the grey of last[-k], for every length that
// leaves a different tail.
TEST(GreyRow, BackwardRowsReadFromTheirLastPixel)
{
    std::vector<uint32_t> from(64), to(64);
    for (size_t i = 0; i < from.size(); i++)
        from[i] = (uint32_t)(i * 0x01234567u + 0x89ABCDEFu);
    for (bool wide : lane_forms()) {
        LaneForm form(wide);
        for (int64_t count = 1; count <= 40; count++) {
            std::fill(to.begin(), to.end(), 0);
            const uint32_t *last = from.data() + 50;
            grey_row_backward(to.data(), last, count);
            int wrong = 0;
            for (int64_t k = 0; k < count; k++)
                wrong += to[(size_t)k] != model_grey(last[-k]);
            EXPECT_EQ(wrong, 0) << count << " pixels, " << (wide ? "eight lanes" : "four lanes");
            EXPECT_EQ(to[(size_t)count], 0u) << "nothing past the row";
        }
    }
}
