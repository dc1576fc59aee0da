// The decoder module's split of threads between streams: see decode_thread_share.h.
#include "vlc_plugin/decode_thread_share.h"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace pelorin {

namespace {
// libavcodec gains little beyond this many threads for one stream, and each frame thread
// holds pictures of its own.
constexpr int kMaxThreadsPerStream = 16;
} // namespace

int decodeThreadsPerStream(int cores, int streams)
{
    cores = std::max(1, cores);
    if (streams <= 1)
        return std::min(cores, kMaxThreadsPerStream);
    return std::clamp(cores / streams, 1, kMaxThreadsPerStream);
}

int availableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
#endif
    return std::max(1, int(std::thread::hardware_concurrency()));
}

DecodeThreadRegistry &DecodeThreadRegistry::instance()
{
    // Never destroyed, like the picture clocks: decoder threads may close after exit handlers.
    static DecodeThreadRegistry *registry = new DecodeThreadRegistry;
    return *registry;
}

DecodeThreadRegistry::DecodeThreadRegistry()
    : m_cores(availableCores())
{
}

int DecodeThreadRegistry::threadsPerStream() const
{
    return decodeThreadsPerStream(m_cores, streams());
}

} // namespace pelorin
