// The viewer's main window as start-up opens it: where it first shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/os_services.h"
#include "platform/win32_internal.h"
#include "render/image.h"
#include "viewer/chrome_buttons.h"
#include "viewer/compose_frame.h"
#include "viewer/intake.h"
#include "viewer/interface_assets.h"
#include "viewer/main_loop.h"
#include "viewer/main_loop_internal.h"
#include "viewer/view_state.h"

namespace {

// Each time a window titled "Quorrel" is about to show, where it stands.
std::vector<RECT> shown_at;

LRESULT CALLBACK watch_show(int code, WPARAM wparam, LPARAM lparam)
{
    const CWPSTRUCT *message = (const CWPSTRUCT *)lparam;
    if (code == HC_ACTION && message->message == WM_SHOWWINDOW && message->wParam) {
        wchar_t title[16] = {};
        GetWindowTextW(message->hwnd, title, 16);
        RECT r = {};
        if (lstrcmpW(title, L"Quorrel") == 0 && GetWindowRect(message->hwnd, &r))
            shown_at.push_back(r);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

} // namespace

TEST(MainWindow, FirstShowsCentredOnTheWorkArea)
{
    // A work area with bars at the top and at the left: 1180 x 974 from (100, 50).
    main_monitor_area = Rect{100, 50, 1180, 974};
    shown_at.clear();
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, watch_show, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    Window *window = main_open_window();
    UnhookWindowsHookEx(hook);
    ASSERT_NE(window, nullptr);
    os_pump_messages();

    ASSERT_EQ(shown_at.size(), 1u) << "the window shows once, when it is in place";
    EXPECT_EQ(shown_at[0].left, 540);
    EXPECT_EQ(shown_at[0].top, 437);
    EXPECT_EQ(shown_at[0].right - shown_at[0].left, 300);
    EXPECT_EQ(shown_at[0].bottom - shown_at[0].top, 200);
    EXPECT_EQ(window->window_rect.x, 540);
    EXPECT_EQ(window->window_rect.y, 437);
    EXPECT_EQ(window->flags & WINDOW_HIDDEN, 0);
    EXPECT_NE(window->flags & WINDOW_TOPMOST, 0);
    os_destroy_window(window);
    os_pump_messages();
}

// The system's message for a window that reaches a monitor of another dpi,
// sent as the system sends it: the new dpi and the rectangle it suggests.
TEST(MainWindow, FollowsADpiChangeToTheSuggestedRectangleAndTheNewScale)
{
    main_monitor_area = Rect{0, 0, 1920, 1080};
    main_window = main_open_window();
    ASSERT_NE(main_window, nullptr);
    main_window->on_event = viewer_on_window_event;
    main_window->image = image_alloc(main_window->client_rect.width, main_window->client_rect.height);
    interface_load_assets();
    chrome_build_buttons();
    os_pump_messages();
    ASSERT_EQ(chrome_scale, 1);

    RECT suggested = {200, 100, 800, 500};
    SendMessageW(win32_window(main_window)->hwnd, WM_DPICHANGED, MAKEWPARAM(192, 192), (LPARAM)&suggested);
    EXPECT_EQ(main_window->dpi, 192);
    const Rect &client = main_window->client_rect;
    EXPECT_TRUE(client.x == 200 && client.y == 100 && client.width == 600 && client.height == 400)
        << client.x << ", " << client.y << " " << client.width << " x " << client.height;
    EXPECT_EQ(chrome_scale, 2);
    EXPECT_EQ(view_width, 592);
    const Button &close = *chrome_button(6);
    EXPECT_TRUE(close.kind == BUTTON_CLOSE && close.rect.x == 524 && close.rect.y == 12 && close.rect.width == 64)
        << close.rect.x << ", " << close.rect.y << " " << close.rect.width;
    // The border is drawn twice as wide, into a back buffer of the new size.
    compose_frame(0);
    const Image &b = main_window->image;
    ASSERT_TRUE(b.width == 600 && b.height == 400);
    EXPECT_EQ(b.data[1 * 600 + 100], FRAME_BORDER_OUTER);
    EXPECT_EQ(b.data[3 * 600 + 100], FRAME_BORDER_INNER);
    EXPECT_EQ(b.data[4 * 600 + 4], FRAME_BACKGROUND);

    os_destroy_window(main_window);
    os_pump_messages();
    image_free(main_window->image.data);
    main_window->image = Image{};
    os_free(buttons.items);
    buttons = GrowableArray{};
    chrome_scale = 1;
    main_window = nullptr;
}
