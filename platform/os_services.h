// The platform layer's services: locks and threads, the console and the
// fatal message box, the clipboard, files and folders, and the image
// decoder's heap. Like os_window.h it names no system type.
#pragma once

#include "platform/os_window.h"

#include <setjmp.h>

#include <atomic>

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

// A condition variable, used with a Lock: a thread that finds nothing to do
// sleeps on it until another wakes it, instead of polling. Held in place like
// a Lock.
struct Condition {
    alignas(8) uint8_t storage[48];
};

void os_create_condition(Condition *condition);
// Leaves the lock, which the caller holds exactly once, sleeps until woken
// (or spuriously: callers look at their state again), and enters it again.
void os_wait_condition(Condition *condition, Lock *lock);
// Wakes every thread waiting on the condition.
void os_wake_condition(Condition *condition);
// Once no thread waits on it any more.
void os_delete_condition(Condition *condition);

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
// Ends the thread's current or next sleep early (the sleeps are alertable):
// a worker that has left something for a sleeping loop calls it so the loop
// need not wait out its pause. Nothing happens to a thread that has ended.
// On POSIX, Linux only; elsewhere the sleep runs its course.
void os_interrupt_sleep(uint32_t thread_id);
// Puts the calling thread below the process's other threads, for background
// work that should give its core to them whenever they want it.
void os_lower_thread_priority(void);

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

// ------------------------------------------ files, folders, dialogs, shell, libraries

// Paths are UTF-8 and read up to their first zero byte; only the folder
// listing consults `length`. Every operation opens, works and closes: no
// handle outlives a call. Result codes: 0 success, otherwise the failed step.

// A dynamic library, held by value. Freeing does not clear the record.
struct Library {
    void *handle;
    uint8_t loaded; // 1 when loading succeeded
};

// One entry of a folder listing. `name` lives only for the call; `size` is 0
// for folders.
typedef void (*DirectoryEntryCallback)(const String *name, uint64_t size, uint8_t is_folder);

// -1 when the file cannot be opened (folders included) or its size read.
int64_t os_get_file_size(String path);
// 1 for an existing file that can be opened for reading; 0 for a folder.
int32_t os_file_exists(String path);
// One read of `count` bytes into buffer->data; buffer->length becomes the
// bytes read, also when the read fails. 1 cannot open, 2 read failed.
int32_t os_read_file_into(String path, uint32_t count, String *buffer);
// As os_read_file_into from `offset`. 1 cannot open, 2 seek failed, 3 read failed.
int32_t os_read_file_range(String path, int32_t offset, uint32_t count, String *buffer);
// The whole file in a new heap block of size + (size mod 64) bytes, the tail
// zeroed; the caller frees out->data with os_free. 1 cannot open; 2 size
// unavailable, beyond what a 32-bit block holds, or no block for it; 3 read
// failed. `out` is untouched on every failure.
int32_t os_read_entire_file(String path, String *out);
// Creates the file if missing and keeps what lies beyond the written bytes.
// No sharing: fails with 1 while the file is open elsewhere (on Windows).
// 1 cannot open, 2 write failed (also a short write).
int32_t os_write_file(String path, uint32_t count, const void *data);
// 1 cannot open, 2 seek failed, 3 write failed (also a short write).
int32_t os_write_file_at(String path, int32_t offset, uint32_t count, const void *data);
// Existing files only. 1 cannot open, 2 seek failed, 3 setting the end failed.
int32_t os_set_file_size(String path, uint64_t size);
// 0 or 1 (refused).
int32_t os_delete_file(String path);
// Never replaces an existing destination. 0 or 1 (refused).
int32_t os_move_file(String source, String destination);
// 1 when the path names anything, file or folder.
int32_t os_path_exists(String path);
// 0 also when the path already exists as anything: nothing is created then.
int32_t os_create_directory(String path);
// 0 also when the path does not exist; 1 when the folder cannot be removed.
int32_t os_remove_directory(String path);
// The folder's entries in the system's order, without "." and "..", not
// descending. A trailing '/' or '\\' is optional; an empty path lists the
// current folder. No callback when the folder cannot be searched.
void os_list_directory(String folder, DirectoryEntryCallback callback);

// Prints a note and waits for one character of standard input first. The
// result is the chosen path with '/' separators, in a heap block the caller
// frees; with several files chosen, only their folder. 1 when cancelled or
// failed, `out` then untouched. The native build has no dialog: always 1.
int32_t os_open_file_dialog(String *out, String initial_folder, uint8_t multi_select);
// 1 when cancelled, 2 when the choice has no file-system path (or it could
// not be delivered). See os_folder_browse_result for the shape of `out`.
int32_t os_browse_folder_dialog(String *out);
// Opens the document with its associated program. 0 or 1 (refused; always
// on the native build).
int32_t os_shell_open(String path);
// The user's desktop folder, '/' separators, no trailing slash; asked once,
// then cached and owned by the layer (never free it). Empty (null data) when
// it cannot be found, and asked again next time. Fill the cache on one thread.
String os_get_desktop_path(void);
Library os_load_library(String path);
void os_free_library(Library library);
// Null when the library is not loaded (the system is not asked) or the name
// is not exported.
void *os_get_library_symbol(Library library, String name);

// ------------------------------------------------------------------ clipboard

// Each service opens the clipboard with no owner window and has closed it
// again when it returns. Blocks handed out are the caller's, for os_free, and
// are followed by one zero byte that the length does not count.

// The bytes of a picture file, undecoded: "image/png", then "PNG", then
// CF_DIB made into a BMP file, then the file named by "FileNameW", then the
// first file of a CF_HDROP list. Prints every format on the clipboard first.
// 0 with `out` filled, or 1 with `out` untouched.
int32_t os_read_clipboard_image(String *out);
// What a paste brings, in the same order of formats, except that copied
// files are not read: "FileNameW" or the whole CF_HDROP list comes back in
// `files` as paths in the drop list's form (each zero-terminated, the zeros
// counted, '/' separators) with their number in `file_count`. 0 with
// exactly one of `bytes` and `files` filled (the caller frees it with
// os_free); 1 when the clipboard holds nothing usable or cannot be opened;
// 2 when it holds nothing at all. Prints every format on the clipboard first.
int32_t os_read_clipboard_picture(String *bytes, String *files, int32_t *file_count);
// CF_UNICODETEXT as UTF-8, or else CF_TEXT as it stands (its length then
// counts the terminator and any slack of the block). Empty when neither.
String os_read_clipboard_text(void);
// Replaces the clipboard's contents with the text as CF_UNICODETEXT and
// CF_TEXT. 0, or 1 or 2 when a block for it cannot be had.
int32_t os_write_clipboard_text(String text);
// A CF_BITMAP of the window's client area; null takes the primary screen.
void os_copy_window_to_clipboard(Window *window);
// Replaces the clipboard's contents with the picture, alpha kept, as "PNG"
// and as CF_DIBV5 (32-bit, straight alpha), with the window as the
// clipboard's owner (null: none). 0 on success. Every step that can fail
// before the clipboard is emptied leaves its contents as they were: 1 when
// the picture is empty or cannot be encoded (also for want of memory, and
// for pictures of more than 128 Mi pixels or so), 2 when no block for it can
// be had, 3 when the clipboard stays held by another program for a few
// tries. 4 when the clipboard refused a format once emptied: the previous
// contents are gone then, and it holds what it took.
int32_t os_write_clipboard_picture(Window *window, const Image *image);
// Copies one memory-block format of the open clipboard and closes it: 1 when
// `out` was filled, 0 (the clipboard left open) when not.
int32_t os_copy_clipboard_block(uint32_t format, String *out);

// ------------------------------------------------------------- decoder heap

// The image decoder's heap. stb_image takes every block through these hooks
// (STBI_MALLOC, STBI_REALLOC, STBI_FREE and STBI_ASSERT in
// platform/stb_libraries.cpp). Inside a fenced decode the blocks are counted
// against a budget and kept on a list, so that a decode the decoder abandons
// half-way, through a failed assertion, can still give every block back.
// Outside a fence (the interface sheet) the hooks are plain heap calls.
// The PNG encoder (stb_image_write) takes its blocks through them too, always
// inside a fence of its own (os_encode_png).

struct DecoderBlock;

// One fenced decode, on the thread that runs it. Lives on that thread's stack.
struct DecoderFence {
    jmp_buf escape;        // where a failed decoder assertion returns to
    uint64_t budget;       // bytes the decode may hold at once
    uint64_t in_use;       // bytes it holds now
    uint64_t peak;         // most it has held
    uint32_t refusals;     // requests refused for the budget
    DecoderBlock *blocks;  // every block it holds, newest first
    // Set by another thread to have the decode stop: the next request for a
    // block leaves it as a failed assertion does. Null: never abandoned.
    const std::atomic<uint8_t> *abandon;
};

// Makes the fence the current one of this thread, with no abandon flag. The
// caller has already called setjmp on fence->escape; an assertion inside the
// decoder, or a block asked for once the abandon flag is set, longjmps there
// with the value 1.
void decoder_fence_enter(DecoderFence *fence, uint64_t budget);
// Ends the fence: frees every block it still holds and makes the thread's
// decoder calls plain again. Safe after a longjmp out of the decoder.
void decoder_fence_leave(DecoderFence *fence);
// The fence of this thread, or null.
DecoderFence *decoder_fence_current(void);

// The hooks. New blocks and the grown part of a block are zeroed, so a
// decoder that reads what it never wrote reads zeros, not old heap bytes.
void *decoder_heap_alloc(uint64_t size);
void *decoder_heap_realloc(void *block, uint64_t size);
void decoder_heap_free(void *block);
// Called after a failed decoder assertion has been printed: abandons the
// fenced decode, if there is one; outside a fence it returns and the decoder
// carries on.
void decoder_heap_assertion_failed(void);

// ------------------------------------------- child processes, synthetic input

// One chunk of a child's output: 1 to 4096 bytes at the start of one buffer
// that every chunk reuses, so it lives only for the call. Raw bytes, not
// zero-terminated; chunks end wherever the pipe's reads did.
typedef void (*ProcessOutputCallback)(const String *chunk);

// Starts the command line (UTF-8 up to its zero byte; `length` is used only
// to echo it in the report of a failed start). A zero show_window runs a
// console program without a console window. 0 once the system has started
// the child, 1 (reported on standard output) when it has not; the exit code
// is never asked for.
// Without a callback the call returns at once. With one, standard output and
// standard error share one pipe into the callback, and the call returns when
// every holder of that pipe's write end has closed it: a grandchild that
// inherited it keeps the call waiting after the child itself has gone, and
// so does the child of a call on another thread that starts at the same
// moment. The child's standard input is a pipe whose write end is closed as
// soon as the child has started, so a child that reads it meets its end.
// No handle outlives the call. The native build starts nothing: always 1.
int32_t os_run_process(String command, ProcessOutputCallback callback, uint8_t show_window);

// Synthetic input, one system input record a request, every field the
// caller does not set zero. Button codes are INPUT_MOUSE_LEFT, _MIDDLE and
// _RIGHT; others are ignored. A button event has no motion, so it acts where
// the pointer is. What the system refuses is lost without notice. The
// native build sends nothing, and its motions return 0.
void os_send_mouse_button_down(uint16_t code);
void os_send_mouse_button_up(uint16_t code);
// Relative motion, scaled as the system scales the mouse's own. Returns the
// number of events the system accepted (1 or 0).
int32_t os_send_mouse_move(int32_t dx, int32_t dy);
// 0 to 65535 across the primary monitor on each axis. Returns as above.
int32_t os_send_mouse_move_absolute(int32_t x, int32_t y);
// Virtual-key codes; keys outside the sendable set (os_key_can_be_sent:
// function keys, Backspace, most punctuation, the keypad operators) are
// ignored.
void os_send_key_down(uint16_t key);
void os_send_key_up(uint16_t key);
// Types a zero-terminated text on the Swedish layout of typing_layout: a run
// of capitals keeps Shift down, a run of AltGr characters keeps Control and
// Alt down, a dead key is followed by a Space. Bytes the layout has no key
// for (carriage return, bytes of 128 and over) type nothing but release held
// modifiers; all are released at the end.
void os_send_text(const char *text);
