// The queue between pastes and drops and the decode worker.
#include "viewer/intake_queue.h"

#include <string.h>

#include "render/image.h"

// Encoded pictures of 8 bytes or fewer are not offered to the decoder.
static const int64_t INTAKE_MIN_BYTES = 9;

void intake_queue_init(IntakeQueue *queue)
{
    queue->items = nullptr;
    queue->count = queue->capacity = 0;
    queue->newest_request = 0;
    queue->running = 0;
    queue->running_at = 0;
    queue->abandon = 0;
    queue->busy = 0;
    queue->outcome = IntakeOutcome{};
    queue->collector_thread = 0;
    os_create_lock(&queue->lock);
    os_create_condition(&queue->wake);
}

// Room for `more` candidates beyond those queued. Under the lock.
static bool reserve(IntakeQueue *queue, int64_t more)
{
    int64_t needed = (int64_t)queue->count + more;
    if (needed <= queue->capacity)
        return true;
    int64_t capacity = queue->capacity ? queue->capacity : 4;
    while (capacity < needed)
        capacity *= 2;
    uint64_t bytes = (uint64_t)capacity * sizeof(IntakeCandidate);
    if (capacity > INT32_MAX || bytes > UINT32_MAX)
        return false;
    void *grown = queue->items ? os_realloc(queue->items, (uint32_t)bytes) : os_alloc((uint32_t)bytes);
    if (!grown)
        return false;
    queue->items = (IntakeCandidate *)grown;
    queue->capacity = (int32_t)capacity;
    return true;
}

static void free_candidate(IntakeCandidate *candidate)
{
    if (candidate->data.data)
        os_free(candidate->data.data);
    candidate->data = String{};
}

// The same bytes pasted, or the same one file pasted or dropped.
static bool same_candidate(const IntakeCandidate &a, const IntakeCandidate &b)
{
    return a.is_file == b.is_file && a.data.length == b.data.length &&
           memcmp(a.data.data, b.data.data, (size_t)a.data.length) == 0;
}

// Whether the candidate at i is all that is left of its request.
static bool sole_at(const IntakeQueue *queue, int32_t i)
{
    const IntakeCandidate *items = queue->items;
    return items[i].first_of_request && (i + 1 == queue->count || items[i + 1].request != items[i].request);
}

// A newer request's candidates, already written above those queued, join
// the queue; the running decode gives way to them. Under the lock.
static void push_request(IntakeQueue *queue, int32_t count)
{
    queue->count += count;
    if (queue->running)
        queue->abandon = 1;
    queue->busy = 1;
    os_wake_condition(&queue->wake);
}

bool intake_queue_submit_bytes(IntakeQueue *queue, String bytes)
{
    os_enter_lock(&queue->lock);
    IntakeCandidate candidate = {};
    candidate.data = bytes;
    // Pasting the same bytes again makes the older copy useless: if the
    // newer does not decode, neither would it.
    int32_t top = queue->count - 1;
    if (top >= 0 && sole_at(queue, top) && same_candidate(queue->items[top], candidate))
        free_candidate(&queue->items[--queue->count]);
    bool room = reserve(queue, 1);
    if (room) {
        candidate.request = ++queue->newest_request;
        candidate.first_of_request = 1;
        queue->items[queue->count] = candidate;
        push_request(queue, 1);
    }
    os_leave_lock(&queue->lock);
    if (!room && bytes.data)
        os_free(bytes.data);
    return room;
}

// Copies of the list's paths, in its order, written at `out`; false when a
// copy could not be had.
static bool copy_paths(String list, int32_t count, IntakeCandidate *out, int32_t *made)
{
    const char *path = list.data, *end = list.data + list.length;
    *made = 0;
    for (int32_t i = 0; path < end && i < count; i++) {
        int64_t length = (int64_t)strnlen(path, (size_t)(end - path));
        char *copy = (char *)os_alloc((uint32_t)length + 1);
        if (!copy)
            return false;
        memcpy(copy, path, (size_t)length);
        copy[length] = 0;
        out[*made] = IntakeCandidate{};
        out[*made].data = String{length, copy};
        out[*made].is_file = 1;
        (*made)++;
        path += length + 1;
    }
    return true;
}

// How many paths the list holds, up to `count`: the last may lack its zero.
static int32_t listed_paths(String list, int32_t count)
{
    int32_t paths = 0;
    for (const char *at = list.data, *end = list.data + list.length; at < end && paths < count; paths++) {
        const char *zero = (const char *)memchr(at, 0, (size_t)(end - at));
        at = zero ? zero + 1 : end;
    }
    return paths;
}

bool intake_queue_submit_files(IntakeQueue *queue, String list, int32_t count)
{
    if (count <= 0 || !list.data || list.length <= 0 || list.length >= UINT32_MAX)
        return false;
    count = listed_paths(list, count);
    os_enter_lock(&queue->lock);
    int32_t made = 0;
    IntakeCandidate *first = nullptr;
    bool room = reserve(queue, count);
    if (room) {
        first = queue->items + queue->count;
        room = copy_paths(list, count, first, &made) && made > 0;
    }
    if (room) {
        uint32_t request = ++queue->newest_request;
        for (int32_t i = 0; i < made; i++)
            first[i].request = request;
        first[0].first_of_request = 1;
        int32_t below = queue->count - 1;
        if (made == 1 && below >= 0 && sole_at(queue, below) && same_candidate(queue->items[below], first[0])) {
            // The same one file again: the older request is useless, as for pasted bytes.
            free_candidate(&queue->items[below]);
            queue->items[below] = first[0];
            queue->count--;
        }
        push_request(queue, made);
    } else {
        for (int32_t i = 0; i < made; i++)
            free_candidate(&first[i]);
    }
    os_leave_lock(&queue->lock);
    return room;
}

bool intake_queue_take(IntakeQueue *queue, IntakeCandidate *candidate)
{
    os_enter_lock(&queue->lock);
    bool taken = queue->count > 0;
    if (taken) {
        *candidate = queue->items[--queue->count];
        queue->running = 1;
        queue->running_at = queue->count;
        queue->abandon = 0;
    }
    os_leave_lock(&queue->lock);
    return taken;
}

// How telling a refusal is, to choose what a drop of several files that all
// fail says: a picture that cannot be shown says more than a file that is
// not one.
static int32_t refusal_weight(PictureRefusal refusal)
{
    switch (refusal) {
    case REFUSAL_NOT_A_PICTURE: return 1;
    case REFUSAL_UNREADABLE: return 2;
    case REFUSAL_DAMAGED: return 3;
    case REFUSAL_UNSUPPORTED: return 4;
    case REFUSAL_TOO_LARGE:
    case REFUSAL_NO_MEMORY: return 5;
    default: return 0;
    }
}

// The abandoned candidate goes back under the newcomers, unless a newer
// paste of the same bytes or the same one file makes it useless. Under the lock.
static void put_back(IntakeQueue *queue, IntakeCandidate *candidate)
{
    int32_t at = queue->running_at;
    if (at < queue->count && candidate->first_of_request && sole_at(queue, at) &&
        same_candidate(queue->items[at], *candidate)) {
        free_candidate(candidate);
        return;
    }
    if (!reserve(queue, 1)) {
        // Nowhere to keep it: it is given up, as a newer request supersedes it.
        free_candidate(candidate);
        return;
    }
    memmove(queue->items + at + 1, queue->items + at, (size_t)(queue->count - at) * sizeof(IntakeCandidate));
    queue->items[at] = *candidate;
    queue->count++;
}

// A new picture makes every older candidate useless; newer ones, queued
// while it decoded, still come after it. Under the lock.
static void publish_picture(IntakeQueue *queue, Image picture)
{
    int32_t older = queue->running_at;
    for (int32_t i = 0; i < older; i++)
        free_candidate(&queue->items[i]);
    memmove(queue->items, queue->items + older, (size_t)(queue->count - older) * sizeof(IntakeCandidate));
    queue->count -= older;
    IntakeOutcome &o = queue->outcome;
    if (o.has_picture)
        image_free(o.picture.data);
    o.has_picture = 1;
    o.picture = picture;
}

// The candidate did not decode: its request's next one inherits the most
// telling refusal, and a request with none left ended without a picture,
// which is worth a word only when nothing newer has come since. Under the lock.
static void pass_refusal(IntakeQueue *queue, IntakeCandidate *candidate, const DecodeReport &report)
{
    DecodeReport best = report;
    if (refusal_weight(candidate->refusal.refusal) >= refusal_weight(report.refusal))
        best = candidate->refusal;
    if (!candidate->first_of_request) {
        // The next of its request lies just below where it was taken from.
        queue->items[queue->running_at - 1].refusal = best;
    } else if (candidate->request == queue->newest_request) {
        queue->outcome.has_refusal = 1;
        queue->outcome.refusal = best;
    }
}

void intake_queue_finish(IntakeQueue *queue, IntakeCandidate *candidate, bool decoded, Image picture,
                         const DecodeReport &report)
{
    os_enter_lock(&queue->lock);
    queue->running = 0;
    queue->abandon = 0;
    if (decoded) {
        // Finished before it could be stopped: it still shows before the newcomers.
        publish_picture(queue, picture);
        free_candidate(candidate);
    } else if (report.refusal == REFUSAL_ABANDONED) {
        put_back(queue, candidate);
    } else {
        pass_refusal(queue, candidate, report);
        free_candidate(candidate);
    }
    queue->busy = queue->count > 0;
    bool wake = queue->outcome.has_picture || queue->outcome.has_refusal || !queue->busy;
    os_leave_lock(&queue->lock);
    // The loop paces itself while a decode runs; what came in should not
    // wait out its pause.
    if (wake && queue->collector_thread)
        os_interrupt_sleep(queue->collector_thread);
}

// Reads the file, when it is one, and decodes; the read and the decode both
// happen here, off the window's thread.
static bool decode_candidate(IntakeQueue *queue, const IntakeCandidate &candidate, Image *picture,
                             DecodeReport *report)
{
    String bytes = candidate.data;
    if (candidate.is_file) {
        bytes = String{};
        if (os_read_entire_file(candidate.data, &bytes) != 0) {
            *report = DecodeReport{};
            report->refusal = REFUSAL_UNREADABLE;
            return false;
        }
    }
    bool decoded = false;
    if (bytes.data && bytes.length >= INTAKE_MIN_BYTES) {
        decoded = decode_picture((const uint8_t *)bytes.data, bytes.length, picture, report, &queue->abandon);
    } else {
        *report = DecodeReport{};
        report->refusal = REFUSAL_NOT_A_PICTURE;
    }
    if (candidate.is_file && bytes.data)
        os_free(bytes.data);
    return decoded;
}

bool intake_queue_serve_one(IntakeQueue *queue)
{
    IntakeCandidate candidate;
    if (!intake_queue_take(queue, &candidate))
        return false;
    Image picture = {};
    DecodeReport report = {};
    bool decoded = decode_candidate(queue, candidate, &picture, &report);
    intake_queue_finish(queue, &candidate, decoded, picture, report);
    return true;
}

IntakeOutcome intake_queue_collect(IntakeQueue *queue)
{
    os_enter_lock(&queue->lock);
    IntakeOutcome outcome = queue->outcome;
    queue->outcome = IntakeOutcome{};
    os_leave_lock(&queue->lock);
    return outcome;
}

uint32_t intake_worker(void *thread_record)
{
    IntakeQueue *queue = (IntakeQueue *)((Thread *)thread_record)->user_data;
    for (;;) {
        os_enter_lock(&queue->lock);
        while (queue->count == 0)
            os_wait_condition(&queue->wake, &queue->lock);
        os_leave_lock(&queue->lock);
        intake_queue_serve_one(queue);
    }
}
