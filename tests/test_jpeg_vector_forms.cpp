// Every vector form of the JPEG decoder's inverse transform and colour
// conversion this processor runs gives the SSE2 form's bytes: blocks of
// every coefficient range, in pairs written to the same place or apart,
// and rows of every width around the vector steps, resampled or converted.
#include "decode/jpeg_decoder_internal.h"
#include "decode/jpeg_pixels.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <algorithm>
#include <vector>

static uint32_t next_random(uint32_t *seed)
{
    *seed = *seed * 1664525u + 1013904223u;
    return *seed >> 8;
}

// Coefficients as a file may give them: small, large, or at the 16-bit edges.
static void random_block(int16_t *data, uint32_t *seed, int round)
{
    for (int k = 0; k < 64; k++) {
        uint32_t r = next_random(seed);
        int range = round % 3 == 0 ? 64 : round % 3 == 1 ? 2048 : 65536;
        data[k] = k > 0 && r % 4 == 0 ? 0 : (int16_t)((int)(r % range) - range / 2);
    }
}

TEST(JpegVectorForms, EveryTransformFormGivesTheSse2Samples)
{
    int32_t count = 0;
    const JpegIdctForm *forms = jpeg_idct_forms(&count);
    ASSERT_GE(count, 1);
    uint32_t seed = 7;
    alignas(16) int16_t data[2][64];
    alignas(16) uint16_t quant[2][64];
    for (int round = 0; round < 600; round++) {
        random_block(data[0], &seed, round);
        random_block(data[1], &seed, round + 1);
        // Steps of 1 leave the coefficients as they are; each block of a
        // pair may have a table of its own.
        for (int b = 0; b < 2; b++)
            for (int k = 0; k < 64; k++)
                quant[b][k] = (uint16_t)(1 + next_random(&seed) % (round % 3 == 0 ? 1 : round % 3 == 1 ? 8 : 255));
        // Side by side in one plane, or both blocks on the same samples.
        int second = round % 5 == 0 ? 0 : 8;
        for (int f = 1; f < count; f++) {
            SCOPED_TRACE(forms[f].name);
            uint8_t expected[8 * 24], got[8 * 24];
            memset(expected, 1, sizeof expected);
            memset(got, 1, sizeof got);
            forms[0].pair(expected, 24, data[0], quant[0], expected + second, 24, data[1], quant[1]);
            forms[f].pair(got, 24, data[0], quant[0], got + second, 24, data[1], quant[1]);
            ASSERT_EQ(memcmp(expected, got, sizeof got), 0) << "round " << round;
        }
    }
}

TEST(JpegVectorForms, EveryColourFormGivesTheSse2PixelsAtEveryWidth)
{
    int32_t count = 0;
    const JpegColourForm *forms = jpeg_colour_forms(&count);
    ASSERT_GE(count, 1);
    uint32_t seed = 11;
    for (int width = 1; width <= 70; width++)
        for (bool blue_first : {false, true}) {
            std::vector<uint8_t> planes(3 * (size_t)width);
            for (uint8_t &v : planes)
                v = (uint8_t)(width % 4 == 0 ? (next_random(&seed) % 2) * 255 : next_random(&seed));
            const uint8_t *y = planes.data(), *cb = y + width, *cr = cb + width;
            std::vector<uint32_t> expected((size_t)width + 1, 7), got((size_t)width + 1, 7);
            forms[0].ycbcr_row(expected.data(), y, cb, cr, width, blue_first);
            for (int f = 1; f < count; f++) {
                std::fill(got.begin(), got.end(), 7u);
                forms[f].ycbcr_row(got.data(), y, cb, cr, width, blue_first);
                EXPECT_EQ(got, expected) << forms[f].name << ", width " << width;
            }
        }
}

TEST(JpegVectorForms, EveryResamplingFormGivesTheSse2SamplesAtEveryWidth)
{
    int32_t count = 0;
    const JpegColourForm *forms = jpeg_colour_forms(&count);
    uint32_t seed = 13;
    for (int width = 1; width <= 70; width++) {
        // Room past the row, as the planes have, for the wide loads.
        std::vector<uint8_t> near((size_t)width + 32), far((size_t)width + 32);
        for (int i = 0; i < width; i++) {
            near[(size_t)i] = (uint8_t)(width % 3 == 0 ? (next_random(&seed) % 2) * 255 : next_random(&seed));
            far[(size_t)i] = (uint8_t)next_random(&seed);
        }
        std::vector<uint8_t> expected(2 * (size_t)width + 32, 7), got(2 * (size_t)width + 32, 7);
        forms[0].resample_hv2(expected.data(), near.data(), far.data(), width, 2);
        for (int f = 1; f < count; f++) {
            std::fill(got.begin(), got.end(), 7);
            forms[f].resample_hv2(got.data(), near.data(), far.data(), width, 2);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2 * width, expected.begin()))
                << forms[f].name << ", width " << width;
        }
    }
}
