// How many libavcodec threads each stream of the decoder module decodes with, so that all
// streams together about match the cores the process may run on: a lone stream uses frame
// and slice threads up to the core count, many streams one thread each. The registry is one
// per process (the module is loaded once); streams join and leave it as they open and close,
// and each reopens its decoder at a key frame when its share changes.
#pragma once

#include <atomic>

namespace pelorin {

// The split itself: threads per stream for `streams` streams on `cores` cores.
int decodeThreadsPerStream(int cores, int streams);

// The cores this process may run on (its CPU affinity), at least 1.
int availableCores();

class DecodeThreadRegistry
{
public:
    static DecodeThreadRegistry &instance();

    // A stream opens (join) or closes (leave).
    void join() { m_streams.fetch_add(1, std::memory_order_relaxed); }
    void leave() { m_streams.fetch_sub(1, std::memory_order_relaxed); }
    // The threads a stream should decode with now.
    int threadsPerStream() const;
    int streams() const { return m_streams.load(std::memory_order_relaxed); }
    int cores() const { return m_cores; }

    // What the open decoders use: a stream moves `delta` threads in or out as it opens,
    // reopens or closes (for the trace and the module's query).
    void addThreadsInUse(int delta) { m_threadsInUse.fetch_add(delta, std::memory_order_relaxed); }
    int threadsInUse() const { return m_threadsInUse.load(std::memory_order_relaxed); }

private:
    DecodeThreadRegistry();
    const int m_cores;
    std::atomic<int> m_streams { 0 };
    std::atomic<int> m_threadsInUse { 0 };
};

} // namespace pelorin
