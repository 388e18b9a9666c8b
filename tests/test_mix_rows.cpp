// Every vector form of the per-pixel rule this processor runs, against the
// rule itself pixel by pixel: all source and canvas alphas and colours over
// an opaque canvas, every alpha pair under many colours, and ragged rows
// read straight and through column maps; and the same forms in grey.
#include "render/grey_pixels.h"
#include "render/image.h"
#include "render/mix_rows_internal.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

static void expect_form_matches(const MixRowForm &form, const std::vector<uint32_t> &canvas,
                                const std::vector<uint32_t> &source, const char *what)
{
    std::vector<uint32_t> out = canvas;
    form.row(out.data(), source.data(), (int64_t)out.size());
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < out.size(); i++)
        if (out[i] != image_mix_pixel(canvas[i], source[i]) && wrong++ == 0)
            first = i;
    EXPECT_EQ(wrong, 0u) << form.name << ", " << what << ": first at canvas " << std::hex << canvas[first] << " source "
                         << source[first] << " gives " << out[first] << ", the rule "
                         << image_mix_pixel(canvas[first], source[first]);
}

static std::vector<MixRowForm> forms_here(void)
{
    int32_t count = 0;
    const MixRowForm *forms = mix_row_forms(&count);
    return std::vector<MixRowForm>(forms, forms + count);
}

// Over an opaque canvas the blend takes the source alpha and one colour
// byte from each side: every combination, in each of the three channels.
TEST(MixRows, EveryFormOverAnOpaqueCanvas)
{
    std::vector<uint32_t> canvas, source;
    for (uint32_t a = 0; a < 256; a++)
        for (uint32_t s = 0; s < 256; s++)
            for (uint32_t d = 0; d < 256; d++) {
                source.push_back(a << 24 | s << 16 | (s ^ 0x55) << 8 | (255 - s));
                canvas.push_back(0xFF000000u | (255 - d) << 16 | d << 8 | (d ^ 0xAA));
            }
    std::vector<MixRowForm> forms = forms_here();
    ASSERT_FALSE(forms.empty());
    for (const MixRowForm &form : forms)
        expect_form_matches(form, canvas, source, "opaque canvas");
}

// The grey forms grey each source pixel before the rule sees it: every
// colour under every source alpha (the alpha stepping along the colours),
// over an opaque canvas, and under every pair of alphas over any canvas.
TEST(MixRows, EveryGreyFormGreysTheSourceFirst)
{
    std::mt19937 rng(183);
    std::vector<uint32_t> canvas, source;
    for (uint32_t colour = 0; colour < 1u << 24; colour++) {
        source.push_back((colour * 37u & 255) << 24 | colour);
        canvas.push_back(0xFF000000u | (rng() & 0xFFFFFF));
    }
    for (uint32_t a = 0; a < 256; a++)
        for (uint32_t b = 0; b < 256; b++)
            for (int k = 0; k < 8; k++) {
                source.push_back(a << 24 | (rng() & 0xFFFFFF));
                canvas.push_back(b << 24 | (rng() & 0xFFFFFF));
            }
    for (const MixRowForm &form : forms_here()) {
        std::vector<uint32_t> out = canvas;
        form.row_grey(out.data(), source.data(), (int64_t)out.size());
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < out.size(); i++)
            if (out[i] != image_mix_pixel(canvas[i], grey_pixel(source[i])) && wrong++ == 0)
                first = i;
        EXPECT_EQ(wrong, 0u) << form.name << ": first at canvas " << std::hex << canvas[first] << " source "
                             << source[first] << " gives " << out[first];
    }
}

// Every pair of alphas, each with many random colours, and a run of whole
// random pixels.
TEST(MixRows, EveryFormOverAnyCanvas)
{
    std::mt19937 rng(254);
    std::vector<uint32_t> canvas, source;
    for (uint32_t a = 0; a < 256; a++)
        for (uint32_t b = 0; b < 256; b++)
            for (int k = 0; k < 40; k++) {
                source.push_back(a << 24 | (rng() & 0xFFFFFF));
                canvas.push_back(b << 24 | (rng() & 0xFFFFFF));
            }
    for (int k = 0; k < 1 << 20; k++) {
        source.push_back(rng());
        canvas.push_back(rng());
    }
    for (const MixRowForm &form : forms_here())
        expect_form_matches(form, canvas, source, "any canvas");
}

// Rows of every length up to a few vectors, blended straight, through
// random and magnifying column maps and backwards, so every tail and the
// gathers are held to the rule.
TEST(MixRows, RaggedRowsAndMappedReads)
{
    std::mt19937 rng(37);
    static const uint32_t ALPHAS[] = {0, 255, 1, 254, 128};
    auto pixel = [&] { return (rng() % 3 ? ALPHAS[rng() % 5] : rng() % 256) << 24 | (rng() & 0xFFFFFF); };
    for (const MixRowForm &form : forms_here())
        for (int64_t length = 0; length <= 37; length++)
            for (int round = 0; round < 50; round++) {
                std::vector<uint32_t> canvas(length), row(61);
                for (uint32_t &p : row)
                    p = pixel();
                // Random column maps, and every fifth round a magnified
                // one, forwards or mirrored, whose entries share windows.
                std::vector<int32_t> at(length);
                int32_t start = (int32_t)(rng() % 8), steps = 1 + (int32_t)(rng() % 5);
                for (int64_t k = 0; k < length; k++) {
                    canvas[k] = round % 2 ? pixel() : 0xFF000000u | (rng() & 0xFFFFFF);
                    int32_t magnified = start + (int32_t)(k * steps / 6);
                    at[k] = round % 5 == 0   ? magnified
                            : round % 5 == 1 ? 60 - magnified
                                             : (int32_t)(rng() % row.size());
                }
                std::vector<uint32_t> straight = canvas, backward = canvas, mapped = canvas;
                form.row(straight.data(), row.data(), length);
                form.backward(backward.data(), row.data() + 60, length);
                form.mapped(mapped.data(), row.data(), at.data(), length);
                std::vector<uint32_t> grey = canvas, grey_backward = canvas, grey_mapped = canvas;
                form.row_grey(grey.data(), row.data(), length);
                form.backward_grey(grey_backward.data(), row.data() + 60, length);
                form.mapped_grey(grey_mapped.data(), row.data(), at.data(), length);
                for (int64_t k = 0; k < length; k++) {
                    ASSERT_EQ(backward[k], image_mix_pixel(canvas[k], row[60 - k]))
                        << form.name << " backward, length " << length;
                    ASSERT_EQ(straight[k], image_mix_pixel(canvas[k], row[k])) << form.name << " length " << length;
                    ASSERT_EQ(mapped[k], image_mix_pixel(canvas[k], row[at[k]]))
                        << form.name << " mapped, length " << length;
                    ASSERT_EQ(grey_backward[k], image_mix_pixel(canvas[k], grey_pixel(row[60 - k])))
                        << form.name << " grey backward, length " << length;
                    ASSERT_EQ(grey[k], image_mix_pixel(canvas[k], grey_pixel(row[k])))
                        << form.name << " grey, length " << length;
                    ASSERT_EQ(grey_mapped[k], image_mix_pixel(canvas[k], grey_pixel(row[at[k]])))
                        << form.name << " grey mapped, length " << length;
                }
            }
}
