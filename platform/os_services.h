// The platform layer's services: locks and threads, the console and the
// fatal message box. Like os_window.h it names no system type.
#pragma once

#include "platform/os_window.h"

// ------------------------------------------------------------ locks, threads

// The system's critical section itself (a recursive mutex on POSIX), held in
// place by its owner: never copied or moved while initialised. A deleted
// lock reads all zero.
struct Lock {
    alignas(8) uint8_t storage[40];
};

enum : uint8_t {
    THREAD_FLAG_SUSPENDED = 1,
    THREAD_FLAG_ACTIVE = 4,
};

struct Thread {
    int32_t number;     // value of the process-wide creation counter for this creation
    uint8_t flags;      // THREAD_FLAG_*
    uint64_t user_data; // the creator's value
    void *handle;       // the system thread
};

// A thread procedure receives the address of its own Thread record.
typedef uint32_t (*ThreadProc)(void *thread_record);

void os_create_lock(Lock *lock);
void os_delete_lock(Lock *lock);
void os_enter_lock(Lock *lock);
void os_leave_lock(Lock *lock);

// Null when the record or the thread cannot be made; every attempt uses up a
// number. The thread starts at once: its procedure may read `number` and
// `user_data` straight away, while `handle` and THREAD_FLAG_ACTIVE (set on
// success) are filled in after it has started. The record is never freed.
Thread *os_create_thread(ThreadProc procedure, uint64_t user_data);
// These three act only on a record with THREAD_FLAG_ACTIVE. SUSPENDED is one
// bit, not a count. Terminate zeroes the record. On POSIX, suspend and resume
// keep only the flag, and terminate cancels the thread at its next
// cancellation point (a sleep, for instance) instead of at once.
void os_suspend_thread(Thread *thread);
void os_resume_thread(Thread *thread);
void os_terminate_thread(Thread *thread);
uint32_t os_current_thread_id(void);

// ------------------------------------------------------- console, message box

int32_t os_set_console_red(void);
int32_t os_set_console_green(void);
int32_t os_set_console_blue(void);
int32_t os_set_console_yellow(void);
int32_t os_set_console_cyan(void);
int32_t os_set_console_magenta(void);
int32_t os_set_console_grey(void);
int32_t os_set_console_white(void);

int32_t os_move_console_window(int32_t x, int32_t y);
int32_t os_set_console_window_height(int32_t height);
Rect os_get_console_window_rect(void);
void os_flash_console_window(void);

int32_t os_get_console_width(void);
void os_move_console_cursor(int32_t dx, int32_t dy);
void os_read_console_line(int32_t capacity, char *buffer);
int16_t os_read_console_key(void);

void os_abort_all_threads(void);
[[noreturn]] void os_fatal_message_box(const char *text);

// The two pure steps behind the console services, shared with the tests.
// Strips the newline os_read_console_line leaves behind, when the line is
// longer than one byte.
void os_strip_console_newline(char *buffer);
// The cursor column after moving by dx: never left of column 0.
int32_t os_console_column_after(int32_t column, int32_t dx);
