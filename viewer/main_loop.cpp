// main_init: the start-up log, the window, and the paced main loop that
// draws only when something visible can have changed.
#include "viewer/main_loop.h"
#include "viewer/main_loop_internal.h"

#include "input/input_table.h"
#include "platform/os_services.h"
#include "render/image.h"
#include "viewer/chrome_interaction.h"
#include "viewer/intake.h"
#include "viewer/intake_internal.h"
#include "viewer/overlay.h"
#include "viewer/picture_drawing.h"
#include "viewer/resample_worker.h"
#include "viewer/view_state.h"
#include "viewer/viewer_startup.h"

#include <stdio.h>

static const int32_t MAIN_CLIENT_WIDTH = 300;  // pixels
static const int32_t MAIN_CLIENT_HEIGHT = 200; // pixels

static void print_start_log(void)
{
    os_print("---------- %s ----------\n", exe_name.data ? exe_name.data : "");
    os_print("Path: (%s)\nCMD:  (%s)\n", exe_dir.data ? exe_dir.data : "",
             command_line.data ? command_line.data : "");
    os_print("Memory: %lli GB\n", (long long)(memory_bytes >> 30));
    os_print("CPU cores: %i\n", cpu_cores);
    for (int32_t i = 0; i < monitor_count; i++) {
        const Monitor &m = monitors[i];
        os_print("Monitor %i = %ihz, Size %ix%i, Pos %i %i, Primary: %i, Name (%s)\n", i, m.refresh_rate,
                 m.bounds.width, m.bounds.height, m.bounds.x, m.bounds.y, (m.flags & MONITOR_PRIMARY) ? 1 : 0,
                 m.name.data ? m.name.data : "");
    }
    os_print("---------- %s ----------\n", "Start");
}

static void assert_back_buffer(void)
{
    static const String PREFIX = {11, (char *)"* ASSERT * "};
    static const String EXPRESSION = {27, (char *)"(!main_window->image.data)\n"};
    os_set_console_red();
    os_write_stdout(PREFIX);
    os_set_console_grey();
    // Fixed text of the message, like the expression after it: the prefix
    // reads "[main_init:1160] - " wherever this check sits, not its own
    // function and line.
    os_print("[%s:%i] - ", "main_init", 1160);
    os_write_stdout(EXPRESSION);
    getchar();
}

static void sleep_rest_of_frame(int64_t turn_start)
{
    int64_t elapsed = (int64_t)os_ticks_to_microseconds(os_ticks() - turn_start);
    int64_t remaining = frame_time_us - elapsed;
    if (remaining > 0)
        os_sleep_microseconds((uint32_t)remaining);
}

static const uint16_t MOUSE_BUTTONS[3] = {INPUT_MOUSE_LEFT, INPUT_MOUSE_RIGHT, INPUT_MOUSE_MIDDLE};

// What this turn's pump and intake did, read from the input table.
static TurnState observe_turn(int32_t messages, bool intake_changed)
{
    TurnState turn = {};
    turn.intake_changed = intake_changed ? 1 : 0;
    turn.intake_busy = intake_busy() || overlay_busy() ? 1 : 0;
    turn.redraw_requested = redraw_requested;
    turn.messages = messages;
    turn.resample_pending = resample_pending;
    turn.focused = (main_window->flags & WINDOW_FOCUSED) ? 1 : 0;
    turn.was_inside = pointer_inside;
    pointer_inside = input_pointer_inside(main_window) ? 1 : 0;
    turn.pointer_inside = pointer_inside;
    if (!input_table)
        return turn;
    turn.pointer_moves = input_table[INPUT_MOUSE_MOVE].event_count;
    for (uint16_t code : MOUSE_BUTTONS) {
        turn.button_held |= input_table[code].value != 0;
        turn.button_released |= input_table[code].released;
    }
    return turn;
}

static void run_loop(void)
{
    bool workers_started = false;
    do {
        int64_t turn_start = os_ticks();
        input_begin_frame();
        int32_t messages = os_pump_messages();
        if (!(main_window->flags & WINDOW_OPEN))
            return;
        if (!main_window->image.data)
            assert_back_buffer();
        input_release_stale_buttons(os_mouse_button_down);

        int64_t now_us = intake_clock_us();
        bool intake_changed = intake_turn(now_us);
        intake_changed |= overlay_turn(now_us);
        TurnState turn = observe_turn(messages, intake_changed);

        uint8_t action = main_decide_turn(turn);
        if (action == TURN_DRAW) {
            redraw_requested = 0;
            // They wake while the chrome answers the input.
            wake_frame_helpers();
            chrome_update();
            os_present_window(main_window);
        }
        // The first frame is out: what it did not need starts now.
        if (!workers_started) {
            viewer_start_workers();
            workers_started = true;
        }
        if (action == TURN_IDLE)
            os_wait_for_messages(turn.pointer_inside ? MAIN_IDLE_SLEEP_US / 1000 : MAIN_IDLE_WAIT_MS);
        else
            sleep_rest_of_frame(turn_start);
    } while (main_window->flags & WINDOW_OPEN);
}

Window *main_open_window(void)
{
    // Made hidden and shown once centred: made visible, it would show for
    // a moment where the system first puts it.
    static const String TITLE = {7, (char *)"Quorrel"};
    const uint16_t flags = WINDOW_BORDERLESS | WINDOW_TOPMOST;
    Window *window = os_create_window(MAIN_CLIENT_WIDTH, MAIN_CLIENT_HEIGHT, TITLE, flags | WINDOW_HIDDEN);
    if (!window)
        return nullptr;
    // Its dpi is known once it exists: at a larger chrome scale it starts
    // as many times larger.
    int32_t s = view_scale_for_dpi(window->dpi);
    if (s > 1)
        os_set_client_rect(window, window->client_rect.x, window->client_rect.y, MAIN_CLIENT_WIDTH * s,
                           MAIN_CLIENT_HEIGHT * s);
    int32_t x, y;
    main_center_position(main_monitor_area, window->window_rect.width, window->window_rect.height, &x, &y);
    os_move_window(window, x, y);
    os_show_window(window);
    window->flags &= (uint16_t)~WINDOW_HIDDEN;
    return window;
}

int32_t main_init(void)
{
    print_start_log();
    main_monitor_area = main_monitor->inner_bounds;

    main_window = main_open_window();
    if (!main_window)
        return 0;
    os_set_input_callback(input_on_event);
    os_set_key_callback(viewer_on_key);
    main_window->on_event = viewer_on_window_event;

    if (main_window->flags & WINDOW_OPEN)
        main_window->image = image_alloc(main_window->client_rect.width, main_window->client_rect.height);
    frame_time_us = main_frame_time_us(main_monitor->refresh_rate);
    viewer_init();

    if (!(main_window->flags & WINDOW_OPEN))
        return 0;
    run_loop();
    return 0;
}
