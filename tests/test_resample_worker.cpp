// The resampling worker: target sizes, slots, and the hand-over with the
// main thread under real concurrency.
#include "render/image.h"
#include "tests/one_core.h"
#include "viewer/resample_worker.h"
#include "viewer/resample_worker_internal.h"
#include "viewer/view_state.h"

#include <atomic>
#include <gtest/gtest.h>
#include <math.h>
#include <thread>

static Image solid_picture(int32_t w, int32_t h, uint32_t colour)
{
    Image image = image_alloc(w, h);
    for (int64_t i = 0; i < (int64_t)w * h; i++)
        image.data[i] = colour;
    return image;
}

class Resampler : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        os_create_lock(&resampled_lock);
        os_create_lock(&picture_lock);
    }
    void SetUp() override
    {
        view_width = 500;
        view_height = 400;
        reset_slot(&resampled_slot_a);
        reset_slot(&resampled_slot_b);
        front_image = &resampled_slot_b;
        resampled_zoom = 1.0;
        resample_pending = 0;
        redraw_requested = 0;
    }
    void TearDown() override { view_install_picture(Image{}); }
    static void reset_slot(Image *slot)
    {
        image_free(slot->data);
        *slot = Image{};
    }
    // Installs a picture and asks for the given zoom, as the chrome would.
    static void show(int32_t w, int32_t h, double z, uint32_t colour = 0xFF204080)
    {
        view_install_picture(solid_picture(w, h, colour));
        zoom = z;
        resample_pending = 1;
    }
};

TEST_F(Resampler, CopySizeIsThePictureAtTheZoomRoundedHalfUp)
{
    struct Case { int32_t w, h; double z; int32_t nw, nh; };
    static const Case cases[] = {
        {1001, 600, 0.5, 501, 300}, // 500.5 rounds up
        {640, 480, 0.25, 160, 120},
        {100, 100, 1.0, 100, 100},  // zoom 1 still gets a copy
        {1000, 10, 0.05, 50, 1},    // 0.5 rounds up to 1
        {333, 77, 1.0 / 3, 111, 26},
    };
    for (const Case &c : cases) {
        SetUp();
        show(c.w, c.h, c.z);
        EXPECT_TRUE(resample_serve()) << c.w << "x" << c.h << " at " << c.z;
        ASSERT_TRUE(front_image == &resampled_slot_a || front_image == &resampled_slot_b);
        EXPECT_EQ(front_image->width, c.nw);
        EXPECT_EQ(front_image->height, c.nh);
        EXPECT_EQ(resampled_zoom, c.z);
        EXPECT_EQ(resample_pending, 0);
        EXPECT_EQ(redraw_requested, 1);
        EXPECT_EQ(front_image->flags, 0) << "an opaque picture's copy is opaque";
        EXPECT_EQ(front_image->data[0], 0xFF204080u) << "a flat picture stays flat";
    }
}

// Copies of opaque pictures are drawn without blending, which is only right
// if filtering never lowers an alpha of 255, even next to harsh contrasts.
TEST_F(Resampler, AnOpaquePictureGivesAnOpaqueCopyAndOthersAreBlended)
{
    static const double zooms[] = {0.999, 0.77, 0.5, 1.0 / 3, 0.123, 0.01};
    for (uint32_t alpha_mask : {0xFF000000u, 0x7F000000u}) {
        Image source = image_alloc(301, 203);
        uint32_t state = 12345;
        for (int64_t i = 0; i < 301 * 203; i++) {
            state = state * 1664525u + 1013904223u;
            source.data[i] = ((state & 0x80 ? 0xFFFFFFu : 0) ^ (state >> 8 & 0x0F0F0F)) | alpha_mask;
        }
        image_scan_alpha(&source);
        view_install_picture(source);
        for (double z : zooms) {
            zoom = z;
            resample_pending = 1;
            ASSERT_TRUE(resample_serve());
            if (alpha_mask != 0xFF000000u) {
                EXPECT_EQ(front_image->flags, IMAGE_FLAG_TRANSPARENT | IMAGE_FLAG_TRANSLUCENT);
                continue;
            }
            EXPECT_EQ(front_image->flags, 0);
            int64_t count = (int64_t)front_image->width * front_image->height, lower = 0;
            for (int64_t i = 0; i < count; i++)
                lower += (front_image->data[i] >> 24) != 255;
            EXPECT_EQ(lower, 0) << "alphas below 255 at zoom " << z;
        }
    }
}

TEST_F(Resampler, NothingIsMadeAboveZoomOneOrForAnEmptyTarget)
{
    struct Case { int32_t w, h; double z; };
    static const Case cases[] = {{200, 100, 2.0}, {200, 100, 1.0001}, {3, 3, 0.1}, {1000, 4, 0.1}};
    for (const Case &c : cases) {
        SetUp();
        show(c.w, c.h, c.z);
        EXPECT_FALSE(resample_serve()) << c.w << "x" << c.h << " at " << c.z;
        EXPECT_EQ(resample_pending, 0) << "the request is cleared";
        EXPECT_EQ(front_image, &resampled_slot_b) << "nothing published";
        EXPECT_FALSE(resample_copy_is_current());
        EXPECT_EQ(redraw_requested, 0);
    }
    // With no picture at all the request is simply dropped.
    view_install_picture(Image{});
    zoom = 0.5;
    resample_pending = 1;
    EXPECT_FALSE(resample_serve());
    EXPECT_EQ(resample_pending, 0);
}

TEST_F(Resampler, SlotsAlternateAndKeepTheirBuffers)
{
    show(400, 300, 0.5);
    ASSERT_TRUE(resample_serve());
    EXPECT_EQ(front_image, &resampled_slot_a) << "the first copy goes to the slot frames are not drawn from";
    zoom = 0.25;
    resample_pending = 1;
    ASSERT_TRUE(resample_serve());
    EXPECT_EQ(front_image, &resampled_slot_b);
    uint32_t *a_pixels = resampled_slot_a.data;
    zoom = 0.3;
    resample_pending = 1;
    ASSERT_TRUE(resample_serve());
    EXPECT_EQ(front_image, &resampled_slot_a);
    EXPECT_EQ(resampled_slot_a.data, a_pixels) << "a smaller copy reuses the buffer";
    EXPECT_EQ(resampled_slot_a.width, 120);
    zoom = 1.0;
    resample_pending = 1;
    ASSERT_TRUE(resample_serve());
    EXPECT_EQ(front_image, &resampled_slot_b);
    EXPECT_GE(resampled_slot_b.capacity, 400 * 300 * 4) << "grown to fit";
}

// The main thread may zoom or install while the worker publishes a copy, after
// its last look before publishing: the request raised then must survive the
// worker clearing its own. Landed here exactly between publishing the 0.5
// copy and the end of that run.
TEST_F(Resampler, AChangeLandingAsARunIsPublishedIsServedNext)
{
    struct Case { const char *what; double zoom; bool install; bool current; };
    static const Case cases[] = {
        {"nothing changed", 0.5, false, true},
        {"zoomed", 0.25, false, false},
        {"a new picture at the same zoom", 0.5, true, false},
    };
    for (const Case &c : cases) {
        SetUp();
        show(400, 300, 0.5);
        uint32_t serial = picture_serial;
        ASSERT_TRUE(resample_serve()) << c.what;
        if (c.install)
            view_install_picture(solid_picture(400, 300, 0xFF102030));
        zoom = c.zoom;
        resample_pending = 1;
        EXPECT_EQ(resample_settle(0.5, serial), c.current) << c.what;
        EXPECT_EQ(resample_pending, c.current ? 0 : 1) << c.what << ": the request was lost";
        ASSERT_TRUE(resample_serve()) << c.what;
        EXPECT_TRUE(resample_copy_is_current()) << c.what;
    }
}

// A picture whose every column differs, so copies at different sizes differ.
static Image gradient_picture(int32_t w, int32_t h, uint32_t tint)
{
    Image image = image_alloc(w, h);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            image.data[y * w + x] = 0xFF000000u | tint | (uint32_t)(x * 255 / w) << 8 | (uint32_t)(y * 255 / h);
    return image;
}

// The worker as it runs in the program: its own thread sleeping until a
// request wakes it, and serving it. Requests come through resample_request,
// as the view's own do: one that only raised the flag would never be seen.
class WorkerThread : public Resampler {
public:
    std::atomic<bool> stop{false};
    std::thread worker;

    void start()
    {
        worker = std::thread([this] {
            while (!stop) {
                resample_wait_for_work();
                if (!stop && resample_pending)
                    resample_serve();
            }
        });
    }
    void TearDown() override
    {
        stop = true;
        if (worker.joinable()) {
            resample_request();
            worker.join();
        }
        Resampler::TearDown();
    }
    // Frames as the main loop draws them, until one draws the copy of the
    // picture and zoom now shown: one right after the change, as the input
    // that made it draws a frame, then only when redraw_requested asks (the
    // loop sleeps otherwise). A frame drawn while resample_pending stands
    // samples the picture instead.
    static bool wait_until_drawn()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (bool first = true; std::chrono::steady_clock::now() < deadline; first = false) {
            if ((first || redraw_requested.exchange(0)) && !resample_pending) {
                os_enter_lock(&resampled_lock);
                bool current = resample_copy_is_current();
                os_leave_lock(&resampled_lock);
                if (current)
                    return true;
            }
            std::this_thread::yield();
        }
        return false;
    }
    static bool wait_until_asleep()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!resample_worker_asleep() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return resample_worker_asleep();
    }
};

// The worker has no poll: asleep, it wakes for a request only because the
// request wakes it, and then serves it at once.
TEST_F(WorkerThread, ASleepingWorkerIsWokenByARequestAndServesIt)
{
    start();
    ASSERT_TRUE(wait_until_asleep());
    // 800 x 600 opens at zoom 0.5 in the 500 x 400 view.
    view_install_picture(gradient_picture(800, 600, 0));
    ASSERT_TRUE(wait_until_drawn()) << "the install's request was not served";
    ASSERT_TRUE(wait_until_asleep());
    for (double z : {0.25, 0.8}) {
        view_set_zoom(z);
        ASSERT_TRUE(wait_until_drawn()) << "the request at zoom " << z << " was not served";
        os_enter_lock(&resampled_lock);
        EXPECT_TRUE(resample_copy_is_current()) << "zoom " << z;
        EXPECT_EQ(front_image->width, (int32_t)round(800 * z));
        os_leave_lock(&resampled_lock);
        ASSERT_TRUE(wait_until_asleep()) << "the worker sleeps again once served";
    }
}

// An install that asks for no copy (an empty one) still hands the old
// pixels to the worker: they wake it to be freed, not wait for the next
// request.
TEST_F(WorkerThread, ReplacedPixelsWakeASleepingWorkerToFreeThem)
{
    view_install_picture(solid_picture(800, 600, 0xFF336699));
    start();
    ASSERT_TRUE(wait_until_drawn());
    ASSERT_TRUE(wait_until_asleep());
    view_install_picture(Image{});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (resample_replaced_waiting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(resample_replaced_waiting()) << "the old picture's pixels are still held";
    EXPECT_EQ(resample_pending, 0) << "and no copy was asked for";
    EXPECT_TRUE(wait_until_asleep());
}

TEST_F(WorkerThread, TheCopyBeingDrawnIsNeverWritten)
{
    const int32_t W = 160, H = 120;
    view_install_picture(gradient_picture(W, H, 0));
    start();
    unsigned seed = 12345;
    int checked = 0;
    for (int i = 0; i < 100; i++) {
        seed = seed * 1103515245u + 12345u;
        zoom = 0.05 + (seed >> 16) % 950 / 1000.0;
        resample_request();

        // Draw as a frame does: under resampled_lock, from front_image only.
        os_enter_lock(&resampled_lock);
        Image *drawn = front_image;
        ASSERT_TRUE(drawn == &resampled_slot_a || drawn == &resampled_slot_b);
        if (drawn->data) {
            checked++;
            Image before = *drawn;
            int64_t n = (int64_t)before.width * before.height;
            uint32_t samples[3] = {before.data[0], before.data[n / 2], before.data[n - 1]};
            // Long enough for the worker to be busy with the new request meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            EXPECT_EQ(drawn->data, before.data) << "the copy being drawn was replaced";
            EXPECT_EQ(drawn->width, before.width);
            EXPECT_EQ(drawn->height, before.height);
            uint32_t now[3] = {drawn->data[0], drawn->data[n / 2], drawn->data[n - 1]};
            EXPECT_TRUE(samples[0] == now[0] && samples[1] == now[1] && samples[2] == now[2])
                << "the copy being drawn was rewritten";
        }
        os_leave_lock(&resampled_lock);
        // Every few frames the worker catches up, so most frames draw a copy.
        if (i % 4 != 3) {
            ASSERT_TRUE(wait_until_drawn());
        }
    }
    EXPECT_GT(checked, 50) << "frames drawn from a published copy";
    const double final_zoom = 0.37;
    zoom = final_zoom;
    resample_request();
    ASSERT_TRUE(wait_until_drawn());
    EXPECT_EQ(resampled_zoom, final_zoom) << "the last zoom gets its own copy";
    EXPECT_EQ(front_image->width, (int32_t)round(W * final_zoom));
    EXPECT_EQ(front_image->height, (int32_t)round(H * final_zoom));
}

// A new picture with the same zoom arrives while the worker waits to
// publish its copy of the old one: the old copy must not stay on screen.
TEST_F(WorkerThread, APictureInstalledDuringARunGetsItsOwnCopy)
{
    // 1000 x 800 in a 500 x 400 view: both pictures open at zoom 0.5.
    view_install_picture(solid_picture(1000, 800, 0xFF111111));
    ASSERT_EQ((double)zoom, 0.5);
    uint32_t runs_before = resample_runs_ended();
    os_enter_lock(&resampled_lock); // the worker will wait here to publish
    start();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (resample_runs_ended() == runs_before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    bool made = resample_runs_ended() != runs_before;
    if (made)
        view_install_picture(solid_picture(1000, 800, 0xFF222222));
    os_leave_lock(&resampled_lock);
    ASSERT_TRUE(made) << "the first copy was never made";
    ASSERT_EQ((double)zoom, 0.5);

    ASSERT_TRUE(wait_until_drawn());
    ASSERT_NE(front_image, &picture);
    EXPECT_EQ(front_image->data[0], 0xFF222222u) << "still showing a copy of the previous picture";
}

// Installs come while the worker reads the picture outside picture_lock:
// the replaced pixels stay alive until its run ends (AddressSanitizer would
// see a read of freed pixels), and the last picture gets its copy.
TEST_F(WorkerThread, PicturesReplacedDuringARunStayReadableUntilItEnds)
{
    start();
    for (int i = 0; i < 12; i++) {
        // 1200 x 960 opens at zoom 400 / 960 in the 500 x 400 view.
        view_install_picture(solid_picture(1200, 960, 0xFF000000u | (uint32_t)(i * 0x111111)));
        os_sleep_milliseconds(i % 3);
    }
    ASSERT_TRUE(wait_until_drawn());
    os_enter_lock(&resampled_lock);
    ASSERT_TRUE(resample_copy_is_current());
    EXPECT_EQ(front_image->data[0], 0xFF000000u | 11u * 0x111111u);
    os_leave_lock(&resampled_lock);
}

// Bursts of zooms and installs from the main thread while the worker runs,
// sometimes as it wakes or settles, each followed by frames drawn only when
// redraw_requested asks. However the threads interleave, a frame ends up
// drawing the copy for the last change.
static void change_and_draw(int bursts, uint32_t seed)
{
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int burst = 0; burst < bursts; burst++) {
        for (uint32_t change = next(4) + 1; change; change--) {
            if (next(8) == 0)
                view_install_picture(gradient_picture(90 + (int32_t)next(60), 60 + (int32_t)next(40), next(256) << 16));
            else
                view_set_zoom(0.05 + next(951) / 1000.0);
            for (uint32_t spin = next(3) == 0 ? next(20000) : 0; spin; spin--)
                std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        ASSERT_TRUE(WorkerThread::wait_until_drawn())
            << "burst " << burst << ": zoom " << zoom << ", copy at " << resampled_zoom << " of install "
            << resampled_serial << " of " << picture_serial;
        os_enter_lock(&resampled_lock);
        EXPECT_EQ(front_image->width, (int32_t)round(picture.width * zoom)) << "burst " << burst;
        os_leave_lock(&resampled_lock);
    }
}

// Side by side on the machine's cores, and on one core, where the woken
// worker runs in the main thread's place between any two of its steps.
TEST_F(WorkerThread, TheLastChangeIsAlwaysServedAndDrawn)
{
    view_install_picture(gradient_picture(120, 90, 0));
    start();
    change_and_draw(2000, 2027);
}

TEST_F(WorkerThread, TheLastChangeIsAlwaysServedAndDrawnOnOneCore)
{
    OneCore one_core;
    view_install_picture(gradient_picture(120, 90, 0));
    start();
    change_and_draw(2000, 1999);
}
