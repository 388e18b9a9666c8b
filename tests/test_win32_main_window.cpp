// The viewer's main window as start-up opens it: where it first shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/os_services.h"
#include "viewer/main_loop.h"
#include "viewer/main_loop_internal.h"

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
