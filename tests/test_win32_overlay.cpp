// The overlay's window operations on real windows: opacity and
// click-through through the layered style, and global hotkeys.
#include "render/image.h"
#include "unix_command.h"
#include "win32_test_window.h"

#include <string>
#include <vector>

static LONG ex_style(HWND hwnd)
{
    return GetWindowLongW(hwnd, GWL_EXSTYLE);
}

// ------------------------------------------------------------------ opacity

using Overlay = EventWindow;

TEST_F(Overlay, LayeredOnlyWhileOpacityOrClickThroughNeedsIt)
{
    open();
    enum Step { OPACITY, CLICK_THROUGH };
    struct Case {
        Step step;
        uint8_t value;
        bool layered, transparent;
        BYTE alpha; // when layered
    };
    const Case cases[] = {
        {OPACITY, 50, true, false, 128},
        {OPACITY, 33, true, false, 84},
        {OPACITY, 99, true, false, 252},
        {OPACITY, 1, true, false, 3},
        {OPACITY, 0, true, false, 3}, // taken as 1
        {OPACITY, 100, false, false, 0},
        {OPACITY, 255, false, false, 0}, // taken as 100
        {CLICK_THROUGH, 1, true, true, 255},
        {OPACITY, 40, true, true, 102},
        {OPACITY, 100, true, true, 255},
        {OPACITY, 70, true, true, 179},
        {CLICK_THROUGH, 0, true, false, 179},
        {OPACITY, 100, false, false, 0},
        {CLICK_THROUGH, 1, true, true, 255},
        {CLICK_THROUGH, 0, false, false, 0},
    };
    for (const Case &c : cases) {
        std::string what = std::string(c.step == OPACITY ? "opacity " : "click-through ") + std::to_string(c.value);
        if (c.step == OPACITY)
            os_set_window_opacity(window, c.value);
        else
            os_set_window_click_through(window, c.value);
        LONG ex = ex_style(hwnd());
        EXPECT_EQ((ex & WS_EX_LAYERED) != 0, c.layered) << what;
        EXPECT_EQ((ex & WS_EX_TRANSPARENT) != 0, c.transparent) << what;
        EXPECT_TRUE(ex & WS_EX_TOPMOST) << what;
        BYTE alpha = 0;
        DWORD flags = 0;
        if (c.layered) {
            ASSERT_TRUE(GetLayeredWindowAttributes(hwnd(), nullptr, &alpha, &flags)) << what;
            EXPECT_EQ(alpha, c.alpha) << what;
            EXPECT_EQ(flags, (DWORD)LWA_ALPHA) << what;
        }
    }
}

// What the window's own device context holds at a client point, as 0xRRGGBB.
static uint32_t shown_pixel(HWND hwnd, int x, int y)
{
    HDC dc = GetDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return (uint32_t)GetRValue(c) << 16 | (uint32_t)GetGValue(c) << 8 | GetBValue(c);
}

// Layering changes how the system composes the window, not what it is
// given: a blended window still shows each frame presented to it, and a
// change of opacity alone keeps the frame last presented.
TEST_F(Overlay, PresentedFramesShowAtEveryOpacity)
{
    const int32_t width = 40, height = 30;
    open(WINDOW_BORDERLESS | WINDOW_TOPMOST, width, height);
    window->image = image_alloc(width, height);
    ASSERT_NE(window->image.data, nullptr);
    struct Case {
        uint8_t opacity;
        uint32_t colour; // presented at that opacity, 0 for none
    };
    const Case cases[] = {
        {100, 0xFF204060}, {50, 0xFF112233}, {10, 0xFFABCDEF}, {100, 0}, {60, 0}, {60, 0xFF00FF00},
    };
    uint32_t last = 0;
    for (const Case &c : cases) {
        os_set_window_opacity(window, c.opacity);
        if (c.colour) {
            for (int32_t i = 0; i < width * height; i++)
                window->image.data[i] = c.colour;
            os_present_window(window);
            last = c.colour & 0xFFFFFF;
        }
        GdiFlush();
        settle();
        EXPECT_EQ(shown_pixel(hwnd(), 0, 0), last) << "opacity " << (int)c.opacity;
        EXPECT_EQ(shown_pixel(hwnd(), width - 1, height - 1), last) << "opacity " << (int)c.opacity;
    }
    image_free(window->image.data);
    window->image = Image{};
}

// The X driver hands the layered alpha to the X window as the window
// manager's opacity property, which a compositor applies.
TEST_F(Overlay, TheXWindowCarriesTheOpacity)
{
    if (!wine_has_unix_program("/usr/bin/xprop"))
        GTEST_SKIP() << "needs Wine and /usr/bin/xprop";
    open();
    unsigned long x_window = wine_x_window(hwnd());
    if (!x_window)
        GTEST_SKIP() << "the X driver names no X window for this one";
    struct Case {
        uint8_t opacity;
        const char *property; // as xprop prints it
    };
    const Case cases[] = {
        {50, "_NET_WM_WINDOW_OPACITY(CARDINAL) = 2155905152"}, // 0x80808080
        {1, "_NET_WM_WINDOW_OPACITY(CARDINAL) = 50529027"},    // 0x03030303
        {100, "_NET_WM_WINDOW_OPACITY:  not found."},
    };
    for (const Case &c : cases) {
        os_set_window_opacity(window, c.opacity);
        // The X driver's requests reach the server when it next flushes.
        std::string printed;
        for (int attempt = 0; attempt < 20 && printed.find(c.property) == std::string::npos; attempt++) {
            settle();
            ASSERT_TRUE(run_unix_command("xprop -id " + std::to_string(x_window) + " _NET_WM_WINDOW_OPACITY",
                                         &printed));
        }
        EXPECT_NE(printed.find(c.property), std::string::npos) << "opacity " << (int)c.opacity << ": " << printed;
    }
}

// ------------------------------------------------------------ click-through

static std::vector<UINT> below_messages;

static LRESULT CALLBACK below_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)
        below_messages.push_back(message);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A plain window of the test's own, not topmost, over the same rectangle.
static HWND open_window_below(const Rect &r)
{
    static bool registered;
    if (!registered) {
        WNDCLASSW c = {};
        c.lpfnWndProc = below_procedure;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"QuorrelTestBelow";
        c.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        registered = RegisterClassW(&c) != 0;
    }
    return CreateWindowExW(0, L"QuorrelTestBelow", L"Below", WS_POPUP | WS_VISIBLE, r.x, r.y, r.width, r.height,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

static bool above(HWND upper, HWND lower)
{
    for (HWND w = GetWindow(upper, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w == lower)
            return true;
    return false;
}

TEST_F(Overlay, ClicksPassThroughToTheWindowBelowOnlyWhileOn)
{
    open();
    HWND below = open_window_below(window->window_rect);
    ASSERT_NE(below, nullptr);
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    POINT centre = {window->client_rect.x + window->client_rect.width / 2,
                    window->client_rect.y + window->client_rect.height / 2};
    struct Case {
        uint8_t click_through;
        uint8_t opacity;
        bool reaches_below;
    };
    const Case cases[] = {{1, 100, true}, {1, 40, true}, {0, 40, false}, {0, 100, false}, {1, 100, true}};
    for (const Case &c : cases) {
        std::string what = "click-through " + std::to_string(c.click_through) + ", opacity " +
                           std::to_string(c.opacity);
        os_set_window_opacity(window, c.opacity);
        os_set_window_click_through(window, c.click_through);
        EXPECT_TRUE(above(hwnd(), below)) << what << ": still above the window below";
        EXPECT_EQ(WindowFromPoint(centre), c.reaches_below ? below : hwnd()) << what;
        move_pointer_to(centre.x, centre.y);
        settle();
        recorded_inputs.clear();
        below_messages.clear();
        send_mouse(MOUSEEVENTF_LEFTDOWN);
        send_mouse(MOUSEEVENTF_LEFTUP);
        settle();
        std::vector<UINT> expected_below;
        if (c.reaches_below)
            expected_below = {WM_LBUTTONDOWN, WM_LBUTTONUP};
        EXPECT_EQ(below_messages, expected_below) << what;
        EXPECT_EQ(inputs_of(INPUT_MOUSE_LEFT).size(), c.reaches_below ? 0u : 2u) << what;
    }
    DestroyWindow(below);
}

// ------------------------------------------------------------------ hotkeys

static const uint8_t CTRL_ALT = HOTKEY_CONTROL | HOTKEY_ALT;

static std::vector<uint8_t> hotkey_ids(void)
{
    std::vector<uint8_t> ids;
    for (const RecordedWindowEvent &e : recorded_window_events)
        if (e.code == EVENT_HOTKEY)
            ids.push_back(e.event.hotkey.id);
    return ids;
}

static Window *open_second_window(void)
{
    String title = {6, (char *)"Second"};
    Window *second = os_create_window(100, 80, title, WINDOW_BORDERLESS);
    EXPECT_NE(second, nullptr);
    return second;
}

using Hotkeys = EventWindow;

TEST_F(Hotkeys, OnlyTheWindowsOwnHotkeysAreReported)
{
    open();
    ASSERT_TRUE(os_register_hotkey(window, 5, 'T', CTRL_ALT));
    ASSERT_TRUE(os_register_hotkey(window, 255, 'U', CTRL_ALT));
    ASSERT_TRUE(os_register_hotkey(window, 0, 'Y', CTRL_ALT));
    os_unregister_hotkey(window, 0);
    struct Case {
        WPARAM id;
        std::vector<uint8_t> reported;
    };
    const Case cases[] = {
        {5, {5}},
        {255, {255}},
        {0, {}},                  // unregistered before its press was handled
        {6, {}},                  // never registered
        {(WPARAM)-1, {}},         // IDHOT_SNAPWINDOW, the system's own
        {261, {}},                // 5 + 256: not cut down to a byte
    };
    for (const Case &c : cases) {
        recorded_window_events.clear();
        PostMessageW(hwnd(), WM_HOTKEY, c.id, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'T'));
        settle();
        EXPECT_EQ(hotkey_ids(), c.reported) << "id " << (long long)c.id;
    }
}

// The keys pressed while another window has the focus, as the user would.
TEST_F(Hotkeys, APressInAnotherWindowReachesTheHotkeysWindow)
{
    open();
    Window *other = open_second_window();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(os_register_hotkey(window, 3, 'T', CTRL_ALT));
    os_focus_window(other);
    settle();
    ASSERT_EQ(GetForegroundWindow(), win32_window(other)->hwnd);
    recorded_window_events.clear();
    send_key(VK_CONTROL, false);
    send_key(VK_MENU, false);
    send_key('T', false);
    send_key('T', false); // held: the keyboard repeats
    send_key('T', true);
    send_key(VK_MENU, true);
    send_key(VK_CONTROL, true);
    settle();
    // Windows reports a held hotkey once; Wine also passes on the keyboard's repeats.
    std::vector<uint8_t> ids = hotkey_ids();
    ASSERT_FALSE(ids.empty()) << "the hotkey never arrived";
    EXPECT_EQ(ids, std::vector<uint8_t>(ids.size(), 3));
    EXPECT_EQ(GetForegroundWindow(), win32_window(other)->hwnd) << "the focus stays where it was";

    os_unregister_hotkey(window, 3);
    recorded_window_events.clear();
    send_key(VK_CONTROL, false);
    send_key(VK_MENU, false);
    send_key('T', false);
    send_key('T', true);
    send_key(VK_MENU, true);
    send_key(VK_CONTROL, true);
    settle();
    EXPECT_EQ(hotkey_ids(), std::vector<uint8_t>{}) << "unregistered";
    os_destroy_window(other);
    settle();
}

// The same through the X server's keyboard, as the X driver receives real
// keys. Wine sees keys only while one of its own windows has the X focus:
// with a Linux program's window focused, a hotkey never arrives.
TEST_F(Hotkeys, KeysFromTheXServerReachTheHotkeysWindow)
{
    if (!wine_has_unix_program("/usr/bin/xdotool"))
        GTEST_SKIP() << "needs Wine and /usr/bin/xdotool";
    open();
    Window *other = open_second_window();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(os_register_hotkey(window, 4, 'T', CTRL_ALT));
    os_focus_window(other);
    settle();
    recorded_window_events.clear();
    std::string printed;
    ASSERT_TRUE(run_unix_command("xdotool key ctrl+alt+t", &printed)) << printed;
    for (int attempt = 0; attempt < 50 && hotkey_ids().empty(); attempt++)
        settle();
    EXPECT_EQ(hotkey_ids(), std::vector<uint8_t>{4});
    os_destroy_window(other);
    settle();
}
