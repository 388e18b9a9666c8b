// The viewer on a window of its own, as viewer_init leaves it but without
// the worker thread, so that each test decides when a smooth copy is made.
// On Windows the window is real, and moves and resizes come back through
// the window procedure; natively it is the platform's headless record.
#pragma once

#include <gtest/gtest.h>
#include <string.h>
#include <vector>

#include "input/input_table.h"
#include "platform/os_services.h"
#include "render/image.h"
#include "viewer/chrome_buttons.h"
#include "viewer/chrome_interaction.h"
#include "viewer/compose_frame.h"
#include "viewer/intake.h"
#include "viewer/intake_internal.h"
#include "viewer/notice.h"
#include "viewer/interface_assets.h"
#include "viewer/main_loop.h"
#include "viewer/resample_worker.h"
#include "viewer/view_state.h"

// The two hand-over locks, made once per test program.
inline void test_create_viewer_locks(void)
{
    static bool created = false;
    if (!created) {
        os_create_lock(&resampled_lock);
        os_create_lock(&picture_lock);
        intake_start(false);
        created = true;
    }
}

// A picture whose every pixel differs from its neighbours, with its alpha flags.
inline Image test_pattern_picture(int32_t w, int32_t h, uint32_t alpha_mask = 0xFF000000u)
{
    Image image = image_alloc(w, h);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            image.data[y * w + x] = alpha_mask | (uint32_t)(x * 7 + 3) << 16 | (uint32_t)(y * 5 + 1) << 8 |
                                   (uint32_t)(x ^ y);
    image_scan_alpha(&image);
    return image;
}

class ViewerWindow : public ::testing::Test {
protected:
    // Where the client area is put; far from the work area's edges.
    static constexpr int32_t CLIENT_X = 400, CLIENT_Y = 300;

    void SetUp() override { open(300, 200); }
    void TearDown() override
    {
        view_install_picture(Image{});
        os_destroy_window(main_window);
        os_pump_messages();
        image_free(main_window->image.data);
        main_window->image = Image{};
        // Window records are never freed; kept here, they are not leaks either.
        static std::vector<Window *> *closed = new std::vector<Window *>;
        closed->push_back(main_window);
        main_window = nullptr;
    }

    // A dpi other than 0 stands for the one the system reports for the window.
    void open(int32_t width, int32_t height, int32_t dpi = 0)
    {
        test_create_viewer_locks();
        static bool sheet_made = false;
        if (!sheet_made) {
            interface_load_assets();
            sheet_made = true;
        }
        main_monitor_area = Rect{0, 0, 1920, 1080};
        String title = {11, (char *)"Viewer test"};
        main_window = os_create_window(width, height, title, WINDOW_BORDERLESS);
        ASSERT_NE(main_window, nullptr);
        main_window->on_event = viewer_on_window_event;
        if (dpi)
            main_window->dpi = dpi;
        main_window->image = image_alloc(width, height);
        os_pump_messages();
        os_move_client(main_window, CLIENT_X, CLIENT_Y);
        reset_viewer();
        chrome_build_buttons();
    }

    // Everything the viewer keeps between frames, as at start-up.
    static void reset_viewer()
    {
        view_reset();
        view_toggles.grey = 0;
        collapsed = 0;
        active_button = CHROME_NO_BUTTON;
        pointer_inside = 0;
        resample_pending = 0;
        redraw_requested = 0;
        front_image = &resampled_slot_b;
        resampled_zoom = 1.0;
        settle_intake();
        image_free(intake_queue_collect(&intake_queue).picture.data);
        notice_clear();
        if (buttons.items)
            os_free(buttons.items);
        buttons = GrowableArray{};
        input_begin_frame();
        memset(input_table, 0, INPUT_TABLE_SIZE * sizeof(InputEntry));
    }

    // Decodes whatever pastes and drops have queued, on this thread, and
    // takes it in as the loop's next turn does. True when that turn would draw.
    static bool settle_intake(int64_t now_us = 0)
    {
        while (intake_queue_serve_one(&intake_queue)) {
        }
        return intake_turn(now_us);
    }

    // Installs a picture in the view as intake does, and draws nothing yet.
    static void show(Image image)
    {
        view_install_picture(image);
    }

    // The next frame's input starts, as at the top of a loop turn.
    static void next_frame() { input_begin_frame(); }
    static float screen_x(float x) { return (float)main_window->client_rect.x + x; }
    static float screen_y(float y) { return (float)main_window->client_rect.y + y; }
    // Input at client coordinates, recorded as the window procedure records it.
    static void point(float x, float y) { input_move(INPUT_MOUSE_MOVE, screen_x(x), screen_y(y)); }
    static void press(uint16_t code, float x, float y) { input_press(code, screen_x(x), screen_y(y), 1); }
    static void release(uint16_t code, float x, float y) { input_release(code, screen_x(x), screen_y(y)); }
    static void wheel(float notches) { input_move(INPUT_MOUSE_WHEEL, 0, notches); }
    static void hold_key(uint16_t code) { input_press(code, 0, 0, 1); }
    // A left click at a client point, pressed in one frame and released in the next.
    static void click(float x, float y)
    {
        next_frame();
        point(x, y);
        press(INPUT_MOUSE_LEFT, x, y);
        chrome_update();
        next_frame();
        release(INPUT_MOUSE_LEFT, x, y);
        chrome_update();
    }

    static uint32_t pixel(int32_t x, int32_t y)
    {
        const Image &b = main_window->image;
        return b.data[(int64_t)y * b.width + x];
    }
    static Rect client() { return main_window->client_rect; }
};
