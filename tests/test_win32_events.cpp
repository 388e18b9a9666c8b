// The window procedure on real windows: messages posted and sent as the
// system would, and input injected through SendInput.
#include "stdout_capture.h"
#include "win32_test_window.h"

#include <shellapi.h>
#include <shlobj.h>
#include <string>

// Drives a real window through its window procedure and checks what the program's callbacks
// record: keys, characters, mouse input, dropped files, placement changes and the monitor table.
// Input reaches the window in three ways: SendMessageW calls the procedure at once, PostMessageW
// goes through the queue, and the send_key and send_mouse helpers inject at the system level. The
// last two need settle() before a test reads the recorded lists, while sent messages and the os_
// placement calls are checked straight away. The fixture names are aliases of one EventWindow, so
// they group the tests without changing the setup. The monitor test also swaps program-wide
// globals and puts them back at its end.
static LPARAM key_data(WORD key, bool was_down, bool up)
{
    // Bits 16 to 23 of a key message's data hold the scan code, so a scan code of 0x1E becomes
    // 0x1E0000.
    LPARAM scan = (LPARAM)MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16;
    // Bit 0 is a repeat count of one, bit 30 says the key was already down, and bit 31 marks a
    // release. With scan code 0x1E a repeat is 0x401E0001 and a release 0xC01E0001. The cast
    // before the shift by 31 keeps the value positive in a 64-bit LPARAM; a plain int would extend
    // its sign into the upper half and spoil the comparison of key data.
    return 1 | scan | (was_down ? (1 << 30) : 0) | (up ? ((LPARAM)1 << 31) : 0);
}

using Keys = EventWindow;

// The first two messages are both WM_KEYDOWN for the same key and differ only in bit 30, so that
// bit alone must separate a press from a repeat.
TEST_F(Keys, PostedKeyMessagesArriveWithTheirKindAndKeyData)
{
    open();
    PostMessageW(hwnd(), WM_KEYDOWN, 'A', key_data('A', false, false));
    PostMessageW(hwnd(), WM_KEYDOWN, 'A', key_data('A', true, false));
    PostMessageW(hwnd(), WM_KEYUP, 'A', key_data('A', true, true));
    settle();
    // This has to be an ASSERT, because the loop below indexes three entries and would read past
    // the end of a shorter list.
    ASSERT_EQ(recorded_keys.size(), 3u);
    struct Expected { uint8_t kind; double value; LPARAM data; };
    const Expected expected[] = {
        {EVENT_PRESS, 1.0, key_data('A', false, false)},
        {EVENT_REPEAT, 1.0, key_data('A', true, false)},
        {EVENT_RELEASE, 0.0, key_data('A', true, true)},
    };
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(recorded_keys[i].code, 'A');
        EXPECT_EQ(recorded_keys[i].kind, expected[i].kind) << i;
        EXPECT_EQ(recorded_keys[i].value, expected[i].value) << i;
        EXPECT_EQ(recorded_keys[i].key_data, (uint64_t)expected[i].data) << "passed on unchanged";
        EXPECT_EQ(recorded_keys[i].x, 0);
    }
}

// No message data is made up here: the system itself sets bit 30 on the second and third key-down
// because no key-up came between them. This checks the same rule as the posted messages, but on
// the path a keyboard takes.
TEST_F(Keys, AHeldKeyPressesOnceRepeatsThenReleases)
{
    open();
    focus_and_point_inside(10, 10);
    send_key('K', false);
    send_key('K', false); // the keyboard's auto-repeat
    send_key('K', false);
    send_key('K', true);
    settle();
    // Only the entries for K are compared, so a different key in the record cannot upset the
    // expected order.
    std::vector<uint8_t> kinds;
    for (const Recorded &r : recorded_keys)
        if (r.code == 'K')
            kinds.push_back(r.kind);
    EXPECT_EQ(kinds, (std::vector<uint8_t>{EVENT_PRESS, EVENT_REPEAT, EVENT_REPEAT, EVENT_RELEASE}));
}

TEST_F(Keys, AltAloneIsAKeyAndNeverOpensTheSystemMenu)
{
    open();
    // SendMessageW returns the procedure's own result, so the test can see the zero, and the key
    // is recorded by the time the call returns. Bit 29 is the context bit that says Alt is held.
    EXPECT_EQ(SendMessageW(hwnd(), WM_SYSKEYDOWN, VK_MENU, key_data(VK_MENU, false, false) | (1 << 29)), 0);
    EXPECT_EQ(SendMessageW(hwnd(), WM_SYSKEYUP, VK_MENU, key_data(VK_MENU, true, true)), 0);
    ASSERT_EQ(recorded_keys.size(), 2u);
    EXPECT_EQ(recorded_keys[0].code, 18);
    EXPECT_EQ(recorded_keys[0].kind, EVENT_PRESS);
    EXPECT_EQ(recorded_keys[1].code, 18);
    EXPECT_EQ(recorded_keys[1].kind, EVENT_RELEASE);

    // The same from the keyboard: afterwards the window is not in menu mode.
    recorded_keys.clear();
    // Menu mode begins in the system's default handling of a lone Alt press and release, so this
    // half injects real key strokes and then asks the thread whether a menu is active.
    focus_and_point_inside(10, 10);
    send_key(VK_MENU, false);
    send_key(VK_MENU, true);
    settle();
    GUITHREADINFO info = {};
    // GetGUIThreadInfo fails unless the structure's size is filled in first.
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetGUIThreadInfo(GetCurrentThreadId(), &info));
    EXPECT_FALSE(info.flags & GUI_INMENUMODE);
    // Injected input is checked by presence rather than by count or position: one press and one
    // release of code 18 (VK_MENU) anywhere in the list are enough.
    bool alt_down = false, alt_up = false;
    for (const Recorded &r : recorded_keys) {
        alt_down |= r.code == 18 && r.kind == EVENT_PRESS;
        alt_up |= r.code == 18 && r.kind == EVENT_RELEASE;
    }
    EXPECT_TRUE(alt_down);
    EXPECT_TRUE(alt_up);
}

TEST_F(Keys, OtherSystemKeysPrintANoteAndGoOnToTheSystem)
{
    open();
    StdoutCapture capture;
    // F10 arrives as a system key even without Alt, hence no bit 29 here. Its virtual key code is
    // 121, the number printed in both notes.
    SendMessageW(hwnd(), WM_SYSKEYDOWN, VK_F10, key_data(VK_F10, false, false));
    SendMessageW(hwnd(), WM_SYSKEYUP, VK_F10, key_data(VK_F10, true, true));
    EXPECT_EQ(capture.finish(), "* NOTE * SYS KEY DN 121\n* NOTE * SYS KEY UP 121\n");
    EXPECT_TRUE(recorded_keys.empty()) << "F10 is not reported as a key";

    // Arrows with Alt are reported and still handled by the system; a Control
    // release while Alt is held is consumed.
    SendMessageW(hwnd(), WM_SYSKEYDOWN, VK_LEFT, key_data(VK_LEFT, false, false) | (1 << 29));
    SendMessageW(hwnd(), WM_SYSKEYUP, VK_LEFT, key_data(VK_LEFT, true, true) | (1 << 29));
    EXPECT_EQ(SendMessageW(hwnd(), WM_SYSKEYUP, VK_CONTROL, key_data(VK_CONTROL, true, true) | (1 << 29)), 0);
    // The count starts from nothing because F10 left the list empty: Left pressed, Left released
    // and Control released make three, with codes 37, 37 and 17.
    ASSERT_EQ(recorded_keys.size(), 3u);
    EXPECT_EQ(recorded_keys[0].code, 37);
    EXPECT_EQ(recorded_keys[0].kind, EVENT_PRESS);
    EXPECT_EQ(recorded_keys[1].kind, EVENT_RELEASE);
    EXPECT_EQ(recorded_keys[2].code, 17);
    EXPECT_EQ(recorded_keys[2].kind, EVENT_RELEASE);
}

TEST_F(Keys, AltF4PrintsItsNoteAndClosesTheWindow)
{
    open();
    StdoutCapture capture;
    // The close comes from the system's default handling of Alt+F4, so this passes only if the
    // procedure hands the key on after printing its note. Bit 29 is what marks Alt as held.
    SendMessageW(hwnd(), WM_SYSKEYDOWN, VK_F4, key_data(VK_F4, false, false) | (1 << 29));
    settle();
    // The note is searched for rather than compared whole, so further output while the window
    // closes does not matter. 115 is the code of F4.
    EXPECT_NE(capture.finish().find("* NOTE * SYS KEY DN 115\n"), std::string::npos);
    EXPECT_FALSE(window->flags & WINDOW_OPEN);
    // Each comparison adds 0 or 1, so the sum is the number of closed events, and a window that
    // reported its closing twice would fail.
    int closed = 0;
    for (const RecordedWindowEvent &e : recorded_window_events)
        closed += e.code == EVENT_WINDOW_CLOSED;
    EXPECT_EQ(closed, 1);
}

TEST_F(Keys, CharactersSkipBackspaceAndTurnEnterIntoLineFeed)
{
    open();
    // Of the three characters posted directly, 8 is backspace and must vanish, while 0xE9 must
    // come through as one code point. The Enter key below becomes character 13 in translation and
    // must be recorded as 10.
    PostMessageW(hwnd(), WM_CHAR, 'a', 1);
    PostMessageW(hwnd(), WM_CHAR, 8, 1);
    PostMessageW(hwnd(), WM_CHAR, 0x00E9, 1);
    // Enter typed as a key: translation makes the character.
    PostMessageW(hwnd(), WM_KEYDOWN, VK_RETURN, key_data(VK_RETURN, false, false));
    settle();
    EXPECT_EQ(recorded_chars, (std::vector<uint32_t>{'a', 0xE9, 10}));
}

using Pointer = EventWindow;

TEST_F(Pointer, WheelNotchesAreOneEachWayAndRawWheelCountsUnits)
{
    open();
    focus_and_point_inside(150, 100);
    send_mouse(MOUSEEVENTF_WHEEL, 0, 0, WHEEL_DELTA);
    // The wheel amount travels in an unsigned field, so a notch towards the user is -120 wrapped
    // to 0xFFFFFF88 and has to be read back as signed.
    send_mouse(MOUSEEVENTF_WHEEL, 0, 0, (DWORD)-WHEEL_DELTA);
    settle();
    std::vector<Recorded> wheel = inputs_of(INPUT_MOUSE_WHEEL);
    ASSERT_EQ(wheel.size(), 2u);
    EXPECT_EQ(wheel[0].kind, EVENT_MOVE);
    EXPECT_EQ(wheel[0].y, 1.0f);
    EXPECT_EQ(wheel[0].x, 0.0f);
    EXPECT_EQ(wheel[1].y, -1.0f);

    // The plain wheel reports notches, 120 / 120 = 1, whereas the raw wheel passes on the device's
    // units, 120 and -120, for the same turn.
    os_enable_raw_mouse(window);
    EXPECT_EQ(raw_input(), RAW_MOUSE_WANTED | RAW_MOUSE_ACTIVE | RAW_MOUSE_REGISTERED);
    // Without this the two plain wheel events from the first half would still be listed, and the
    // later count of plain events would be 4 instead of 2.
    recorded_inputs.clear();
    send_mouse(MOUSEEVENTF_WHEEL, 0, 0, WHEEL_DELTA);
    send_mouse(MOUSEEVENTF_WHEEL, 0, 0, (DWORD)-WHEEL_DELTA);
    settle();
    std::vector<Recorded> raw = inputs_of(INPUT_RAW_WHEEL);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].y, 120.0f);
    EXPECT_EQ(raw[1].y, -120.0f);
    EXPECT_EQ(inputs_of(INPUT_MOUSE_WHEEL).size(), 2u) << "the plain wheel still reports too";
    os_disable_raw_mouse(window);
    EXPECT_EQ(raw_input(), 0);
}

TEST_F(Pointer, RawMouseIsOnOnlyWhileTheApplicationIsActive)
{
    open();
    os_enable_raw_mouse(window);
    // Deactivation drops the active and registered bits but keeps the wanted bit. That bit is how
    // the next activation knows to switch raw input on again without another call to
    // os_enable_raw_mouse. Only the explicit disable clears it.
    SendMessageW(hwnd(), WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_EQ(raw_input(), RAW_MOUSE_WANTED);
    EXPECT_FALSE(window->flags & WINDOW_FOCUSED);
    SendMessageW(hwnd(), WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_EQ(raw_input(), RAW_MOUSE_WANTED | RAW_MOUSE_ACTIVE | RAW_MOUSE_REGISTERED);
    EXPECT_TRUE(window->flags & WINDOW_FOCUSED);
    os_disable_raw_mouse(window);
    EXPECT_EQ(raw_input(), 0);

    // The list must be exactly one loss followed by one gain, so switching raw mouse on or off may
    // not report a focus change of its own.
    std::vector<uint8_t> focus;
    for (const RecordedWindowEvent &e : recorded_window_events)
        if (e.code == EVENT_WINDOW_FOCUS)
            focus.push_back(e.event.focus.active);
    EXPECT_EQ(focus, (std::vector<uint8_t>{0, 1}));
}

TEST_F(Pointer, RawMotionAccumulatesAndButtonsFollowInOrder)
{
    open();
    focus_and_point_inside(150, 100);
    os_enable_raw_mouse(window);
    send_mouse(MOUSEEVENTF_MOVE, 5, 3);
    send_mouse(MOUSEEVENTF_MOVE, 2, -1);
    send_mouse(MOUSEEVENTF_RIGHTDOWN);
    send_mouse(MOUSEEVENTF_RIGHTUP);
    settle();
    std::vector<Recorded> moves = inputs_of(INPUT_RAW_MOVE), right = inputs_of(INPUT_RAW_RIGHT);
    ASSERT_GE(moves.size(), 2u);
    // Only the difference between the last two positions is checked, which holds whatever the sum
    // started from. Starting at (0, 0), the moves give (5, 3) and then (7, 2), a step of (2, -1).
    // At least two moves must exist for this indexing, hence the ASSERT above.
    const Recorded &last = moves.back(), &before = moves[moves.size() - 2];
    EXPECT_EQ(last.x - before.x, 2.0f) << "positions are a running sum";
    EXPECT_EQ(last.y - before.y, -1.0f);
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(right[0].kind, EVENT_PRESS);
    EXPECT_EQ(right[0].value, 1.0);
    EXPECT_EQ(right[1].kind, EVENT_RELEASE);
    EXPECT_EQ(right[1].x, last.x) << "buttons carry the accumulated position";
    os_disable_raw_mouse(window);
}

// A drag with any button keeps reporting motion after leaving the window,
// and its release there: the window holds the capture while the button is
// down. A zoom drag goes down, far below a small window.
TEST_F(Pointer, ADragWithAnyButtonFollowsThePointerOutside)
{
    struct Case { DWORD down, up; uint16_t code; };
    const Case cases[] = {
        {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, INPUT_MOUSE_LEFT},
        {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, INPUT_MOUSE_MIDDLE},
        {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, INPUT_MOUSE_RIGHT},
    };
    open();
    for (const Case &c : cases) {
        focus_and_point_inside(150, 100);
        send_mouse(c.down);
        settle();
        // GetCapture only reports a window belonging to the calling thread, which works here
        // because the test runs on the thread that owns the window.
        EXPECT_EQ(GetCapture(), hwnd()) << c.code << ": captured by the press";
        // Screen y grows downwards, so bottom + 400 lies well below the client area. The pointer
        // gets there in two steps, the first of them already outside.
        int32_t bottom = window->client_rect.y + window->client_rect.height;
        int32_t outside_x = window->client_rect.x + 150, outside_y = bottom + 400;
        move_pointer_to(outside_x, outside_y - 200);
        move_pointer_to(outside_x, outside_y);
        settle();
        EXPECT_EQ(GetCapture(), hwnd()) << c.code << ": still held outside";
        send_mouse(c.up);
        settle();
        // The lowest point on the screen is the largest y. It must equal the final position
        // exactly, so losing the last move outside fails even if the earlier one arrived.
        float lowest = 0;
        for (const Recorded &r : inputs_of(INPUT_MOUSE_MOVE))
            lowest = r.y > lowest ? r.y : lowest;
        EXPECT_EQ(lowest, (float)outside_y) << c.code << ": the motion outside arrives";
        std::vector<Recorded> button = inputs_of(c.code);
        // Each case uses a different button code, so a case finds just its own press and release
        // here.
        ASSERT_EQ(button.size(), 2u) << c.code;
        EXPECT_EQ(button[0].kind, EVENT_PRESS);
        EXPECT_EQ(button[0].x, window->client_rect.x + 150.0f) << "the pointer position, screen pixels";
        EXPECT_EQ(button[1].kind, EVENT_RELEASE);
        EXPECT_EQ(button[1].y, (float)outside_y) << c.code << ": released where the pointer is, outside";
        EXPECT_EQ(GetCapture(), nullptr) << c.code << ": released with the button";
    }
}

// Letting go of one button while another is held keeps the capture for the
// drag that goes on.
TEST_F(Pointer, TheCaptureLastsUntilTheLastButtonIsReleased)
{
    // The first button starts the drag and is the last to be let go; the second is pressed and
    // released in between.
    struct Case { const char *what; DWORD first_down, first_up, second_down, second_up; };
    const Case cases[] = {
        {"a click during a right drag", MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_LEFTDOWN,
         MOUSEEVENTF_LEFTUP},
        {"a middle click during a left drag", MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_MIDDLEDOWN,
         MOUSEEVENTF_MIDDLEUP},
    };
    open();
    for (const Case &c : cases) {
        focus_and_point_inside(150, 100);
        send_mouse(c.first_down);
        send_mouse(c.second_down);
        send_mouse(c.second_up);
        settle();
        // The second button is already up here. A procedure that released the capture on any
        // button-up would fail at this point, and the motion below would be lost.
        EXPECT_EQ(GetCapture(), hwnd()) << c.what;
        int32_t outside_y = window->client_rect.y + window->client_rect.height + 300;
        move_pointer_to(window->client_rect.x + 150, outside_y);
        settle();
        std::vector<Recorded> moves = inputs_of(INPUT_MOUSE_MOVE);
        // The emptiness test comes first because back() on an empty vector is undefined.
        EXPECT_TRUE(!moves.empty() && moves.back().y == (float)outside_y) << c.what << ": the motion outside arrives";
        send_mouse(c.first_up);
        settle();
        EXPECT_EQ(GetCapture(), nullptr) << c.what;
    }
}

using Drops = EventWindow;

// A drop handle as the shell makes one: a DROPFILES header and wide paths.
static HGLOBAL make_drop(const std::vector<std::wstring> &paths, POINT at)
{
    // Counts wide characters including a terminator for each path: two paths of 10 characters give
    // 1 + 11 + 11 = 23.
    size_t chars = 1; // the list ends with an empty path
    for (const std::wstring &p : paths)
        chars += p.size() + 1;
    // GHND asks for movable memory filled with zeros. The handle must therefore be locked to get a
    // pointer, and the closing empty path is already there: the loop below writes only 22 of the
    // 23 characters in the example.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    DROPFILES *drop = (DROPFILES *)GlobalLock(memory);
    // The offset in bytes from the start of the header to the path list, which begins directly
    // behind it.
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = at;
    // False means the drop point is in client coordinates, so the event can be compared with the
    // same numbers.
    drop->fNC = FALSE;
    drop->fWide = TRUE;
    wchar_t *out = (wchar_t *)(drop + 1);
    for (const std::wstring &p : paths) {
        memcpy(out, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
        out += p.size() + 1;
    }
    GlobalUnlock(memory);
    // The caller receives a handle it does not free: whoever handles WM_DROPFILES finishes the
    // drop and releases the memory.
    return memory;
}

TEST_F(Drops, TwoFilesArriveAsOneZeroSeparatedList)
{
    open();
    HGLOBAL drop = make_drop({L"C:\\a\\x.png", L"C:\\b\\y.jpg"}, POINT{40, 30});
    PostMessageW(hwnd(), WM_DROPFILES, (WPARAM)drop, 0);
    settle();
    ASSERT_EQ(recorded_window_events.size(), 1u);
    const RecordedWindowEvent &e = recorded_window_events[0];
    EXPECT_EQ(e.code, EVENT_FILES_DROPPED);
    EXPECT_EQ(e.event.dropped.count, 2);
    EXPECT_EQ(e.event.dropped.x, 40);
    EXPECT_EQ(e.event.dropped.y, 30);
    // The length counts each path with its own zero, 11 + 11 = 22, but not the extra zero that
    // ends the list. The stored bytes are therefore 23.
    EXPECT_EQ(e.event.dropped.files.length, 22);
    std::string list(e.files.begin(), e.files.end());
    // The explicit size is needed because the literal contains zeros, and a std::string built
    // without it would stop after the first path. Backslashes arrive as forward slashes.
    EXPECT_EQ(list, std::string("C:/a/x.png\0C:/b/y.jpg\0\0", 23)) << "and one more zero byte after the last";
    // The procedure finished the drop, so its memory went back to the system.
    EXPECT_EQ(GlobalSize(drop), 0u);
}

TEST_F(Drops, PathsOutsideAsciiArriveAsUtf8)
{
    open();
    PostMessageW(hwnd(), WM_DROPFILES, (WPARAM)make_drop({L"C:\\caf\u00e9\\\u4e2d.png"}, POINT{1, 2}), 0);
    settle();
    ASSERT_EQ(recorded_window_events.size(), 1u);
    std::string first(recorded_window_events[0].files.begin(), recorded_window_events[0].files.end());
    // In UTF-8 the accented letter takes 2 bytes and the Chinese character 3, so the path is 16
    // bytes, 17 with its zero and 18 with the zero that ends the list. Lengths are in bytes, not
    // characters.
    EXPECT_EQ(first, std::string("C:/caf\xc3\xa9/\xe4\xb8\xad.png\0\0", 18));
    EXPECT_EQ(recorded_window_events[0].event.dropped.count, 1);
    EXPECT_EQ(recorded_window_events[0].event.dropped.files.length, 17);
}

using Placement = EventWindow;

TEST_F(Placement, MovingAFramedWindowReportsTheClientsChange)
{
    open(0);
    Rect before = window->client_rect;
    os_move_window(window, window->window_rect.x + 10, window->window_rect.y);
    ASSERT_FALSE(recorded_window_events.empty());
    // Other window events may be recorded beside the move, so the list is searched and the last
    // matching entry kept. The pointer leads into the vector and is good only while nothing more
    // is recorded.
    const RecordedWindowEvent *moved = nullptr;
    for (const RecordedWindowEvent &e : recorded_window_events)
        if (e.code == EVENT_WINDOW_MOVED)
            moved = &e;
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->event.moved.dx, 10);
    EXPECT_EQ(moved->event.moved.dy, 0);
    EXPECT_EQ(window->client_rect.x, before.x + 10) << "the record follows before the call returns";
}

TEST_F(Placement, ClientRectIsWhatWasAskedFor)
{
    open(0);
    os_set_client_rect(window, 200, 150, 400, 300);
    EXPECT_EQ(window->client_rect.x, 200);
    EXPECT_EQ(window->client_rect.y, 150);
    EXPECT_EQ(window->client_rect.width, 400);
    EXPECT_EQ(window->client_rect.height, 300);
    // The event carries the change in size, not the new size: a client area of 300 by 200 growing
    // to 400 by 300 reports 100 and 100.
    bool resized = false;
    for (const RecordedWindowEvent &e : recorded_window_events)
        if (e.code == EVENT_WINDOW_RESIZED && e.event.resized.dw == 100 && e.event.resized.dh == 100)
            resized = true;
    EXPECT_TRUE(resized);

    // For a borderless window client and outer placement are the same thing.
    os_destroy_window(window);
    open();
    os_set_client_rect(window, 220, 160, 250, 140);
    Rect client = window->client_rect;
    // The same numbers are now given as the outer placement. With no frame between the two, the
    // client rectangle must stay as the previous call left it.
    os_set_window_rect(window, 220, 160, 250, 140);
    EXPECT_EQ(window->client_rect.x, client.x);
    EXPECT_EQ(window->client_rect.width, client.width);
    EXPECT_EQ(window->window_rect.x, 220);
    EXPECT_EQ(window->window_rect.height, 140);
}

TEST_F(Placement, MoveClientAndResizeKeepTheirArithmetic)
{
    open(0);
    os_move_client(window, 300, 250);
    EXPECT_EQ(window->client_rect.x, 300);
    EXPECT_EQ(window->client_rect.y, 250);

    os_destroy_window(window);
    open(WINDOW_BORDERLESS);
    os_set_window_rect(window, 100, 100, 300, 200);
    // Half the change in size is added to the position. From x = 100 and width 300 down to 200, x
    // becomes 100 + (200 - 300) / 2 = 50, and y follows the same way from height 200 to 100.
    os_resize_window(window, 200, 100);
    EXPECT_EQ(window->window_rect.width, 200);
    EXPECT_EQ(window->window_rect.height, 100);
    // Shrinking moves it left and up by half the change, growing right and down.
    EXPECT_EQ(window->window_rect.x, 50);
    EXPECT_EQ(window->window_rect.y, 50);
    // Growing from 200 by 100 to 260 by 160 adds 60 / 2 = 30 to each coordinate, which gives 80
    // and 80.
    os_resize_client(window, 260, 160);
    EXPECT_EQ(window->client_rect.width, 260);
    EXPECT_EQ(window->client_rect.height, 160);
    EXPECT_EQ(window->window_rect.x, 80);
    EXPECT_EQ(window->window_rect.y, 80);
}

TEST_F(Placement, SwitchingTheBorderKeepsTheClientAreaInPlace)
{
    open(WINDOW_BORDERLESS);
    os_set_window_rect(window, 400, 300, 300, 200);
    Rect client = window->client_rect;
    // The frame is added around the client area instead of being cut out of it, so the client
    // rectangle stays equal while the outer one grows.
    os_set_window_border(window, 1);
    EXPECT_FALSE(window->flags & WINDOW_BORDERLESS);
    EXPECT_TRUE(GetWindowLongW(hwnd(), GWL_STYLE) & WS_CAPTION);
    EXPECT_EQ(window->client_rect.x, client.x);
    EXPECT_EQ(window->client_rect.y, client.y);
    EXPECT_EQ(window->client_rect.width, client.width);
    EXPECT_EQ(window->client_rect.height, client.height);
    EXPECT_GT(window->window_rect.width, client.width);

    os_set_window_border(window, 1); // already framed: nothing changes
    // Taking the frame off again must bring the outer rectangle back to exactly the old client
    // rectangle; an error in either direction would show up as drift.
    os_set_window_border(window, 0);
    EXPECT_TRUE(window->flags & WINDOW_BORDERLESS);
    EXPECT_EQ(window->window_rect.x, client.x);
    EXPECT_EQ(window->window_rect.y, client.y);
    EXPECT_EQ(window->window_rect.width, client.width);
    EXPECT_EQ(window->client_rect.height, client.height);
}

// A hook procedure gets no argument of the caller's choosing, so the count has to live outside the
// test.
static int position_changes;
static LRESULT CALLBACK count_position_changes(int code, WPARAM wparam, LPARAM lparam)
{
    const CWPSTRUCT *message = (const CWPSTRUCT *)lparam;
    // Messages with a negative code must be passed along untouched. The system sends
    // WM_WINDOWPOSCHANGING when a window's place or z-order is about to change, so the count shows
    // whether the program really asked for a change.
    if (code >= 0 && message->message == WM_WINDOWPOSCHANGING)
        position_changes++;
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(Placement, TopmostChangesOnlyWhenItsStateChanges)
{
    open(WINDOW_BORDERLESS | WINDOW_TOPMOST);
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, count_position_changes, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    // Reset after the window is open, so that nothing from its creation is counted.
    position_changes = 0;
    os_set_window_topmost(window, 1);
    EXPECT_EQ(position_changes, 0) << "already topmost";
    os_set_window_topmost(window, 0);
    // The number is remembered rather than fixed, because only a rise above zero matters here; the
    // repeated call below must then add nothing to it.
    int after_one = position_changes;
    EXPECT_GT(after_one, 0);
    EXPECT_FALSE(GetWindowLongW(hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    os_set_window_topmost(window, 0);
    EXPECT_EQ(position_changes, after_one);
    EXPECT_FALSE(window->flags & WINDOW_TOPMOST);
    os_set_window_topmost(window, 1);
    EXPECT_TRUE(GetWindowLongW(hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    UnhookWindowsHookEx(hook);
}

TEST_F(Placement, ShowHideFocusAndMinimise)
{
    open(WINDOW_BORDERLESS | WINDOW_HIDDEN);
    EXPECT_FALSE(IsWindowVisible(hwnd()));
    os_show_window(window);
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    // Cleared by hand so that the check after os_focus_window proves the flag was set again, not
    // left over from showing the window.
    window->flags &= (uint16_t)~WINDOW_FOCUSED;
    os_focus_window(window);
    EXPECT_TRUE(window->flags & WINDOW_FOCUSED);
    EXPECT_EQ(GetFocus(), hwnd());
    os_minimize_window(window);
    EXPECT_TRUE(IsIconic(hwnd()));
    EXPECT_TRUE(window->flags & WINDOW_OPEN) << "minimising does not close";
    os_hide_window(window);
    EXPECT_FALSE(IsWindowVisible(hwnd()));
    StdoutCapture capture;
    os_toggle_window_fullscreen(window);
    EXPECT_EQ(capture.finish(), "* TODO * os_toggle_window_fullscreen\n");
}

TEST(WindowOperations, NullAndClosedWindowsAreIgnored)
{
    String title = {4, (char *)"Gone"};
    Window *closed = os_create_window(100, 100, title, WINDOW_BORDERLESS);
    ASSERT_NE(closed, nullptr);
    // Destroying the window leaves its record readable: the loop passes the closed pointer to
    // every operation, and the checks at the end read its fields.
    os_destroy_window(closed);
    // The cast gives both elements the type Window *, without which the list's type could not be
    // deduced.
    for (Window *w : {(Window *)nullptr, closed}) {
        os_focus_window(w);
        os_minimize_window(w);
        os_destroy_window(w);
        os_set_window_rect(w, 0, 0, 10, 10);
        os_set_client_rect(w, 0, 0, 10, 10);
        os_move_window(w, 5, 5);
        os_move_client(w, 5, 5);
        os_resize_window(w, 10, 10);
        os_resize_client(w, 10, 10);
        os_flash_window(w);
        os_set_window_border(w, 1);
        os_set_window_topmost(w, 1);
        os_show_window(w);
        os_hide_window(w);
        os_enable_raw_mouse(w);
        os_disable_raw_mouse(w);
        os_set_window_opacity(w, 50);
        os_set_window_click_through(w, 1);
    }
    // The loop asked for opacity 50, click-through and raw mouse, so these values show that a
    // closed window's record was not written to either.
    EXPECT_EQ(win32_window(closed)->opacity, 100);
    EXPECT_EQ(win32_window(closed)->click_through, 0);
    EXPECT_EQ(win32_window(closed)->raw_input, 0);
    EXPECT_FALSE(closed->flags & WINDOW_OPEN);
}

TEST(Cursor, ShapesComeFromTheTableAndTheCountReturnsToZero)
{
    os_set_cursor(CURSOR_ARROW);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    // The return value is the handle of the shape that was set before, as an integer.
    uintptr_t previous = os_set_cursor(CURSOR_SIZE_NWSE);
    EXPECT_EQ(previous, (uintptr_t)LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZENWSE));
    os_set_cursor(33); // beyond the table: nothing changes
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZENWSE));
    os_set_cursor(CURSOR_NONE);
    EXPECT_EQ(GetCursor(), nullptr) << "an empty slot removes the pointer shape";
    os_set_cursor(CURSOR_ARROW);

    // Hiding twice does not stack: one show brings the count straight back to 0, where a plain
    // counter would still be at -1.
    os_hide_cursor();
    os_hide_cursor();
    EXPECT_EQ(os_show_cursor(), 0);
    EXPECT_EQ(os_hide_cursor(), -1);
    EXPECT_EQ(os_show_cursor(), 0);
}

TEST_F(Pointer, PositionAndButtonsComeFromTheSystem)
{
    open(); // a process places the pointer once it has a window on the desktop
    SetCursorPos(123, 45);
    float x = 0, y = 0;
    os_get_pointer_position(&x, &y);
    EXPECT_EQ(x, 123.0f);
    EXPECT_EQ(y, 45.0f);
    EXPECT_EQ(os_mouse_button_down(INPUT_MOUSE_LEFT), 0);
    EXPECT_EQ(os_mouse_button_down(INPUT_MOUSE_RIGHT), 0);
    // A code that names no button cannot be looked up, and reading it as down means that a caller
    // which lets go of buttons reported as up leaves it alone.
    EXPECT_EQ(os_mouse_button_down(65), 1) << "any other code reads as down";
}

using Displays = EventWindow;

// A change of displays or of the work areas reads the monitor table again,
// as the system describes it now; other setting changes leave it alone.
TEST_F(Displays, TheMonitorTableIsReadAgainWhenDisplaysOrWorkAreasChange)
{
    open();
    int32_t fresh_count = 0;
    Monitor *fresh = nullptr;
    {
        // Their warnings (a display mode without a refresh rate) are not this test's.
        StdoutCapture quiet;
        // This direct reading is the reference that the table refreshed by the window procedure is
        // compared with.
        os_enumerate_monitors(&fresh_count, &fresh);
    }
    ASSERT_GE(fresh_count, 1);
    // main_monitor points into the monitors table, so the table, its count and this pointer belong
    // together and are saved and restored as a set.
    Monitor *const saved = monitors, *const saved_main = main_monitor;
    const int32_t saved_count = monitor_count;
    struct Case { UINT message; WPARAM wparam; bool read_again; };
    static const Case cases[] = {
        {WM_DISPLAYCHANGE, 32, true},
        {WM_SETTINGCHANGE, SPI_SETWORKAREA, true},
        {WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, false},
    };
    for (const Case &c : cases) {
        // A stale table of two, as the program's start-up would leave it.
        Monitor *stale = (Monitor *)os_alloc_zeroed(2 * sizeof(Monitor));
        ASSERT_NE(stale, nullptr);
        stale[0].bounds = stale[0].inner_bounds = Rect{0, 0, 640, 480};
        stale[1].bounds = stale[1].inner_bounds = Rect{640, 0, 640, 480};
        monitors = stale;
        monitor_count = 2;
        main_monitor = &stale[0];
        {
            StdoutCapture quiet;
            // For WM_SETTINGCHANGE the wparam names the setting that changed, which is how the
            // work area case is told apart from the wallpaper case.
            SendMessageW(hwnd(), c.message, c.wparam, 0);
        }
        if (c.read_again) {
            ASSERT_EQ(monitor_count, fresh_count) << c.message;
            EXPECT_EQ(main_monitor, &monitors[0]);
            for (int32_t i = 0; i < fresh_count; i++) {
                const Rect &b = monitors[i].bounds, &w = monitors[i].inner_bounds;
                const Rect &fb = fresh[i].bounds, &fw = fresh[i].inner_bounds;
                EXPECT_TRUE(b.x == fb.x && b.y == fb.y && b.width == fb.width && b.height == fb.height) << i;
                EXPECT_TRUE(w.x == fw.x && w.y == fw.y && w.width == fw.width && w.height == fw.height) << i;
            }
        } else {
            // The same pointer, not just equal contents, shows that the table was left alone. It
            // is then still the test's own allocation, so it is freed here and not in the other
            // branch.
            EXPECT_EQ(monitors, stale) << c.wparam;
            EXPECT_EQ(monitor_count, 2);
            os_free(stale);
        }
    }
    monitors = saved;
    monitor_count = saved_count;
    main_monitor = saved_main;
}
