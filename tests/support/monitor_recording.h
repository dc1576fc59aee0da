// What a sound device played, and when: records a PulseAudio source (a device's monitor) and
// keeps, for every millisecond, the loudest sample and the time it was played on the
// device (the monotonic clock in microseconds, libVLC's clock). The time comes from the
// recording's latency as PulseAudio reports it, negative for a monitor, which hears its
// device ahead of time.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace pelorin::testing {

std::int64_t clockUs(); // libVLC's clock

class MonitorRecording
{
public:
    struct Slice
    {
        std::int64_t playedAt = 0; // µs, libVLC's clock
        int peak = 0; // 0..32767
    };

    ~MonitorRecording() { stop(); }
    // `source`: e.g. "deviceA.monitor" or "@DEFAULT_MONITOR@". False without a server.
    bool start(const char *source);
    void stop();
    std::vector<Slice> slices() const;

    // When the sound rose above `level` after at least `quietMs` below it, from `from` on.
    std::vector<std::int64_t> onsets(int level, int quietMs, std::int64_t from = 0) const;

private:
    static void read(pa_stream *s, std::size_t bytes, void *self);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    // Mainloop thread only: the slice being filled.
    int m_inSlice = 0;
    int m_slicePeak = 0;
    std::vector<int> m_pending; // slices completed since the last timing
    mutable std::mutex m_mutex;
    std::vector<Slice> m_slices;
};

} // namespace pelorin::testing
