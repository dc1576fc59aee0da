// The time slice the kernel gives the calling thread. Linux 6.12 and later schedule
// ordinary threads by deadline (EEVDF): a thread that asks for a short slice gets an early
// deadline when it wakes, so it runs sooner after a wake-up, at the price of being
// preempted sooner. Right for threads that wake often to do a little on time (the UI
// thread's paint, a video output handing on a picture), wrong for decoding.
#pragma once

#include <cstdlib>

#ifdef __linux__
#include <cerrno>
#include <cstdint>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace pelorin {

// Asks for a slice of `microseconds` (the kernel keeps it within 100 us..100 ms) for the
// calling thread, keeping its policy and nice value; 0 gives back the default. True when
// the kernel took it (kernels before 6.12 take it and ignore the slice).
inline bool setThreadTimeSlice(int microseconds)
{
#if defined(__linux__) && defined(SYS_sched_setattr)
    struct Attributes // struct sched_attr, the first version (48 bytes)
    {
        std::uint32_t size;
        std::uint32_t policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime;
        std::uint64_t deadline;
        std::uint64_t period;
    };
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno != 0)
        return false;
    Attributes a {};
    a.size = sizeof(a);
    a.policy = 0; // SCHED_OTHER
    a.nice = nice;
    a.runtime = std::uint64_t(microseconds > 0 ? microseconds : 0) * 1000u;
    return syscall(SYS_sched_setattr, 0, &a, 0u) == 0;
#else
    (void)microseconds;
    return false;
#endif
}

// The slice the UI thread and the video outputs ask for: PELORIN_LATENCY_SLICE_US
// (0: the kernel's default).
inline int latencySliceMicroseconds()
{
    const char *value = std::getenv("PELORIN_LATENCY_SLICE_US");
    return value ? std::atoi(value) : 0;
}

} // namespace pelorin
