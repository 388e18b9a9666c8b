// The rule of global hotkeys, the same on both builds: a set of keys
// belongs to one window at a time, whatever the id, and closing a window
// gives back every hotkey it held.
#include "platform/os_window.h"

#include <gtest/gtest.h>
#include <string.h>

static const uint8_t CTRL_ALT = HOTKEY_CONTROL | HOTKEY_ALT;

// The layer never frees a window's record; kept here, it stays reachable.
static Window *first, *second, *keys;

static Window *open_window(const char *name)
{
    String title = {(int64_t)strlen(name), (char *)name};
    Window *window = os_create_window(100, 80, title, WINDOW_BORDERLESS);
    EXPECT_NE(window, nullptr);
    return window;
}

static void close_window(Window *window)
{
    os_destroy_window(window);
    os_pump_messages();
}

TEST(Hotkeys, TheSameKeysBelongToOneWindowAtATime)
{
    first = open_window("First");
    second = open_window("Second");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(os_register_hotkey(first, 1, 'T', CTRL_ALT));
    EXPECT_FALSE(os_register_hotkey(second, 1, 'T', CTRL_ALT)) << "taken by the first window";
    EXPECT_FALSE(os_register_hotkey(second, 9, 'T', CTRL_ALT)) << "taken, whatever the id";
    EXPECT_TRUE(os_register_hotkey(second, 2, 'T', HOTKEY_CONTROL | HOTKEY_SHIFT)) << "other modifiers";
    EXPECT_TRUE(os_register_hotkey(second, 3, 'Y', CTRL_ALT)) << "another key";
    EXPECT_FALSE(os_register_hotkey(first, 4, 'T', 0x80 | CTRL_ALT)) << "unknown modifier bits are dropped";

    // An id registered again names its new keys only.
    EXPECT_TRUE(os_register_hotkey(first, 1, 'U', CTRL_ALT));
    EXPECT_TRUE(os_register_hotkey(second, 1, 'T', CTRL_ALT)) << "given up by the new registration";
    os_unregister_hotkey(second, 1);
    os_unregister_hotkey(second, 1); // not held any more: nothing happens
    EXPECT_TRUE(os_register_hotkey(first, 6, 'T', CTRL_ALT)) << "given up by unregistering";

    close_window(first);
    EXPECT_FALSE(os_register_hotkey(first, 7, 'V', CTRL_ALT)) << "a closed window holds none";
    EXPECT_FALSE(os_register_hotkey(nullptr, 7, 'V', CTRL_ALT));
    os_unregister_hotkey(nullptr, 7);
    os_unregister_hotkey(first, 7);
    EXPECT_TRUE(os_register_hotkey(second, 7, 'T', CTRL_ALT)) << "given back by closing";
    EXPECT_TRUE(os_register_hotkey(second, 8, 'U', CTRL_ALT)) << "given back by closing";
    close_window(second);
}

// Any virtual-key code is a hotkey's key, from 1 to 254; nothing outside.
TEST(Hotkeys, TheKeyIsAVirtualKeyCodeFrom1To254)
{
    keys = open_window("Keys");
    ASSERT_NE(keys, nullptr);
    struct Case { uint16_t key; bool taken; };
    const Case cases[] = {
        {1, true}, {'T', true}, {254, true}, {0, false}, {255, false}, {0x100, false}, {0xFFFF, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(os_register_hotkey(keys, 1, c.key, CTRL_ALT), c.taken) << "key " << c.key;
        os_unregister_hotkey(keys, 1);
    }
    close_window(keys);
}
