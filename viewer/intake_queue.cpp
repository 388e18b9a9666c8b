// The queue between pastes and drops and the decode worker.
#include "viewer/intake_queue.h"

#include <string.h>

#include <algorithm>

#include "render/image.h"

// Encoded pictures of 8 bytes or fewer are not offered to the decoder.
static const int64_t INTAKE_MIN_BYTES = 9;

void intake_queue_init(IntakeQueue *queue)
{
    queue->items = nullptr;
    queue->count = queue->capacity = 0;
    queue->newest_request = 0;
    queue->running = 0;
    queue->running_request = 0;
    queue->abandon = 0;
    queue->busy = 0;
    queue->outcome = IntakeOutcome{};
    queue->collector_thread = 0;
    queue->reading = 0;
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
    return !a.unread && !b.unread && a.is_file == b.is_file && a.data.length == b.data.length &&
           memcmp(a.data.data, b.data.data, (size_t)a.data.length) == 0;
}

// Whether the candidate at i is all that is left of its request, none of
// it out with the worker either.
static bool sole_at(const IntakeQueue *queue, int32_t i)
{
    const IntakeCandidate *items = queue->items;
    if (queue->running && queue->running_request == items[i].request)
        return false;
    return items[i].first_of_request && (i + 1 == queue->count || items[i + 1].request != items[i].request);
}

// Pasting the same bytes, or dropping the same one file, again makes the
// older copy useless: if the newer does not decode, neither would it.
// Whether the candidate at i is such a copy of `request`, a request of one
// candidate. Under the lock.
static bool repeats(const IntakeQueue *queue, int32_t i, const IntakeCandidate &request)
{
    return sole_at(queue, i) && same_candidate(queue->items[i], request);
}

static void remove_at(IntakeQueue *queue, int32_t at)
{
    free_candidate(&queue->items[at]);
    memmove(queue->items + at, queue->items + at + 1, (size_t)(queue->count - at - 1) * sizeof(IntakeCandidate));
    queue->count--;
}

// A newer request's candidates have joined the queue: the running decode
// gives way to them. Under the lock.
static void announce_request(IntakeQueue *queue)
{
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
    int32_t top = queue->count - 1;
    if (top >= 0 && repeats(queue, top, candidate))
        remove_at(queue, top);
    bool room = reserve(queue, 1);
    if (room) {
        candidate.request = ++queue->newest_request;
        candidate.first_of_request = 1;
        queue->items[queue->count++] = candidate;
        announce_request(queue);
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

// The list's files as candidates of one request, placed at `at` (those
// above move up); their number, or 0 when the list names none or no room
// could be had. Under the lock.
static int32_t insert_files(IntakeQueue *queue, int32_t at, String list, int32_t count, uint32_t request)
{
    if (count <= 0 || !list.data || list.length <= 0 || list.length >= UINT32_MAX)
        return 0;
    count = listed_paths(list, count);
    if (!reserve(queue, count))
        return 0;
    // Copied above the queue first, so a failure leaves it as it was.
    IntakeCandidate *copies = queue->items + queue->count;
    int32_t made = 0;
    if (!copy_paths(list, count, copies, &made) || made == 0) {
        for (int32_t i = 0; i < made; i++)
            free_candidate(&copies[i]);
        return 0;
    }
    for (int32_t i = 0; i < made; i++)
        copies[i].request = request;
    copies[0].first_of_request = 1;
    // Turned into place: the copies come before everything from `at` up.
    std::rotate(queue->items + at, copies, copies + made);
    queue->count += made;
    return made;
}

bool intake_queue_submit_files(IntakeQueue *queue, String list, int32_t count)
{
    os_enter_lock(&queue->lock);
    uint32_t request = queue->newest_request + 1;
    int32_t made = insert_files(queue, queue->count, list, count, request);
    if (made > 0) {
        queue->newest_request = request;
        int32_t below = queue->count - 2;
        if (made == 1 && below >= 0 && repeats(queue, below, queue->items[below + 1]))
            remove_at(queue, below);
        announce_request(queue);
    }
    os_leave_lock(&queue->lock);
    return made > 0;
}

bool intake_queue_submit_paste(IntakeQueue *queue)
{
    os_enter_lock(&queue->lock);
    bool room = reserve(queue, 1);
    if (room) {
        IntakeCandidate candidate = {};
        candidate.request = ++queue->newest_request;
        candidate.first_of_request = 1;
        candidate.unread = 1;
        queue->items[queue->count++] = candidate;
        announce_request(queue);
    }
    os_leave_lock(&queue->lock);
    return room;
}

// The newest paste waiting for its read. Under the lock.
static bool begin_read_locked(IntakeQueue *queue, uint32_t *request)
{
    if (queue->reading)
        return false;
    for (int32_t i = queue->count - 1; i >= 0; i--) {
        if (queue->items[i].unread) {
            *request = queue->items[i].request;
            queue->reading = 1;
            return true;
        }
    }
    return false;
}

bool intake_queue_begin_read(IntakeQueue *queue, uint32_t *request)
{
    os_enter_lock(&queue->lock);
    bool begun = begin_read_locked(queue, request);
    os_leave_lock(&queue->lock);
    return begun;
}

// Pastes made before the read began would all read what it read, so only
// the newest of them stays; the index of the read one, or -1 when a picture
// decoded since has made it useless. Under the lock.
static int32_t gather_read_pastes(IntakeQueue *queue, uint32_t request)
{
    int32_t found = -1;
    for (int32_t i = queue->count - 1; i >= 0; i--) {
        if (!queue->items[i].unread || queue->items[i].request > request)
            continue;
        if (found < 0 && queue->items[i].request == request) {
            found = i;
            continue;
        }
        remove_at(queue, i);
        if (found > i)
            found--;
    }
    return found;
}

// A paste whose clipboard held nothing usable ends there. Under the lock.
static void refuse_paste(IntakeQueue *queue, uint32_t request, PictureRefusal refusal)
{
    if (request != queue->newest_request)
        return;
    queue->outcome.has_refusal = 1;
    queue->outcome.refusal = DecodeReport{};
    queue->outcome.refusal.refusal = refusal;
}

// Puts what was read in the paste's place: its bytes, or the files it named.
// False when it brought nothing to decode. Under the lock.
static bool fill_paste(IntakeQueue *queue, int32_t at, const IntakeRead &read)
{
    IntakeCandidate *paste = &queue->items[at];
    if (read.result == 0 && read.bytes.data && read.bytes.length >= INTAKE_MIN_BYTES) {
        paste->data = read.bytes;
        paste->unread = 0;
        return true;
    }
    uint32_t request = paste->request;
    if (read.bytes.data)
        os_free(read.bytes.data);
    remove_at(queue, at);
    if (read.result == 0 && read.files.data && insert_files(queue, at, read.files, read.file_count, request) > 0)
        return true;
    refuse_paste(queue, request, read.result == 2 ? REFUSAL_NOTHING_TO_PASTE : REFUSAL_NOT_A_PICTURE);
    return false;
}

void intake_queue_finish_read(IntakeQueue *queue, uint32_t request, const IntakeRead &read)
{
    os_enter_lock(&queue->lock);
    queue->reading = 0;
    int32_t at = gather_read_pastes(queue, request);
    bool refused = false;
    if (at >= 0)
        refused = !fill_paste(queue, at, read);
    else if (read.bytes.data)
        os_free(read.bytes.data);
    queue->busy = queue->count > 0 || queue->running;
    os_wake_condition(&queue->wake);
    os_leave_lock(&queue->lock);
    if ((refused || !queue->busy) && queue->collector_thread)
        os_interrupt_sleep(queue->collector_thread);
}

// Where the running candidate belongs: the queue runs from the oldest
// request up, and what is left of the running one's request lies below it
// (its later files were tried first), so it goes above every candidate of
// its request or an older one. Under the lock.
static int32_t running_slot(const IntakeQueue *queue)
{
    int32_t at = 0;
    while (at < queue->count && queue->items[at].request <= queue->running_request)
        at++;
    return at;
}

// The newest candidate, unless it is a paste still waiting for its read:
// nothing older may go before it. Under the lock.
static bool take_locked(IntakeQueue *queue, IntakeCandidate *candidate)
{
    if (queue->count == 0 || queue->items[queue->count - 1].unread)
        return false;
    *candidate = queue->items[--queue->count];
    queue->running = 1;
    queue->running_request = candidate->request;
    queue->abandon = 0;
    return true;
}

bool intake_queue_take(IntakeQueue *queue, IntakeCandidate *candidate)
{
    os_enter_lock(&queue->lock);
    bool taken = take_locked(queue, candidate);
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
// copy of it makes it useless. Under the lock.
static void put_back(IntakeQueue *queue, IntakeCandidate *candidate)
{
    int32_t at = running_slot(queue);
    if (at < queue->count && candidate->first_of_request && repeats(queue, at, *candidate)) {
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

// The last part of a file's path, cut to the room there is without
// splitting a character; "" for pasted bytes.
static void file_name(const IntakeCandidate &candidate, char *name, int32_t capacity)
{
    name[0] = 0;
    if (!candidate.is_file || !candidate.data.data)
        return;
    const char *path = candidate.data.data, *last = path;
    for (const char *c = path; *c; c++)
        if (*c == '/' || *c == '\\')
            last = c + 1;
    int32_t length = (int32_t)strnlen(last, (size_t)capacity);
    if (length >= capacity) {
        length = capacity - 1;
        while (length > 0 && ((uint8_t)last[length] & 0xC0) == 0x80)
            length--;
    }
    memcpy(name, last, (size_t)length);
    name[length] = 0;
}

// A new picture makes every older candidate useless; newer ones, queued
// while it decoded, still come after it. Under the lock.
static void publish_picture(IntakeQueue *queue, Image picture, const IntakeCandidate &from)
{
    int32_t older = running_slot(queue);
    for (int32_t i = 0; i < older; i++)
        free_candidate(&queue->items[i]);
    memmove(queue->items, queue->items + older, (size_t)(queue->count - older) * sizeof(IntakeCandidate));
    queue->count -= older;
    IntakeOutcome &o = queue->outcome;
    if (o.has_picture)
        image_free(o.picture.data);
    o.has_picture = 1;
    o.picture = picture;
    file_name(from, o.name, INTAKE_NAME_CAPACITY);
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
        queue->items[running_slot(queue) - 1].refusal = best;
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
        publish_picture(queue, picture, *candidate);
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

// The clipboard read for a paste, and what it brought put in the paste's place.
static void read_for(IntakeQueue *queue, uint32_t request)
{
    IntakeRead read = {};
    read.result = os_read_clipboard_picture(&read.bytes, &read.files, &read.file_count);
    intake_queue_finish_read(queue, request, read);
    if (read.files.data)
        os_free(read.files.data);
}

// The candidate decoded, and what that gave handed back to the queue.
static void decode_taken(IntakeQueue *queue, IntakeCandidate *candidate)
{
    Image picture = {};
    DecodeReport report = {};
    bool decoded = decode_candidate(queue, *candidate, &picture, &report);
    intake_queue_finish(queue, candidate, decoded, picture, report);
}

bool intake_queue_serve_one(IntakeQueue *queue)
{
    uint32_t request;
    if (intake_queue_begin_read(queue, &request)) {
        read_for(queue, request);
        return true;
    }
    IntakeCandidate candidate;
    if (!intake_queue_take(queue, &candidate))
        return false;
    decode_taken(queue, &candidate);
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
        IntakeCandidate candidate;
        os_enter_lock(&queue->lock);
        while (!take_locked(queue, &candidate))
            os_wait_condition(&queue->wake, &queue->lock);
        os_leave_lock(&queue->lock);
        decode_taken(queue, &candidate);
    }
}

uint32_t intake_clipboard_reader(void *thread_record)
{
    IntakeQueue *queue = (IntakeQueue *)((Thread *)thread_record)->user_data;
    for (;;) {
        uint32_t request;
        os_enter_lock(&queue->lock);
        while (!begin_read_locked(queue, &request))
            os_wait_condition(&queue->wake, &queue->lock);
        os_leave_lock(&queue->lock);
        read_for(queue, request);
    }
}
