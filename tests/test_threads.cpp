// Locks and threads, driven by real threads.
#include "platform/os_services.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <vector>

// Sleeps until the condition holds; false if it never does (about ten
// seconds at least). Only a broken implementation waits that long.
template <typename Condition>
static bool eventually(Condition done)
{
    // Between two looks the thread sleeps one millisecond, so a condition that comes true soon
    // costs little time, and the full 10000 rounds are spent only when it stays false.
    for (int i = 0; i < 10000; i++) {
        if (done())
            return true;
        os_sleep_milliseconds(1);
    }
    // One more look after the last sleep, so a condition that came true during that sleep still
    // counts.
    return done();
}

// Raised by do_nothing and sleep_until_stopped as their last act. A test sets it to 0 before it
// creates such threads and waits for the number it started, so the next test never sees a late
// increment.
static std::atomic<int> finished(0);

static uint32_t do_nothing(void *)
{
    finished++;
    return 0;
}

// ------------------------------------------------------------------- locks

struct Contention {
    Lock lock;
    // 1 while a thread is between its enter and its leave. A thread that finds it set on the way
    // in has overlapped with the other one.
    volatile int inside;
    // A plain volatile number and not an atomic: only the lock may keep its updates apart, or the
    // test would prove nothing.
    volatile int64_t counter;
    // Atomic so that the count is right even when the lock fails and both threads are inside.
    std::atomic<int> overlaps;
    std::atomic<int> done;
};
static Contention contention;
static const int CONTENTION_ROUNDS = 20000;

// A read-modify-write with a pause inside: unguarded, two threads would
// overlap and lose counts.
static uint32_t contend(void *)
{
    for (int i = 0; i < CONTENTION_ROUNDS; i++) {
        os_enter_lock(&contention.lock);
        if (contention.inside)
            contention.overlaps++;
        contention.inside = 1;
        // The value is read here and written back plus one after the pause. Were the other thread
        // let in between, its increments would be overwritten and the total would fall short.
        int64_t seen = contention.counter;
        // The volatile loop variable keeps the empty loop from being optimised away; it widens the
        // gap between the read and the write.
        for (volatile int pause = 0; pause < 20; pause++) {
        }
        contention.counter = seen + 1;
        contention.inside = 0;
        os_leave_lock(&contention.lock);
    }
    // Counted after the last leave, so once it reads 2 neither thread will touch the lock again
    // and the test may delete it.
    contention.done++;
    return 0;
}

TEST(Lock, TwoThreadsNeverInterleaveInside)
{
    os_create_lock(&contention.lock);
    contention.inside = 0;
    contention.counter = 0;
    contention.overlaps = 0;
    contention.done = 0;
    Thread *a = os_create_thread(contend, 0);
    Thread *b = os_create_thread(contend, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(eventually([] { return contention.done == 2; }));
    EXPECT_EQ(contention.overlaps, 0);
    // Two threads of 20000 rounds each must give exactly 40000; a lower total means lost updates.
    EXPECT_EQ(contention.counter, 2 * CONTENTION_ROUNDS);
    os_delete_lock(&contention.lock);
    os_free(a);
    os_free(b);
}

static Lock shared_lock;
static std::atomic<int> other_entered(0);
static std::atomic<int> other_left(0);

static uint32_t enter_shared_lock(void *)
{
    os_enter_lock(&shared_lock);
    // Set while the lock is held, so a 1 proves that this thread got in.
    other_entered = 1;
    os_leave_lock(&shared_lock);
    other_left = 1;
    return 0;
}

TEST(Lock, OwnerMayEnterAgainAndMustLeaveAsOften)
{
    os_create_lock(&shared_lock);
    other_entered = 0;
    other_left = 0;
    // Two enters and one leave keep one hold, so the other thread has to block until the second
    // leave below.
    os_enter_lock(&shared_lock);
    os_enter_lock(&shared_lock); // the owner does not block on itself
    os_leave_lock(&shared_lock);
    Thread *other = os_create_thread(enter_shared_lock, 0);
    ASSERT_NE(other, nullptr);
    // Time for the other thread to reach the lock. On a slow machine it may not have got there,
    // which lets the next check pass but never makes it fail.
    os_sleep_milliseconds(30);
    EXPECT_EQ(other_entered, 0) << "still held once";
    os_leave_lock(&shared_lock);
    EXPECT_TRUE(eventually([] { return other_entered == 1; }));
    // Deleted only once the other thread is done with it.
    EXPECT_TRUE(eventually([] { return other_left == 1; }));
    os_delete_lock(&shared_lock);
    os_free(other);
}

TEST(Lock, DeletedLockReadsAllZero)
{
    Lock lock;
    // Filled with a non-zero pattern first, so zeroes found at the end were written by the lock
    // functions and were not there by chance.
    memset(&lock, 0xAB, sizeof(lock));
    for (int round = 0; round < 2; round++) { // a deleted lock may be initialised again
        os_create_lock(&lock);
        os_enter_lock(&lock);
        os_leave_lock(&lock);
        os_delete_lock(&lock);
        Lock zero;
        memset(&zero, 0, sizeof(zero));
        // Compares every byte of the record, padding included.
        EXPECT_EQ(memcmp(&lock, &zero, sizeof(lock)), 0) << "round " << round;
    }
}

// ----------------------------------------------------------------- threads

static std::atomic<Thread *> seen_record(nullptr);
static std::atomic<uint64_t> seen_user_data(0);
static std::atomic<uint32_t> seen_thread_id(0);

static uint32_t report_self(void *record)
{
    seen_user_data = ((Thread *)record)->user_data;
    seen_thread_id = os_current_thread_id();
    // Stored last, because the test waits for this one: once it is set, the user data and the
    // thread id are there too.
    seen_record = (Thread *)record;
    return 0;
}

TEST(Thread, ProcedureReceivesItsOwnRecord)
{
    seen_record = nullptr;
    // The upper half is not zero either, so a value cut to 32 bits on its way to the thread would
    // show.
    Thread *thread = os_create_thread(report_self, 0x1234567890ABCDEFull);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(eventually([] { return seen_record.load() != nullptr; }));
    EXPECT_EQ(seen_record.load(), thread);
    EXPECT_EQ(seen_user_data.load(), 0x1234567890ABCDEFull);
    EXPECT_EQ(thread->user_data, 0x1234567890ABCDEFull);
    EXPECT_GT(thread->number, 0);
    // The procedure may have returned by now. The flag and the handle are expected to stay in the
    // record all the same.
    EXPECT_EQ(thread->flags, THREAD_FLAG_ACTIVE);
    EXPECT_NE(thread->handle, nullptr);
    EXPECT_NE(seen_thread_id.load(), os_current_thread_id());
    EXPECT_EQ(os_current_thread_id(), os_current_thread_id());
    os_free(thread);
}

TEST(Thread, EveryAttemptUsesUpANumber)
{
    finished = 0;
    Thread *first = os_create_thread(do_nothing, 0);
    Thread *second = os_create_thread(do_nothing, 0);
    EXPECT_EQ(os_create_thread(nullptr, 0), nullptr) << "no procedure: refused";
    Thread *third = os_create_thread(do_nothing, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(second->number, first->number + 1);
    // If the first thread got number 5, the second has 6, the refused attempt used 7 and the third
    // has 8.
    EXPECT_EQ(third->number, second->number + 2) << "the refused attempt kept its number";
    EXPECT_TRUE(eventually([] { return finished == 3; }));
    os_free(first);
    os_free(second);
    os_free(third);
}

static const int CREATORS = 4;
static const int CREATIONS_EACH = 16;
// One row for each creator, which writes only there, so the rows need no lock. The test reads them
// after all creators have reported.
static Thread *created[CREATORS][CREATIONS_EACH];
static std::atomic<int> creators_done(0);

static uint32_t create_many(void *record)
{
    // The user data carries the creator's row in the table.
    uint64_t me = ((Thread *)record)->user_data;
    for (int i = 0; i < CREATIONS_EACH; i++)
        created[me][i] = os_create_thread(do_nothing, 0);
    creators_done++;
    return 0;
}

TEST(Thread, ConcurrentCreationsGetDistinctNumbers)
{
    finished = 0;
    creators_done = 0;
    Thread *creators[CREATORS];
    for (int c = 0; c < CREATORS; c++)
        ASSERT_NE(creators[c] = os_create_thread(create_many, (uint64_t)c), nullptr);
    ASSERT_TRUE(eventually([] { return creators_done == CREATORS; }));
    // The 4 creators start 16 threads each, so 64 must finish before their records are freed.
    ASSERT_TRUE(eventually([] { return finished == CREATORS * CREATIONS_EACH; }));
    std::vector<int32_t> numbers;
    for (int c = 0; c < CREATORS; c++) {
        numbers.push_back(creators[c]->number);
        for (int i = 0; i < CREATIONS_EACH; i++) {
            ASSERT_NE(created[c][i], nullptr);
            numbers.push_back(created[c][i]->number);
        }
    }
    // Which thread gets which number depends on scheduling, so the 68 numbers, 4 creators and 64
    // created, are sorted before they are checked for gaps.
    std::sort(numbers.begin(), numbers.end());
    for (size_t i = 1; i < numbers.size(); i++)
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "distinct and without gaps";
    for (int c = 0; c < CREATORS; c++) {
        for (int i = 0; i < CREATIONS_EACH; i++)
            os_free(created[c][i]);
        os_free(creators[c]);
    }
}

static std::atomic<int> stop_sleeper(0);

static uint32_t sleep_until_stopped(void *)
{
    while (!stop_sleeper)
        os_sleep_milliseconds(1);
    finished++;
    return 0;
}

TEST(Thread, SuspendAndResumeFollowTheFlagRules)
{
    os_suspend_thread(nullptr);
    os_resume_thread(nullptr);
    os_terminate_thread(nullptr);

    // The handle is no thread's, it only points back at the record. The calls must stop at the
    // missing flag before they use it.
    Thread inactive = {7, THREAD_FLAG_SUSPENDED, 99, (void *)&inactive};
    Thread before;
    // Copied as raw bytes because the comparison below covers padding too.
    memcpy(&before, &inactive, sizeof(Thread));
    os_suspend_thread(&inactive);
    os_resume_thread(&inactive);
    os_terminate_thread(&inactive);
    EXPECT_EQ(memcmp(&before, &inactive, sizeof(Thread)), 0) << "no THREAD_FLAG_ACTIVE: left alone";

    finished = 0;
    stop_sleeper = 0;
    Thread *thread = os_create_thread(sleep_until_stopped, 0);
    ASSERT_NE(thread, nullptr);
    os_suspend_thread(thread);
    EXPECT_EQ(thread->flags, THREAD_FLAG_ACTIVE | THREAD_FLAG_SUSPENDED);
    // The flag is already set and stays one bit, while the system now counts two suspensions. The
    // first resume clears the flag but leaves the thread halted.
    os_suspend_thread(thread);
    os_resume_thread(thread);
    EXPECT_EQ(thread->flags, THREAD_FLAG_ACTIVE) << "one bit, not a count";
    os_resume_thread(thread); // balances the second suspend at the system level
    stop_sleeper = 1;
    EXPECT_TRUE(eventually([] { return finished == 1; })) << "the thread runs again";
    os_free(thread);
}

static std::atomic<int> beats(0);

static uint32_t beat_forever(void *)
{
    for (;;) {
        beats++;
        os_sleep_milliseconds(1);
    }
    return 0;
}

TEST(Thread, TerminateStopsTheThreadAndZeroesTheRecord)
{
    beats = 0;
    Thread *thread = os_create_thread(beat_forever, 42);
    ASSERT_NE(thread, nullptr);
    // Makes sure the thread is really running before it is terminated.
    ASSERT_TRUE(eventually([] { return beats > 0; }));
    os_terminate_thread(thread);
    EXPECT_EQ(thread->number, 0);
    EXPECT_EQ(thread->flags, 0);
    EXPECT_EQ(thread->user_data, 0u);
    EXPECT_EQ(thread->handle, nullptr);
    os_terminate_thread(thread); // no longer active: nothing happens
    EXPECT_EQ(thread->flags, 0);
    // The beat stops for good once the thread has ended.
    EXPECT_TRUE(eventually([] {
        // The thread adds a beat about every millisecond, so two equal readings 20 milliseconds
        // apart mean it has stopped.
        int before = beats;
        os_sleep_milliseconds(20);
        return beats == before;
    }));
    os_free(thread);
}

static Lock waiting_lock;
static ::Condition waiting_wake;
static int waiting_value; // under waiting_lock
static std::atomic<int> woken_with(0);

static uint32_t wait_for_value(void *)
{
    os_enter_lock(&waiting_lock);
    // Checked again after each wake, and before the first wait, so neither a wake without a value
    // nor a value set before this thread arrived leads it astray.
    while (waiting_value == 0)
        os_wait_condition(&waiting_wake, &waiting_lock);
    woken_with = waiting_value;
    os_leave_lock(&waiting_lock);
    return 0;
}

TEST(Condition, AWaitingThreadSleepsUntilWokenAndSeesTheChange)
{
    os_create_lock(&waiting_lock);
    os_create_condition(&waiting_wake);
    waiting_value = 0;
    woken_with = 0;
    static Thread *waiter = os_create_thread(wait_for_value, 0); // records are never freed
    ASSERT_NE(waiter, nullptr);
    os_sleep_milliseconds(50);
    EXPECT_EQ(woken_with, 0) << "nothing to see yet";
    os_enter_lock(&waiting_lock);
    // Changed and signalled under the lock, so the change cannot fall between the waiter's check
    // and its wait and be missed.
    waiting_value = 7;
    os_wake_condition(&waiting_wake);
    os_leave_lock(&waiting_lock);
    EXPECT_TRUE(eventually([] { return woken_with == 7; }));
}

static std::atomic<uint32_t> sleeper_id(0);
// -1 until the sleep has ended; the test takes any value from 0 up as its end.
static std::atomic<int64_t> slept_us(-1);

static uint32_t sleep_long(void *)
{
    sleeper_id = os_current_thread_id();
    int64_t start = os_ticks();
    os_sleep_milliseconds(5000);
    slept_us = (int64_t)os_ticks_to_microseconds(os_ticks() - start);
    return 0;
}

TEST(Thread, AnInterruptedSleepEndsEarly)
{
    os_init_timer(); // a test program has no start-up to do it
    slept_us = -1;
    sleeper_id = 0;
    static Thread *sleeper = os_create_thread(sleep_long, 0); // records are never freed
    ASSERT_NE(sleeper, nullptr);
    ASSERT_TRUE(eventually([] { return sleeper_id != 0; }));
    // Again until it ends: an interrupt that comes before the sleep has
    // begun may end nothing.
    ASSERT_TRUE(eventually([] {
        os_interrupt_sleep(sleeper_id);
        return slept_us >= 0;
    }));
    // Four seconds in microseconds, a second below the five that were asked for, so a sleep that
    // ran out by itself cannot pass.
    EXPECT_LT(slept_us, 4000000) << "the sleep ran its whole course";
}
