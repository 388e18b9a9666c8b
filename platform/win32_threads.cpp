// Locks and threads: critical sections held in the caller's storage, and
// threads whose procedure receives its own record.
#include "platform/win32_internal.h"

#include <string.h>

#include "platform/os_services.h"

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(Lock), "a critical section must fit a Lock");
static_assert(alignof(CRITICAL_SECTION) <= alignof(Lock), "a Lock must be aligned for a critical section");

// Counts creation attempts, failed ones included.
static volatile LONG thread_creations = 0;

static CRITICAL_SECTION *section(Lock *lock)
{
    return reinterpret_cast<CRITICAL_SECTION *>(lock->storage);
}

void os_create_lock(Lock *lock)
{
    InitializeCriticalSection(section(lock));
}

void os_delete_lock(Lock *lock)
{
    DeleteCriticalSection(section(lock));
    memset(lock, 0, sizeof(*lock));
}

void os_enter_lock(Lock *lock)
{
    EnterCriticalSection(section(lock));
}

void os_leave_lock(Lock *lock)
{
    LeaveCriticalSection(section(lock));
}

static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(Condition), "a condition variable must fit a Condition");

static CONDITION_VARIABLE *variable(Condition *condition)
{
    return reinterpret_cast<CONDITION_VARIABLE *>(condition->storage);
}

void os_create_condition(Condition *condition)
{
    InitializeConditionVariable(variable(condition));
}

void os_wait_condition(Condition *condition, Lock *lock)
{
    SleepConditionVariableCS(variable(condition), section(lock), INFINITE);
}

void os_wake_condition(Condition *condition)
{
    WakeAllConditionVariable(variable(condition));
}

// A condition variable holds no system resource on Windows.
void os_delete_condition(Condition *)
{
}

Thread *os_create_thread(ThreadProc procedure, uint64_t user_data)
{
    int32_t number = (int32_t)InterlockedIncrement(&thread_creations);
    if (!procedure)
        return nullptr;
    Thread *thread = (Thread *)os_alloc(sizeof(Thread));
    if (!thread)
        return nullptr;
    thread->number = number;
    thread->flags = 0;
    thread->user_data = user_data;
    thread->handle = nullptr;
    // x64 has a single calling convention, so the procedure is the start
    // routine itself and gets the record's address as its argument.
    HANDLE handle = CreateThread(nullptr, 0, (LPTHREAD_START_ROUTINE)procedure, thread, 0, nullptr);
    if (!handle) {
        os_free(thread);
        return nullptr;
    }
    thread->handle = handle;
    thread->flags = THREAD_FLAG_ACTIVE;
    return thread;
}

static bool is_active(const Thread *thread)
{
    return thread && (thread->flags & THREAD_FLAG_ACTIVE);
}

void os_suspend_thread(Thread *thread)
{
    if (!is_active(thread))
        return;
    thread->flags |= THREAD_FLAG_SUSPENDED;
    SuspendThread((HANDLE)thread->handle);
}

void os_resume_thread(Thread *thread)
{
    if (!is_active(thread))
        return;
    thread->flags &= (uint8_t)~THREAD_FLAG_SUSPENDED;
    ResumeThread((HANDLE)thread->handle);
}

void os_terminate_thread(Thread *thread)
{
    if (!is_active(thread))
        return;
    TerminateThread((HANDLE)thread->handle, 1);
    thread->number = 0;
    thread->flags = 0;
    thread->user_data = 0;
    thread->handle = nullptr;
}

uint32_t os_current_thread_id(void)
{
    return GetCurrentThreadId();
}

// The procedure call itself does nothing: being queued is what ends the sleep.
static void CALLBACK interrupt_nothing(ULONG_PTR)
{
}

void os_interrupt_sleep(uint32_t thread_id)
{
    HANDLE thread = OpenThread(THREAD_SET_CONTEXT, FALSE, thread_id);
    if (!thread)
        return;
    QueueUserAPC(interrupt_nothing, thread, 0);
    CloseHandle(thread);
}

void os_lower_thread_priority(void)
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}
