// Pictures on their way in: what pastes and drops bring, waiting for the
// decode worker, newest first. A paste or drop that arrives while a decode
// runs supersedes it: the running decode is abandoned and the newcomer is
// decoded first. What was superseded stays below it, to be tried only if
// nothing newer decodes, so the picture that ends up showing is always the
// one that decoding every paste and drop in order would leave.
#pragma once

#include <stdint.h>

#include <atomic>

#include "decode/picture_decoder.h"
#include "platform/os_services.h"

// One thing that may decode: encoded bytes (a paste) or a file to read (one
// of a drop's files). A drop's files are tried from its last to its first,
// stopping at the first that decodes, which shows the same picture as
// installing every file in order.
struct IntakeCandidate {
    String data;              // owned (os_alloc): the bytes, or a zero-terminated UTF-8 path
    uint32_t request;         // the paste or drop it came with, counted from 1
    uint8_t is_file;          // data is a path to read
    uint8_t unread;           // a paste whose clipboard the reader has not read yet
    uint8_t first_of_request; // its request's earliest: the last of them to be tried
    DecodeReport refusal;     // the most telling refusal of its request's candidates tried before it
};

// What a clipboard read brought: os_read_clipboard_picture's result and
// what it filled.
struct IntakeRead {
    int32_t result;
    String bytes, files;
    int32_t file_count;
};

// What the worker left for the window's thread.
static const int32_t INTAKE_NAME_CAPACITY = 128; // bytes of a picture's file name, with its zero

struct IntakeOutcome {
    uint8_t has_picture; // picture holds a new picture to install
    uint8_t has_refusal; // the newest paste or drop ended without a picture, for this reason
    Image picture;
    DecodeReport refusal;
    char name[INTAKE_NAME_CAPACITY]; // the picture's file name, "" for pasted bytes
};

struct IntakeQueue {
    Lock lock;      // guards everything below but the atomics
    Condition wake; // raised when a candidate is queued
    IntakeCandidate *items; // oldest request first; tried from the last to the first
    int32_t count, capacity;
    uint32_t newest_request; // the last request submitted
    uint8_t running;         // a candidate is out with the worker
    uint8_t reading;         // the clipboard is being read for a paste
    uint32_t running_request; // the request of the candidate out with the worker
    // Set when a newer request arrives during a decode; the decode stops at
    // its next allocation.
    std::atomic<uint8_t> abandon;
    // Candidates queued or out with the worker; read without the lock.
    std::atomic<uint8_t> busy;
    IntakeOutcome outcome;
    // The thread that collects the outcome, woken from its pause when there
    // is one; 0: nobody to wake.
    uint32_t collector_thread;
};

// Makes the lock and the condition; the queue starts empty, with nobody to wake.
void intake_queue_init(IntakeQueue *queue);
// Queues a paste's bytes, which the queue takes over. False when no room
// could be had: the bytes are freed and nothing changes.
bool intake_queue_submit_bytes(IntakeQueue *queue, String bytes);
// Queues the files of a drop list (zero-terminated paths one after another,
// at most `count` of them); the list stays the caller's. False when the list
// names none or no room could be had.
bool intake_queue_submit_files(IntakeQueue *queue, String list, int32_t count);
// Queues a paste; the clipboard reader reads the clipboard for it at once,
// off the window's thread. False when no room could be had.
bool intake_queue_submit_paste(IntakeQueue *queue);
// The clipboard reader's two steps. Begin: the newest paste waiting for
// its read, or false. Finish: what the clipboard held, read once for it and
// every paste made before the read began that still waits (they would all
// read the same); the bytes become the queue's, the file list stays the
// caller's. A paste that brought nothing usable ends there, with a word when
// it is the newest request.
bool intake_queue_begin_read(IntakeQueue *queue, uint32_t *request);
void intake_queue_finish_read(IntakeQueue *queue, uint32_t request, const IntakeRead &read);
// The worker's two steps, each under the lock. Take: the newest candidate,
// or false when none waits. Finish: what its decode gave (decoded, with the
// picture, or not, with the report); the picture becomes the queue's.
bool intake_queue_take(IntakeQueue *queue, IntakeCandidate *candidate);
void intake_queue_finish(IntakeQueue *queue, IntakeCandidate *candidate, bool decoded, Image picture,
                         const DecodeReport &report);
// Reads the clipboard for a waiting paste, or else takes one candidate and
// decodes it, on the calling thread: false when there was nothing to do.
bool intake_queue_serve_one(IntakeQueue *queue);
// The window's thread collects what the worker left; the picture becomes
// the caller's.
IntakeOutcome intake_queue_collect(IntakeQueue *queue);
// The decode worker and the clipboard reader: each sleeps on the queue's
// condition and serves it for ever. Their Thread's user_data is the queue.
uint32_t intake_worker(void *thread_record);
uint32_t intake_clipboard_reader(void *thread_record);
