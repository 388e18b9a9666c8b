// Locks and threads for the native build: a recursive mutex stands in for the
// critical section, so a thread may enter a lock it already holds.
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#endif

#include <atomic>

#include "platform/os_services.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORREL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUORREL_ASAN 1
#endif
#if defined(QUORREL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

static_assert(sizeof(pthread_mutex_t) <= sizeof(Lock), "a mutex must fit a Lock");
static_assert(alignof(pthread_mutex_t) <= alignof(Lock), "a Lock must be aligned for a mutex");
static_assert(sizeof(pthread_t) <= sizeof(void *), "a thread id must fit Thread.handle");

// Counts creation attempts, failed ones included.
static std::atomic<int32_t> thread_creations(0);

// The record the caller sees, followed by what the start routine needs:
// pthreads want a different procedure type, so the procedure rides along.
struct PosixThread {
    Thread thread;
    ThreadProc procedure;
};

static pthread_mutex_t *mutex(Lock *lock)
{
    return reinterpret_cast<pthread_mutex_t *>(lock->storage);
}

void os_create_lock(Lock *lock)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex(lock), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void os_delete_lock(Lock *lock)
{
    pthread_mutex_destroy(mutex(lock));
    memset(lock, 0, sizeof(*lock));
}

void os_enter_lock(Lock *lock)
{
    pthread_mutex_lock(mutex(lock));
}

void os_leave_lock(Lock *lock)
{
    pthread_mutex_unlock(mutex(lock));
}

static_assert(sizeof(pthread_cond_t) <= sizeof(Condition), "a condition variable must fit a Condition");

static pthread_cond_t *variable(Condition *condition)
{
    return reinterpret_cast<pthread_cond_t *>(condition->storage);
}

void os_create_condition(Condition *condition)
{
    pthread_cond_init(variable(condition), nullptr);
}

// The recursive mutex is released whole by the wait when held once, as the
// critical section is on Windows.
void os_wait_condition(Condition *condition, Lock *lock)
{
    pthread_cond_wait(variable(condition), mutex(lock));
}

void os_wake_condition(Condition *condition)
{
    pthread_cond_broadcast(variable(condition));
}

void os_delete_condition(Condition *condition)
{
    pthread_cond_destroy(variable(condition));
}

#if defined(QUORREL_ASAN)
// A cancelled thread's frames are unwound behind the address sanitizer's
// back; their stale poison would trip its own thread clean-up, so the dead
// part of the stack is cleared on the way out.
struct UnwoundStack {
    ~UnwoundStack()
    {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0)
            return;
        void *low = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&attributes, &low, &size);
        pthread_attr_destroy(&attributes);
        char *here = (char *)__builtin_frame_address(0);
        if (low && here > (char *)low)
            ASAN_UNPOISON_MEMORY_REGION(low, (size_t)(here - (char *)low));
    }
};
#endif

static void *thread_start(void *argument)
{
#if defined(QUORREL_ASAN)
    UnwoundStack unwound;
#endif
    PosixThread *record = (PosixThread *)argument;
    // Read before the procedure runs: the record is not touched afterwards.
    ThreadProc procedure = record->procedure;
    return (void *)(uintptr_t)procedure(&record->thread);
}

static pthread_t thread_id(const Thread *thread)
{
    pthread_t id;
    memcpy(&id, &thread->handle, sizeof(id));
    return id;
}

// Threads are never joined nor detached: like a Windows handle that is never
// closed, the id stays valid for terminate even after the thread has ended.
Thread *os_create_thread(ThreadProc procedure, uint64_t user_data)
{
    int32_t number = thread_creations.fetch_add(1) + 1;
    if (!procedure)
        return nullptr;
    PosixThread *record = (PosixThread *)os_alloc(sizeof(PosixThread));
    if (!record)
        return nullptr;
    record->thread.number = number;
    record->thread.flags = 0;
    record->thread.user_data = user_data;
    record->thread.handle = nullptr;
    record->procedure = procedure;
    pthread_t id;
    if (pthread_create(&id, nullptr, thread_start, record) != 0) {
        os_free(record);
        return nullptr;
    }
    memcpy(&record->thread.handle, &id, sizeof(id));
    record->thread.flags = THREAD_FLAG_ACTIVE;
    return &record->thread;
}

static bool is_active(const Thread *thread)
{
    return thread && (thread->flags & THREAD_FLAG_ACTIVE);
}

// POSIX cannot suspend another thread; the flag still follows the calls.
void os_suspend_thread(Thread *thread)
{
    if (is_active(thread))
        thread->flags |= THREAD_FLAG_SUSPENDED;
}

void os_resume_thread(Thread *thread)
{
    if (is_active(thread))
        thread->flags &= (uint8_t)~THREAD_FLAG_SUSPENDED;
}

void os_terminate_thread(Thread *thread)
{
    if (!is_active(thread))
        return;
    // Deferred cancellation: the thread ends at its next cancellation point.
    pthread_cancel(thread_id(thread));
    thread->number = 0;
    thread->flags = 0;
    thread->user_data = 0;
    thread->handle = nullptr;
}

uint32_t os_current_thread_id(void)
{
#if defined(__linux__)
    return (uint32_t)syscall(SYS_gettid);
#else
    return (uint32_t)(uintptr_t)pthread_self();
#endif
}

#if defined(__linux__)
// The handler does nothing: arriving is what ends the nanosleep. Installed
// once, without SA_RESTART; SIGURG is ignored by default, so a stray one
// elsewhere changes nothing.
static void interrupt_nothing(int)
{
}

void os_interrupt_sleep(uint32_t thread_id)
{
    static std::atomic<bool> installed(false);
    if (!installed.exchange(true)) {
        struct sigaction action = {};
        action.sa_handler = interrupt_nothing;
        sigemptyset(&action.sa_mask);
        sigaction(SIGURG, &action, nullptr);
    }
    syscall(SYS_tgkill, (long)getpid(), (long)thread_id, SIGURG);
}
#else
void os_interrupt_sleep(uint32_t thread_id)
{
    (void)thread_id;
}
#endif

// Linux gives each thread its own nice value; elsewhere the call changes
// nothing or the whole process, and is left out.
void os_lower_thread_priority(void)
{
#if defined(__linux__)
    setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), 10);
#endif
}
