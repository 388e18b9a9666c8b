// Holds the calling thread, and the threads it starts meanwhile, to one
// core: a thread woken there runs in the waker's place, so an order of
// steps that a race needs comes at once instead of once in a long while.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

struct OneCore {
#ifdef _WIN32
    DWORD_PTR process_mask = 0, system_mask = 0;
    OneCore()
    {
        if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask)
            SetProcessAffinityMask(GetCurrentProcess(), process_mask & (~process_mask + 1));
    }
    ~OneCore()
    {
        if (process_mask)
            SetProcessAffinityMask(GetCurrentProcess(), process_mask);
    }
#else
    cpu_set_t before;
    bool held = false;
    OneCore()
    {
        if (sched_getaffinity(0, sizeof(before), &before) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
            if (CPU_ISSET(cpu, &before)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                held = sched_setaffinity(0, sizeof(one), &one) == 0;
                return;
            }
        }
    }
    ~OneCore()
    {
        if (held)
            sched_setaffinity(0, sizeof(before), &before);
    }
#endif
    OneCore(const OneCore &) = delete;
    OneCore &operator=(const OneCore &) = delete;
};
