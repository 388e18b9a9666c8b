// A real window for event tests, with every callback recording what it gets.
#pragma once

#include "platform/win32_internal.h"

#include <gtest/gtest.h>
#include <string.h>
#include <vector>

struct Recorded {
    uint16_t code;
    uint8_t kind;
    double value;
    float x, y;
    uint64_t key_data;
};

struct RecordedWindowEvent {
    uint8_t code;
    WindowEvent event;
    std::vector<char> files; // the drop list, copied while it was alive
};

extern std::vector<Recorded> recorded_inputs, recorded_keys;
extern std::vector<uint32_t> recorded_chars;
extern std::vector<RecordedWindowEvent> recorded_window_events;

class EventWindow : public ::testing::Test {
protected:
    Window *window = nullptr;

    // Borderless and topmost unless a test asks for other flags.
    void open(uint16_t flags = WINDOW_BORDERLESS | WINDOW_TOPMOST, int32_t width = 300, int32_t height = 200);
    void TearDown() override;
    HWND hwnd() const { return win32_window(window)->hwnd; }
    uint8_t raw_input() const { return win32_window(window)->raw_input; }
    // Pumps until the queue stays empty for a moment; injected input takes
    // a little while to arrive from the server.
    int32_t settle(int32_t quiet_ms = 60);
    void focus_and_point_inside(int32_t x, int32_t y);
    std::vector<Recorded> inputs_of(uint16_t code) const;
};

void send_key(WORD key, bool up);
void send_mouse(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0);
void move_pointer_to(int32_t x, int32_t y);
