// Window creation, pumps and presentation on real windows, and the back
// buffer the viewer keeps at the client size.
#include "platform/win32_internal.h"
#include "platform/os_services.h"
#include "render/image.h"
#include "viewer/intake.h"
#include "viewer/main_loop.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>

// The String points at the caller's characters without copying them, so they must outlive its use.
// The cast only drops const to fit the field.
static String text(const char *s)
{
    return String{(int64_t)strlen(s), (char *)s};
}

static HWND handle(Window *w)
{
    return win32_window(w)->hwnd;
}

// Titles longer than 63 characters come back cut off, and a failed read gives an empty string
// because the buffer starts zeroed.
static std::string window_text(Window *w)
{
    char buffer[64] = {0};
    GetWindowTextA(handle(w), buffer, sizeof(buffer));
    return buffer;
}

// Pumps until a pass handles nothing. Tests call it so that messages left from creating a window
// do not disturb later counts or callbacks.
static void drain(void)
{
    while (os_pump_messages() > 0) {
    }
}

TEST(WindowCreation, PopupTopmostWindowHasClientAsOuterSize)
{
    Window *w = os_create_window(300, 200, text("Quorrel"), WINDOW_BORDERLESS | WINDOW_TOPMOST);
    ASSERT_NE(w, nullptr);
    // The whole flag word is compared, so a stray extra bit fails as surely as a missing one.
    EXPECT_EQ(w->flags, 0x223);
    EXPECT_EQ(w->client_rect.width, 300);
    EXPECT_EQ(w->client_rect.height, 200);
    EXPECT_EQ(w->window_rect.width, 300);
    EXPECT_EQ(w->window_rect.height, 200);
    EXPECT_EQ(w->client_rect.x, w->window_rect.x);
    EXPECT_EQ(w->image.data, nullptr);
    EXPECT_EQ(w->on_event, nullptr);
    EXPECT_EQ(win32_window(w)->raw_input, 0);
    EXPECT_EQ(window_text(w), "Quorrel");
    LONG ex = GetWindowLongA(handle(w), GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongA(handle(w), GWL_STYLE) & WS_POPUP);
    os_destroy_window(w);
}

TEST(WindowCreation, FramedWindowGrowsAroundTheAskedClientSize)
{
    Window *w = os_create_window(300, 200, text("Framed"), 0);
    ASSERT_NE(w, nullptr);
    // No flags were asked for, so both of these were set by the creation itself.
    EXPECT_EQ(w->flags, WINDOW_OPEN | WINDOW_FOCUSED);
    EXPECT_EQ(w->client_rect.width, 300);
    EXPECT_EQ(w->client_rect.height, 200);
    EXPECT_GT(w->window_rect.width, 300);
    EXPECT_GT(w->window_rect.height, 200);
    // The caption lies above the client area, the frame on every side.
    EXPECT_GT(w->client_rect.y, w->window_rect.y);
    EXPECT_GE(w->client_rect.x, w->window_rect.x);
    EXPECT_TRUE(GetWindowLongA(handle(w), GWL_STYLE) & WS_THICKFRAME);
    os_destroy_window(w);

    // A fixed size removes only the resizing border style. The client area must still come out at
    // the width asked for.
    Window *fixed = os_create_window(300, 200, text("Fixed"), WINDOW_FIXED_SIZE);
    ASSERT_NE(fixed, nullptr);
    EXPECT_FALSE(GetWindowLongA(handle(fixed), GWL_STYLE) & WS_THICKFRAME);
    EXPECT_EQ(fixed->client_rect.width, 300);
    os_destroy_window(fixed);
}

// The 640 x 480 asked for is replaced by 100 x 100 at (0, 0). The client width equals the outer
// width although WINDOW_BORDERLESS was not passed, so no frame is added around it.
TEST(WindowCreation, AtOriginIgnoresTheAskedSize)
{
    Window *w = os_create_window(640, 480, text("Origin"), WINDOW_AT_ORIGIN);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->window_rect.x, 0);
    EXPECT_EQ(w->window_rect.y, 0);
    EXPECT_EQ(w->window_rect.width, 100);
    EXPECT_EQ(w->window_rect.height, 100);
    EXPECT_EQ(w->client_rect.width, 100);
    os_destroy_window(w);
}

TEST(WindowCreation, EmptyTitleBecomesWindowAndHiddenStaysHidden)
{
    // The title has a null pointer as well as length 0, so creation must not read its characters.
    Window *w = os_create_window(120, 80, String{0, nullptr}, WINDOW_HIDDEN | WINDOW_BORDERLESS);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(window_text(w), "Window");
    EXPECT_FALSE(IsWindowVisible(handle(w)));
    os_destroy_window(w);
}

TEST(WindowCreation, AllWindowsShareOneClassThatAcceptsDrops)
{
    Window *a = os_create_window(100, 100, text("A"), WINDOW_BORDERLESS);
    // One window is borderless and the other framed, to show that the style does not lead to a
    // second class.
    Window *b = os_create_window(100, 100, text("B"), 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    WNDCLASSEXW info = {};
    info.cbSize = sizeof(info);
    // The lookup by name succeeds only once the class is registered, so it has to follow the
    // creation of a window.
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"mox_sharedWindowClass", &info));
    // With no class cursor the system does not restore one as the pointer moves, and with no
    // background brush the default erase paints nothing.
    EXPECT_EQ(info.hCursor, nullptr);
    EXPECT_EQ(info.hbrBackground, nullptr);
    EXPECT_TRUE(info.style & CS_OWNDC);
    EXPECT_EQ(GetClassLongPtrW(handle(a), GCW_ATOM), GetClassLongPtrW(handle(b), GCW_ATOM));
    EXPECT_TRUE(GetWindowLongA(handle(a), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    EXPECT_TRUE(GetWindowLongA(handle(b), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    // CS_OWNDC gives each window a private device context for its whole life, which is why the
    // record can hold on to it between calls.
    EXPECT_NE(win32_window(a)->hdc, nullptr);
    os_destroy_window(a);
    os_destroy_window(b);
}

// Written by count_close and reset by the test before each way of closing, since the callback
// receives no pointer to test data.
static int closed_calls;
static bool system_window_alive_at_close;

static int32_t count_close(Window *w, uint8_t code, const WindowEvent *)
{
    if (code == EVENT_WINDOW_CLOSED) {
        closed_calls++;
        // Sampled inside the callback, because by the time the test can look, the system window is
        // gone on every route.
        system_window_alive_at_close = IsWindow(handle(w)) != 0;
        EXPECT_FALSE(w->flags & WINDOW_OPEN) << "cleared before the callback";
    }
    return 0;
}

// Tries three routes to the same end: a direct destroy, a WM_CLOSE sent and handled before the
// call returns, and a WM_CLOSE posted to the queue. Each must call back exactly once, with the
// open flag already cleared and the system window still alive.
TEST(WindowClose, ClosingReportsOnceBeforeTheSystemWindowGoes)
{
    struct Case { const char *how; };
    for (int how = 0; how < 3; how++) {
        Window *w = os_create_window(200, 100, text("Close"), WINDOW_BORDERLESS);
        ASSERT_NE(w, nullptr);
        w->on_event = count_close;
        closed_calls = 0;
        system_window_alive_at_close = false;
        HWND hwnd = handle(w);
        if (how == 0)
            os_destroy_window(w);
        else if (how == 1)
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
        else {
            // Posting only queues the message, so nothing closes until the pump dispatches it.
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
            drain();
        }
        EXPECT_EQ(closed_calls, 1) << how;
        EXPECT_TRUE(system_window_alive_at_close) << how;
        EXPECT_FALSE(w->flags & WINDOW_OPEN);
        EXPECT_FALSE(IsWindow(hwnd));
        // The record is still read after the window is destroyed, so closing must not free it or
        // clear its handle.
        EXPECT_EQ(handle(w), hwnd) << "the record keeps its values";
        // A closed window ignores the operations and the pump.
        os_destroy_window(w);
        EXPECT_EQ(os_pump_window_messages(w), 0);
        EXPECT_EQ(closed_calls, 1);
    }
}

TEST(WindowPump, ReturnsZeroWhenNothingIsPendingAndCountsQueuedMessages)
{
    Window *w = os_create_window(100, 100, text("Pump"), WINDOW_BORDERLESS);
    ASSERT_NE(w, nullptr);
    // Creation may leave messages queued, and the exact counts below need an empty queue.
    drain();
    EXPECT_EQ(os_pump_messages(), 0);
    EXPECT_EQ(os_pump_window_messages(w), 0);
    EXPECT_EQ(os_pump_window_messages(nullptr), 0);
    PostMessageW(handle(w), WM_USER + 1, 0, 0);
    PostMessageW(handle(w), WM_USER + 2, 0, 0);
    EXPECT_EQ(os_pump_window_messages(w), 2);
    PostMessageW(handle(w), WM_USER + 3, 0, 0);
    // This message belongs to the thread and to no window. The total of 2 shows that the general
    // pump takes both kinds.
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 4, 0, 0);
    EXPECT_EQ(os_pump_messages(), 2);
    os_destroy_window(w);
}

// An idle loop waits for its next message instead of sleeping blind: a
// message posted to its thread ends the wait, and so does an interrupt
// from another thread (a worker with something for the loop).
static std::atomic<uint32_t> waiter_id{0};
// Counts the waits the thread has finished: 0, then 1 after the posted message, then 2 after the
// interrupt.
static std::atomic<int> waits_ended{0};
static std::atomic<bool> message_was_there{false};

static uint32_t wait_for_messages_twice(void *)
{
    MSG message;
    // A thread has no message queue until it first calls such a function, and posting to it fails
    // before then. The id is stored after this, so a nonzero waiter_id tells the test that posting
    // will work.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue
    waiter_id = os_current_thread_id();
    os_wait_for_messages(60000);
    // Removing the message keeps it from ending the second wait, which must end by the interrupt
    // alone. The result is stored before waits_ended becomes 1, so the test reads it only once it
    // is set.
    message_was_there = PeekMessageW(&message, nullptr, WM_APP, WM_APP, PM_REMOVE) != 0;
    waits_ended = 1;
    os_wait_for_messages(60000);
    waits_ended = 2;
    return 0;
}

// Gives up after 20000 rounds, about 20 seconds if each sleep lasts 1 ms, so a wait that never
// ends fails the test instead of hanging it.
static bool waits_end(int count)
{
    for (int waited = 0; waits_ended < count && waited < 20000; waited++)
        Sleep(1);
    return waits_ended >= count;
}

TEST(WindowPump, AWaitForMessagesEndsWithAMessageOrAnInterrupt)
{
    static Thread *waiter = os_create_thread(wait_for_messages_twice, 0); // records are never freed
    ASSERT_NE(waiter, nullptr);
    for (int waited = 0; !waiter_id && waited < 20000; waited++)
        Sleep(1);
    ASSERT_NE(waiter_id, 0u);
    ASSERT_TRUE(PostThreadMessageW(waiter_id, WM_APP, 0, 0));
    ASSERT_TRUE(waits_end(1)) << "a posted message did not end the wait";
    EXPECT_TRUE(message_was_there) << "the wait took the message it woke for";
    // The thread sets waits_ended to 1 before it enters the second wait, so the interrupt can come
    // first and must still end that wait.
    os_interrupt_sleep(waiter_id);
    EXPECT_TRUE(waits_end(2)) << "an interrupt did not end the wait";
}

TEST(WindowPresent, CopiesTheBackBufferToTheClientArea)
{
    Window *w = os_create_window(64, 48, text("Present"), WINDOW_BORDERLESS | WINDOW_TOPMOST);
    ASSERT_NE(w, nullptr);
    drain();
    // Without a back buffer, or once closed, presentation does nothing.
    os_present_window(w);
    os_present_window(nullptr);

    w->image = image_alloc(64, 48);
    ASSERT_NE(w->image.data, nullptr);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            w->image.data[y * 64 + x] = (y < 24) ? 0xFF123456 : 0x00ABCDEF; // alpha is ignored
    os_present_window(w);
    // GDI may batch drawing calls, so they are flushed before the pixels are read back.
    GdiFlush();
    HDC dc = win32_window(w)->hdc;
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0x12, 0x34, 0x56));
    // Row 23 is the last of the upper colour and row 24 the first of the lower, so a picture
    // shifted by one row or turned upside down fails.
    EXPECT_EQ(GetPixel(dc, 63, 23), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(GetPixel(dc, 0, 24), RGB(0xAB, 0xCD, 0xEF)) << "first row in memory is the top row";
    EXPECT_EQ(GetPixel(dc, 63, 47), RGB(0xAB, 0xCD, 0xEF));

    os_destroy_window(w);
    os_present_window(w); // closed: nothing happens
}

// Drops the alpha byte and reorders the rest, since a COLORREF keeps red in its lowest byte:
// 0xFF204060 becomes 0x00604020.
static COLORREF shown(uint32_t pixel)
{
    return RGB(pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF);
}

// The viewer's window: its resize handler keeps the back buffer at the
// client size, and the window shows it.
class ViewerBackBuffer : public ::testing::Test {
protected:
    Window *w = nullptr;

    void open(int32_t width, int32_t height)
    {
        w = os_create_window(width, height, text("Back buffer"), WINDOW_BORDERLESS | WINDOW_TOPMOST);
        ASSERT_NE(w, nullptr);
        // Messages left from creation are handled before the viewer's handler is attached, so the
        // handler starts with a matching buffer.
        drain();
        main_window = w;
        w->on_event = viewer_on_window_event;
        w->image = image_alloc(width, height);
    }
    void TearDown() override
    {
        if (!w)
            return;
        // The window goes first, while its handler, image and main_window are all still in place
        // for the close callback. The image is freed through the record, because a resize may have
        // replaced the buffer that open allocated.
        os_destroy_window(w);
        drain();
        image_free(w->image.data);
        w->image = Image{};
        main_window = nullptr;
    }
};

TEST_F(ViewerBackBuffer, AChangeOfHeightAloneBringsTheNewRowsToTheScreen)
{
    const uint32_t BODY = 0xFF204060, LAST_ROWS = 0xFFC0A080;
    open(120, 200);
    // From 200 rows the window first grows to 260 and then shrinks to 150, with the width kept at
    // 120.
    for (int32_t height : {260, 150}) {
        os_set_client_rect(w, w->client_rect.x, w->client_rect.y, 120, height);
        // There is no pump in between, so the resize must have reached the record and the back
        // buffer before os_set_client_rect returns.
        ASSERT_EQ(w->client_rect.height, height);
        const Image &buffer = w->image;
        ASSERT_EQ(buffer.width, 120) << height;
        ASSERT_EQ(buffer.height, height) << "the back buffer takes the new height";
        // At height 260, rows 0 to 256 get BODY and rows 257 to 259 get LAST_ROWS. The rows read
        // back are 0, 256, 257 and 259, on both sides of that edge.
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < 120; x++)
                buffer.data[y * 120 + x] = y < height - 3 ? BODY : LAST_ROWS;
        os_present_window(w);
        GdiFlush();
        HDC dc = win32_window(w)->hdc;
        // One buffer row per client row: the last three land at the bottom, unstretched.
        for (int32_t y : {0, height - 4, height - 3, height - 1})
            EXPECT_EQ(GetPixel(dc, 60, y), shown(y < height - 3 ? BODY : LAST_ROWS)) << height << ", row " << y;
    }
}
