// The view state: installing pictures, the initial zoom, fit, center and clamp.
#include "viewer/view_state.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/os_services.h"
#include "render/image.h"
#include "viewer/resample_worker.h"

class ViewState : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool lock_created = false;
        if (!lock_created) {
            os_create_lock(&picture_lock);
            lock_created = true;
        }
        view_reset();
        resample_pending = 0;
        front_image = &resampled_slot_b;
    }
    // As if the worker had made a copy of the picture showing, at its zoom.
    static void copy_made(void)
    {
        resampled_serial = picture_serial;
        resampled_zoom = zoom;
    }
    void TearDown() override { view_install_picture(Image{}); }

    static void install(int32_t w, int32_t h, int32_t view_w, int32_t view_h)
    {
        // The view size has to be set first, because the install derives the initial zoom and pan
        // from it.
        view_width = view_w;
        view_height = view_h;
        view_install_picture(image_alloc(w, h));
    }
};

TEST_F(ViewState, InstallShrinksToFitAndCentres)
{
    struct Case { int32_t w, h, view_w, view_h; double zoom; float pan_x, pan_y; };
    static const Case cases[] = {
        {1000, 500, 500, 500, 0.5, 0.0f, -250.0f},  // fits vertically: the clamp leaves -250
        {100, 100, 500, 400, 1.0, -200.0f, -150.0f}, // never enlarged
        {2000, 1000, 500, 500, 0.25, 0.0f, -500.0f},
        {1000, 800, 500, 400, 0.5, 0.0f, 0.0f},      // equal ratios
        {500, 300, 500, 400, 1.0, 0.0f, -50.0f},     // exactly as wide as the view: pan x exactly 0
    };
    for (const Case &c : cases) {
        resample_pending = 0;
        Image image = image_alloc(c.w, c.h);
        view_width = c.view_w;
        view_height = c.view_h;
        copy_made();
        view_install_picture(image);
        EXPECT_EQ(picture.data, image.data);
        EXPECT_EQ(picture.width, c.w);
        EXPECT_EQ((double)zoom, c.zoom) << c.w << "x" << c.h;
        EXPECT_EQ(pan.x, c.pan_x) << c.w << "x" << c.h;
        EXPECT_EQ(pan.y, c.pan_y) << c.w << "x" << c.h;
        EXPECT_EQ((int)resample_pending, 1);
        EXPECT_FALSE(resample_copy_is_current()) << "the old picture's copy is not drawn";
    }
}

TEST_F(ViewState, InitialZoomIsASingleLikeValue)
{
    install(300, 1200, 500, 400);
    // The quotient is rounded to float before it is widened. One third as a double differs from
    // one third as a float, so a zoom computed in double precision would fail this exact
    // comparison.
    EXPECT_EQ((double)zoom, (double)(400.0f / 1200.0f));
    install(1300, 300, 500, 400);
    EXPECT_EQ((double)zoom, (double)(500.0f / 1300.0f));
    // A portrait photo: both ratios below 1, the height the tighter.
    install(3000, 4000, 800, 600);
    EXPECT_EQ((double)zoom, (double)(600.0f / 4000.0f));
}

TEST_F(ViewState, FitLeavesPanToTheCaller)
{
    struct Case { int32_t w, h, view_w, view_h; uint8_t magnify; double zoom; };
    static const Case cases[] = {
        {100, 100, 500, 400, 1, 4.0},  // min(5, 4)
        {100, 100, 500, 400, 0, 1.0},
        {1000, 500, 500, 500, 1, 0.5},
        {200, 100, 400, 200, 1, 2.0},  // equal ratios
        {1000, 500, 500, 500, 0, 0.5},
    };
    for (const Case &c : cases) {
        install(c.w, c.h, c.view_w, c.view_h);
        // Zoom and pan get values that no case produces, so a zoom left as it was shows, and so
        // does a pan that was touched.
        zoom = 7.0;
        pan = {3.5f, -9.0f};
        resample_pending = 0;
        view_fit(c.magnify);
        EXPECT_EQ((double)zoom, c.zoom) << c.w << "x" << c.h << " magnify " << (int)c.magnify;
        EXPECT_EQ(pan.x, 3.5f);
        EXPECT_EQ(pan.y, -9.0f);
        EXPECT_EQ((int)resample_pending, 1);
    }
}

TEST_F(ViewState, CenterUsesTheCurrentZoom)
{
    install(100, 100, 500, 400);
    // The install left zoom at 1, where the centred pan would be -200, -150. At zoom 2 the view
    // spans 250 x 200 picture pixels, giving (100 - 250) / 2 = -75 and (100 - 200) / 2 = -50.
    zoom = 2.0;
    view_center();
    EXPECT_EQ(pan.x, -75.0f);
    EXPECT_EQ(pan.y, -50.0f);
}

TEST_F(ViewState, ClampKeepsThePictureInViewOrTheViewInThePicture)
{
    struct Case { int32_t w, h; float in_x, in_y, out_x, out_y; };
    // View 500 x 400 at zoom 1.
    static const Case cases[] = {
        {100, 100, 10, 10, 0, 0},           // fits: cannot leave at the top-left
        {100, 100, -450, -350, -400, -300}, // ... nor at the bottom-right
        {100, 100, -20, -30, -20, -30},     // free inside
        {1000, 800, -5, -5, 0, 0},          // larger: the view stays on the picture
        {1000, 800, 600, 700, 500, 400},
        {1000, 800, 100, 200, 100, 200},
        {500, 400, 3, -3, 0, 0},            // exactly the view's size: 0 on both axes
    };
    // At zoom 1 the limits on each axis are 0 and size - view, in whichever order they fall. A
    // width of 100 allows -400 to 0, so -450 becomes -400; a width of 1000 allows 0 to 500, so 600
    // becomes 500.
    for (const Case &c : cases) {
        install(c.w, c.h, 500, 400);
        zoom = 1.0;
        pan = {c.in_x, c.in_y};
        // The install asked for a resample itself, so the request is cleared to see whether the
        // clamp adds one.
        resample_pending = 0;
        view_clamp_pan();
        EXPECT_EQ(pan.x, c.out_x) << c.w << "x" << c.h << " from " << c.in_x;
        EXPECT_EQ(pan.y, c.out_y) << c.w << "x" << c.h << " from " << c.in_y;
        EXPECT_EQ((int)resample_pending, 0) << "moving pan alone asks for no resample";
    }
}

TEST_F(ViewState, WithoutAPictureNothingMoves)
{
    zoom = 3.0;
    pan = {11.0f, 12.0f};
    view_fit(1);
    view_fit(0);
    view_center();
    view_clamp_pan();
    EXPECT_EQ((double)zoom, 3.0);
    EXPECT_EQ(pan.x, 11.0f);
    EXPECT_EQ(pan.y, 12.0f);
    EXPECT_EQ((int)resample_pending, 0);
}

TEST_F(ViewState, EmptyInstallReleasesThePictureAndKeepsTheView)
{
    // Records with pixels but no area count as empty; their buffers are
    // released all the same (the sanitizer build would report a leak).
    Image empties[] = {Image{}, image_alloc(0, 5), image_alloc(5, 0)};
    for (const Image &empty : empties) {
        install(100, 100, 500, 400);
        zoom = 2.0;
        pan = {3.0f, 4.0f};
        flip_horizontal = 1;
        resample_pending = 0;
        copy_made();
        view_install_picture(empty);
        EXPECT_EQ(picture.data, nullptr);
        EXPECT_EQ((double)zoom, 2.0);
        EXPECT_EQ(pan.x, 3.0f);
        EXPECT_EQ(pan.y, 4.0f);
        EXPECT_EQ((int)resample_pending, 0);
        EXPECT_FALSE(resample_copy_is_current()) << "the old picture's copy is not drawn";
        EXPECT_EQ(flip_horizontal, 1) << "an install never resets the mirror flags";
    }
}

TEST_F(ViewState, TinyViewKeepsZoomPositive)
{
    // The plain ratios would be -4 / 100 = -0.04 and 0 / 100 = 0, neither of them usable as a
    // zoom.
    install(100, 100, -4, 0); // a minimised window's client size, minus 4
    EXPECT_GT((double)zoom, 0.0);
    // NaN is the one value that does not equal itself.
    EXPECT_TRUE(pan.x == pan.x && pan.y == pan.y) << "pan is a number";
}

// While another thread holds picture_lock, an install waits: the holder
// sees the old picture the whole time.
static std::atomic<int> holder_state(0);
// Not atomic: it is written under picture_lock and read after the install has been through the
// same lock.
static uint32_t *seen_by_holder;

static uint32_t hold_picture_lock(void *)
{
    os_enter_lock(&picture_lock);
    holder_state = 1;
    // Leaves the install time to arrive while the lock is held; one that did not wait would swap
    // the picture before the read below.
    os_sleep_milliseconds(50);
    seen_by_holder = picture.data;
    os_leave_lock(&picture_lock);
    holder_state = 2;
    return 0;
}

TEST_F(ViewState, InstallWaitsForPictureLock)
{
    install(10, 10, 500, 400);
    uint32_t *old_pixels = picture.data;
    holder_state = 0;
    Thread *holder = os_create_thread(hold_picture_lock, 0);
    ASSERT_NE(holder, nullptr);
    for (int i = 0; i < 10000 && holder_state == 0; i++)
        os_sleep_milliseconds(1);
    ASSERT_EQ(holder_state, 1);
    view_install_picture(image_alloc(20, 20));
    // Only the addresses are compared. The install has released the old buffer by now, so its
    // pixels must not be read.
    EXPECT_EQ(seen_by_holder, old_pixels);
    // State 2 is set after the holder has left the lock, so its work is done before the record is
    // freed.
    for (int i = 0; i < 10000 && holder_state != 2; i++)
        os_sleep_milliseconds(1);
    ASSERT_EQ(holder_state, 2);
    os_free(holder);
}
