// Where the interface sheet comes from: "icons.png" beside the executable
// when it is usable, else the copy built into the program.
#include "assets/builtin_sheet.h"
#include "render/image.h"
#include "viewer/interface_assets.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>

// A 32-bit top-down BMP: the decoder takes any format it knows, whatever the name.
static std::string bmp_file(int32_t w, int32_t h, uint32_t pixel)
{
    // The 54 bytes are the 14-byte file header and the 40-byte info header. Fields not set below
    // stay zero, which for the compression field means plain pixels.
    std::string f(54, '\0');
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&f[at], &v, 4); };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, 54 + (uint32_t)(w * h * 4));
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)w);
    // A negative height marks the rows as stored from the top down.
    put32(22, (uint32_t)-h);
    f[26] = 1;
    f[28] = 32;
    for (int32_t i = 0; i < w * h; i++)
        f.append((const char *)&pixel, 4);
    return f;
}

class SheetSource : public ::testing::Test {
protected:
    TempFolder temp;
    std::string folder;

    void SetUp() override
    {
        ASSERT_TRUE(temp.make("quorrel_sheet"));
        folder = temp.path + "/";
        // exe_dir borrows the folder string's buffer, so `folder` must not change until TearDown
        // has cleared exe_dir.
        exe_dir = String{(int64_t)folder.size(), (char *)folder.c_str()};
    }
    void TearDown() override
    {
        exe_dir = String{0, nullptr};
        temp.remove();
    }
    void write_icons(const std::string &bytes)
    {
        // Opening with "wb" empties an earlier file, so each case in a loop replaces the one
        // before.
        FILE *f = fopen((folder + "icons.png").c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    static void expect_builtin(const Image &sheet)
    {
        EXPECT_EQ(sheet.width, 384);
        EXPECT_EQ(sheet.height, 96);
        EXPECT_EQ(sheet.flags, IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT) << "it has soft shadows";
        Font font = {};
        font.sheet = sheet;
        font_build(&font, 32, 6, 12, -1);
        // Different widths for 'I' and 'W' show that glyphs are measured from the sheet's pixels,
        // so a wrong sheet of the same size would fail here.
        EXPECT_EQ(font.glyphs['I'].width, 3);
        EXPECT_EQ(font.glyphs['W'].width, 11);
        EXPECT_EQ(font.glyphs[' '].width, 6);
    }
};

TEST_F(SheetSource, BuiltInCopyWhenThereIsNoFile)
{
    Image sheet = interface_load_sheet();
    expect_builtin(sheet);
    image_free(sheet.data);
}

TEST_F(SheetSource, AUsableFileReplacesTheBuiltInCopy)
{
    write_icons(bmp_file(384, 96, 0xFF102030));
    Image sheet = interface_load_sheet();
    // The built-in sheet is 384 wide as well, so this only makes the reads below possible; the
    // pixel bytes and flags tell which sheet was loaded.
    ASSERT_EQ(sheet.width, 384);
    // Kept in the decoder's byte order: red first.
    const uint8_t *bytes = (const uint8_t *)sheet.data;
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(bytes[2], 0x30);
    EXPECT_EQ(sheet.flags, 0) << "opaque";
    Font font = {};
    font.sheet = sheet;
    font_build(&font, 32, 6, 12, -1);
    // Every pixel is opaque, so 'I' fills its whole 12-pixel cell, where the built-in sheet gives
    // 3.
    EXPECT_EQ(font.glyphs['I'].width, 12) << "the font comes from the file too";
    image_free(sheet.data);
}

TEST_F(SheetSource, BrokenOrTooSmallFilesFallBack)
{
    struct Case { const char *what; std::string bytes; };
    // Cell size follows the width: 320 pixels give 10-pixel cells and 768 give 24-pixel ones,
    // whose eight rows need 192 pixels, more than the 96 there are.
    const Case cases[] = {
        {"not an image", "this is not a picture at all"},
        {"a damaged PNG", std::string(builtin_sheet.data, (size_t)builtin_sheet.length / 2)},
        {"too narrow for the icons", bmp_file(300, 96, 0xFFFFFFFF)},
        {"too low for the icons", bmp_file(384, 90, 0xFFFFFFFF)},
        {"too low for the icons, with room for eight rows of its 10-pixel cells", bmp_file(320, 95, 0xFFFFFFFF)},
        {"too low for eight rows of font cells", bmp_file(768, 96, 0xFFFFFFFF)},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        write_icons(c.bytes);
        Image sheet = interface_load_sheet();
        // Names the case in failures reported from inside expect_builtin, which would otherwise
        // look alike for every file.
        SCOPED_TRACE(c.what);
        expect_builtin(sheet);
        image_free(sheet.data);
    }
}

TEST_F(SheetSource, LoadingAMissingFileFails)
{
    Image image = {};
    std::string path = folder + "missing.png";
    // A result of 1 means failure, and the image must stay without pixels, so a caller has nothing
    // to free.
    EXPECT_EQ(load_image_file(&image, String{(int64_t)path.size(), (char *)path.c_str()}), 1);
    EXPECT_EQ(image.data, nullptr);
    EXPECT_EQ(load_image_file(&image, String{0, nullptr}), 1);
}
