// The platform layer's process, window and event services: start-up and
// system information, heap, clock and output, windows, their events and the
// operations on them. Windows types never appear here: system handles are
// opaque pointers, so portable code can include this header on any system.
#pragma once

#include <stdint.h>

// ---------------------------------------------------------------- basic types

// Counted UTF-8 bytes. Every String the platform layer makes is followed by
// one zero byte that `length` does not count.
struct String {
    int64_t length;
    char *data;
};

struct Rect {
    int32_t x, y, width, height;
};

// A 32-bit pixel buffer; pixels are 0xAARRGGBB stored little-endian (bytes
// blue, green, red, alpha). The operations on it live in render/image.h.
struct Image {
    int32_t width;
    int32_t height;
    uint32_t *data;
    int32_t capacity; // bytes usable in `data`
    uint8_t flags;    // IMAGE_FLAG_*
};

enum : uint8_t {
    IMAGE_FLAG_TRANSPARENT = 1, // some pixel has alpha below 255
    IMAGE_FLAG_TRANSLUCENT = 2, // some pixel has alpha strictly between 0 and 255
};

// ------------------------------------------------- process and system facts

enum : uint8_t { MONITOR_PRIMARY = 1 };

struct Monitor {
    uint8_t flags;
    Rect inner_bounds; // work area, virtual-screen coordinates
    Rect bounds;       // position from the enumeration, size from the display mode
    int32_t refresh_rate;
    String name;
    void *monitor_handle;
};

struct DateTime {
    uint16_t year;
    uint8_t month;   // 1-12
    uint8_t day;     // 1-31
    uint8_t weekday; // ISO 8601: 1 = Monday ... 7 = Sunday
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint32_t microsecond; // always a multiple of 1000
};

// Filled once during start-up, read-only afterwards.
extern uint64_t timer_frequency; // performance-counter ticks per second
extern String command_line;      // as the system reports it, trailing spaces removed
extern String exe_dir;           // UTF-8, "/" separators, ends with "/"
extern String exe_name;
extern int32_t cpu_cores;
extern uint64_t memory_bytes;
// Filled during start-up; on Windows the window procedure fills them again
// when the displays or their work areas change. Main thread only.
extern Monitor *monitors;
extern int32_t monitor_count;
extern Monitor *main_monitor; // the first entry, whether primary or not

int32_t os_process_start(void);
uint64_t os_init_timer(void);
void os_init_paths(String *command, String *folder, String *file_name);
int32_t os_processor_count(void);
uint64_t os_installed_memory(void);
void os_enumerate_monitors(int32_t *count, Monitor **table);
// The monitor a rectangle (virtual-screen coordinates) is on: the one its
// bounds share the most area with, the first of equals; with none, the one
// nearest to it. Null only for an empty table.
const Monitor *os_monitor_for_rect(const Monitor *table, int32_t count, Rect r);

// The viewer's entry, called at the end of start-up; its result is the exit code.
int32_t main_init(void);

// ---------------------------------------------------------------------- heap

void *os_alloc(uint32_t size);
void *os_alloc_zeroed(uint32_t size);
void *os_realloc(void *block, uint32_t size);
int32_t os_free(void *block);
uint32_t os_heap_size(void *block);

// ------------------------------------------------------------ clock and time

int64_t os_ticks(void);
uint64_t os_ticks_to_microseconds(int64_t ticks);
uint64_t os_time_microseconds(void);
DateTime *os_utc_time(DateTime *out);
DateTime *os_local_time(DateTime *out);
uint32_t os_sleep_microseconds(uint32_t microseconds);
uint32_t os_sleep_milliseconds(int32_t milliseconds);
uint32_t os_sleep_seconds(int32_t seconds);

// -------------------------------------------------------------------- output

// Formats with stb_sprintf and writes the text to standard output in one write.
int32_t os_print(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
int32_t os_write_stdout(String text);
// Writes raw bytes to the standard-output handle in one write.
int32_t os_write_stdout_bytes(const char *bytes, int64_t length);

// ------------------------------------------------------------------- windows

enum : uint16_t {
    WINDOW_OPEN = 0x001,
    WINDOW_FOCUSED = 0x002,
    WINDOW_AT_ORIGIN = 0x008,
    WINDOW_BORDERLESS = 0x020,
    WINDOW_FIXED_SIZE = 0x040,
    WINDOW_HIDDEN = 0x080,
    WINDOW_TOPMOST = 0x200,
    WINDOW_TASKBAR = 0x400,
};

enum : uint8_t {
    CURSOR_NONE = 0,
    CURSOR_ARROW = 1,
    CURSOR_HAND = 2,
    CURSOR_WAIT = 3,
    CURSOR_IBEAM = 4,
    CURSOR_CROSS = 5,
    CURSOR_NO = 6,
    CURSOR_HELP = 7,
    CURSOR_SIZE_ALL = 8,
    CURSOR_SIZE_NS = 9,
    CURSOR_SIZE_WE = 10,
    CURSOR_SIZE_NWSE = 11,
    CURSOR_SIZE_NESW = 12,
};

// Event kinds.
enum : uint8_t {
    EVENT_PRESS = 2,
    EVENT_RELEASE = 3,
    EVENT_REPEAT = 4,
    EVENT_MOVE = 6,
};

// Input codes; 0-255 are the Windows virtual-key codes.
enum : uint16_t {
    INPUT_KEY_TAB = 9,
    INPUT_KEY_RETURN = 13,
    INPUT_KEY_SHIFT = 16,
    INPUT_KEY_CONTROL = 17,
    INPUT_KEY_ALT = 18,
    INPUT_KEY_SPACE = 32,
    INPUT_KEY_V = 86,
    INPUT_MOUSE_LEFT = 260,
    INPUT_MOUSE_MIDDLE = 261,
    INPUT_MOUSE_RIGHT = 262,
    INPUT_MOUSE_WHEEL = 263,
    INPUT_MOUSE_MOVE = 264,
    INPUT_RAW_LEFT = 265,
    INPUT_RAW_MIDDLE = 266,
    INPUT_RAW_RIGHT = 267,
    INPUT_RAW_WHEEL = 268,
    INPUT_RAW_MOVE = 269,
};

// Window event codes.
enum : uint8_t {
    EVENT_WINDOW_MOVED = 10,
    EVENT_WINDOW_RESIZED = 11,
    EVENT_WINDOW_FOCUS = 12,
    EVENT_WINDOW_CLOSED = 13,
    EVENT_FILES_DROPPED = 15,
    EVENT_HOTKEY = 16,
    EVENT_WINDOW_DPI_CHANGED = 17,
};

// Modifier bits of a global hotkey.
enum : uint8_t {
    HOTKEY_CONTROL = 1,
    HOTKEY_ALT = 2,
    HOTKEY_SHIFT = 4,
};

struct InputEvent {
    double value;
    float x, y;
};

union WindowEvent {
    struct { int32_t dx, dy; } moved;
    struct { int32_t unused_x, unused_y, dw, dh; } resized;
    struct { uint8_t active; } focus;
    struct { int32_t x, y; String files; int32_t count; } dropped;
    struct { uint8_t id; } hotkey;
    // The window has already taken the rectangle the system suggested for
    // the new dpi; the client size it had before comes with it.
    struct { int32_t dpi, previous_width, previous_height; } dpi_changed;
};

struct Window;

typedef int32_t (*InputCallback)(uint16_t code, uint8_t kind, const InputEvent *event);
typedef int32_t (*KeyCallback)(uint16_t key, uint8_t kind, const InputEvent *event, uint64_t key_data);
typedef int32_t (*CharCallback)(uint32_t character);
typedef int32_t (*WindowEventCallback)(Window *window, uint8_t code, const WindowEvent *event);

// One per created window, owned by the platform layer and never freed, so
// that its owner can still read WINDOW_OPEN after the window has closed.
// Whatever a system needs to keep for the window lives in its layer's own record.
struct Window {
    uint16_t flags;
    Rect client_rect; // client origin in screen coordinates, client size
    Rect window_rect; // outer rectangle in screen coordinates
    WindowEventCallback on_event;
    Image image; // back buffer, allocated by the owner
    // Dots per inch of the monitor the window is on, as the system reports
    // it to a per-monitor aware process; 0 where there is none to report.
    int32_t dpi;
};

Window *os_create_window(int32_t width, int32_t height, String title, uint16_t flags);
void os_load_cursors(void);
int32_t os_pump_messages(void);
int32_t os_pump_window_messages(Window *window);
// Sleeps until a message for this thread's windows comes (or one is already
// waiting), os_interrupt_sleep ends the sleep, or the time is up: a loop
// with nothing to do waits here instead of looking at its queue again and
// again. The native build has no queue and sleeps the whole time.
void os_wait_for_messages(uint32_t milliseconds);
void os_present_window(Window *window);

// Callback slots.
void os_set_input_callback(InputCallback callback);
void os_set_key_callback(KeyCallback callback);
void os_set_char_callback(CharCallback callback);

void os_enable_raw_mouse(Window *window);
void os_disable_raw_mouse(Window *window);

// Pointer operations.
uintptr_t os_set_cursor(uint8_t number); // previous cursor handle
int32_t os_show_cursor(void);
int32_t os_hide_cursor(void);
void os_get_pointer_position(float *x, float *y); // (-1, -1) when unknown
uint8_t os_mouse_button_down(uint16_t code);

// Window operations; every one ignores a null or closed window. Positions
// and sizes are used as signed 16-bit values.
void os_focus_window(Window *window);
void os_minimize_window(Window *window);
void os_destroy_window(Window *window);
void os_set_window_rect(Window *window, int32_t x, int32_t y, int32_t width, int32_t height);
void os_set_client_rect(Window *window, int32_t x, int32_t y, int32_t width, int32_t height);
void os_move_window(Window *window, int32_t x, int32_t y);
void os_move_client(Window *window, int32_t x, int32_t y);
void os_resize_window(Window *window, int32_t width, int32_t height);
void os_resize_client(Window *window, int32_t width, int32_t height);
void os_flash_window(Window *window);
void os_set_window_border(Window *window, uint8_t framed);
void os_set_window_topmost(Window *window, uint8_t topmost);
void os_show_window(Window *window);
void os_hide_window(Window *window);
void os_toggle_window_fullscreen(Window *window);

// Overlay operations, ignoring a null or closed window like the others.
// Opacity in percent, 1 to 100 (clamped); below 100 the whole window is
// blended over what lies behind it. The back buffer is shown again after a
// change, so the caller need not present for the change to appear.
void os_set_window_opacity(Window *window, uint8_t percent);
// While on, every mouse event passes through to the window below; the window
// stays shown, at its opacity, and topmost if it was. The keyboard cannot
// reach a window that never gets clicked, so a caller that turns this on
// first registers a hotkey that turns it off.
void os_set_window_click_through(Window *window, uint8_t on);
// A system-wide hotkey: `key` a Windows virtual-key code (1 to 254),
// `modifiers` HOTKEY_* bits. Its press, whichever program has the focus,
// reaches the window's on_event as EVENT_HOTKEY with `id`; held down, it is
// reported once on Windows, while Wine passes on the keyboard's repeats too
// and sees no key at all while a Linux program's window has the focus.
// False when the keys are already another window's hotkey (this
// program's or another's), or for a null or closed window. Registering an
// id the window already holds replaces that hotkey; if the new keys are
// refused, the id is left free. Closing the window unregisters its hotkeys.
bool os_register_hotkey(Window *window, uint8_t id, uint16_t key, uint8_t modifiers);
// Nothing happens for an id the window does not hold.
void os_unregister_hotkey(Window *window, uint8_t id);
