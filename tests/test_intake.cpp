// Files dropped on the window: every path read, decoded and installed in
// turn, so the last one that decodes is what shows; nothing else changes the
// picture on screen.
#include "temp_folder.h"
#include "viewer_fixture.h"

#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

static void append(void *context, void *data, int size)
{
    ((std::string *)context)->append((const char *)data, (size_t)size);
}

// A w x h PNG whose pixel (x, y) has red x * 40, green y * 40, blue `blue`.
static std::string png_bytes(int w, int h, uint8_t blue)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            rgba.insert(rgba.end(), {(uint8_t)(x * 40), (uint8_t)(y * 40), blue, 255});
    std::string png;
    stbi_write_png_to_func(append, &png, w, h, 4, rgba.data(), w * 4);
    return png;
}

class Drop : public ViewerWindow {
protected:
    TempFolder temp;

    void SetUp() override
    {
        ViewerWindow::SetUp();
        ASSERT_TRUE(temp.make("quorrel_drop"));
        temp.put("small.png", png_bytes(3, 2, 0x11));
        temp.put("large.png", png_bytes(5, 4, 0x22));
        std::string png = png_bytes(5, 4, 0x33);
        temp.put("damaged.png", png.substr(0, png.size() / 2));
        temp.put("eight.png", png.substr(0, 8));
        temp.put("notes.txt", "These words are not a picture.\n");
    }
    void TearDown() override
    {
        temp.remove();
        ViewerWindow::TearDown();
    }

    // The names as the window procedure lists them: each path with its zero byte.
    void drop(const std::vector<std::string> &names, int32_t count = -1)
    {
        std::string list;
        for (const std::string &name : names)
            list += (name == "missing" ? temp.file("no_such_file.png") : temp.file(name)) + '\0';
        WindowEvent event = {};
        event.dropped.files = String{(int64_t)list.size(), (char *)list.data()};
        event.dropped.count = count < 0 ? (int32_t)names.size() : count;
        viewer_on_window_event(main_window, EVENT_FILES_DROPPED, &event);
        settle_intake();
    }
};

TEST_F(Drop, TheLastFileThatDecodesIsShown)
{
    struct Case { std::vector<std::string> names; int32_t width; uint8_t blue; };
    const Case cases[] = {
        {{"notes.txt", "small.png"}, 3, 0x11},
        {{"small.png", "notes.txt"}, 3, 0x11},
        {{"notes.txt", "large.png", "damaged.png"}, 5, 0x22},
        {{"small.png", "large.png"}, 5, 0x22},
        {{"missing", "small.png", "eight.png"}, 3, 0x11},
    };
    for (const Case &c : cases) {
        view_install_picture(Image{});
        drop(c.names);
        ASSERT_NE(picture.data, nullptr) << c.names.front();
        EXPECT_EQ(picture.width, c.width) << c.names.front();
        // Red 40 at x 1, green 40 at y 1: stored blue first.
        EXPECT_EQ(picture.data[picture.width + 1], 0xFF282800u | c.blue) << c.names.front();
        EXPECT_EQ(picture.flags, 0);
    }
}

TEST_F(Drop, WhatDoesNotDecodeLeavesThePictureAsItIs)
{
    drop({"small.png"});
    ASSERT_NE(picture.data, nullptr);
    const uint32_t *shown = picture.data;
    uint32_t serial = picture_serial;
    const std::vector<std::string> drops[] = {{"notes.txt"}, {"damaged.png"}, {"eight.png"}, {"missing"}, {}};
    for (const std::vector<std::string> &names : drops)
        drop(names);
    // A count above what the list holds stops at the list's end.
    drop({"notes.txt"}, 50);
    drop({"large.png"}, 0);
    EXPECT_EQ(picture.data, shown);
    EXPECT_EQ(picture_serial, serial);
}

// A picture that comes in while the window is collapsed is fitted to the
// window it expands to, and shows fitted and centered once it does.
TEST_F(Drop, APictureDroppedWhileCollapsedFitsTheExpandedWindow)
{
    temp.put("wide.png", png_bytes(600, 400, 0x44));
    click(20, 20); // collapse
    ASSERT_TRUE(collapsed);
    drop({"wide.png"});
    ASSERT_EQ(picture.width, 600);
    EXPECT_FLOAT_EQ((float)zoom, 196.0f / 400.0f) << "fitted to 296 x 196, not to the strip";
    click(20, 20); // expand
    ASSERT_FALSE(collapsed);
    EXPECT_EQ(view_height, 196);
    EXPECT_NEAR(pan.x + view_width / zoom / 2, 300.0, 0.01) << "centered";
    EXPECT_NEAR(pan.y + view_height / zoom / 2, 200.0, 0.01);
}

// A drop that brings no picture says so over the middle of the view for two
// seconds, whether or not the chrome shows, and the picture stays.
TEST_F(Drop, ADropWithoutAPictureShowsAWordForAWhile)
{
    drop({"small.png"});
    const uint32_t *shown = picture.data;
    drop({"notes.txt", "damaged.png"});
    EXPECT_EQ(picture.data, shown);
    ASSERT_STREQ(notice_shown(), "Cannot read this picture") << "a damaged picture says more than a text";
    pointer_inside = 0;
    compose_frame(0);
    uint32_t middle = pixel(150, 100), corner = pixel(10, 100);
    EXPECT_NE(middle, corner) << "the word's backdrop lies over the middle of the picture";
    EXPECT_FALSE(settle_intake(NOTICE_SHOW_US - 1)) << "still showing";
    EXPECT_TRUE(settle_intake(NOTICE_SHOW_US)) << "the frame changes when the word goes";
    EXPECT_EQ(notice_shown(), nullptr);
}

TEST(Notice, LoadingShowsOnlyOnceADecodeTakesAWhile)
{
    notice_clear();
    struct Step { int64_t now; bool busy; bool changed; const char *shown; };
    const Step steps[] = {
        {0, true, false, nullptr},
        {NOTICE_LOADING_AFTER_US - 1, true, false, nullptr},
        {NOTICE_LOADING_AFTER_US, true, true, "Loading"},
        {NOTICE_LOADING_AFTER_US + 500000, true, false, "Loading"},
        {NOTICE_LOADING_AFTER_US + 600000, false, true, nullptr},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(notice_update(s.now, s.busy, 0), s.changed) << s.now;
        EXPECT_STREQ(notice_shown(), s.shown) << s.now;
    }
}

// A word that shows when a decode starts stays its two seconds, over a
// "Loading" already due, which shows once the word has gone.
TEST(Notice, LoadingWaitsForTheWordShowing)
{
    notice_clear();
    notice_show("Not a picture", 0);
    const int64_t busy_since = 100000;
    struct Step { int64_t now; bool busy; bool redraw; const char *shown; };
    const Step steps[] = {
        {busy_since, true, false, "Not a picture"},
        {busy_since + NOTICE_LOADING_AFTER_US, true, false, "Not a picture"},
        {NOTICE_SHOW_US - 1, true, false, "Not a picture"},
        {NOTICE_SHOW_US, true, true, "Loading"},
        {NOTICE_SHOW_US + 100000, false, true, nullptr},
    };
    for (const Step &s : steps) {
        bool changed = notice_update(s.now, s.busy, busy_since);
        EXPECT_STREQ(notice_shown(), s.shown) << s.now;
        EXPECT_TRUE(changed || !s.redraw) << s.now << ": the frame must show the change";
    }
}

TEST(Notice, EachRefusalHasItsWord)
{
    struct Case { PictureRefusal refusal; const char *format; int64_t w, h; const char *text; };
    const Case cases[] = {
        {REFUSAL_NOT_A_PICTURE, nullptr, 0, 0, "Not a picture"},
        {REFUSAL_UNSUPPORTED, "WebP", 0, 0, "WebP pictures are not supported"},
        {REFUSAL_UNSUPPORTED, "Arithmetic-coded JPEG", 0, 0, "Arithmetic-coded JPEG pictures are not supported"},
        {REFUSAL_DAMAGED, nullptr, 10, 10, "Cannot read this picture"},
        {REFUSAL_TOO_LARGE, nullptr, 20000, 20000, "Too large: 20000 x 20000"},
        {REFUSAL_TOO_LARGE, nullptr, 30000, 200, "Too large: 30000 x 200"},
        {REFUSAL_TOO_LARGE, nullptr, 0, 0, "Too large"},
        {REFUSAL_UNREADABLE, nullptr, 0, 0, "Cannot open this file"},
    };
    for (const Case &c : cases) {
        DecodeReport report = {c.refusal, c.format, c.w, c.h};
        char text[NOTICE_CAPACITY];
        notice_refusal_text(report, text, sizeof(text));
        EXPECT_STREQ(text, c.text);
    }
}
