// A device's monitor, recorded with the time each millisecond was played.
#include "support/monitor_recording.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace pelorin::testing {

namespace {
// Records a PulseAudio source on a loop thread and turns it into one-millisecond peaks stamped
// with their playing time. start() connects a context and then a record stream. From there read()
// gathers finished slices in m_pending and, once the stream's latency is known, dates them and
// moves them to m_slices. slices() copies that list under m_mutex, and onsets() searches such a
// copy. stop() has to run before the object goes, because the stream's callback holds a raw
// pointer to it.
constexpr std::uint32_t kRate = 48000;
constexpr int kSliceFrames = kRate / 1000;
} // namespace

std::int64_t clockUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool MonitorRecording::start(const char *source)
{
    m_loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(m_loop);
    pa_threaded_mainloop_lock(m_loop);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "monitor recording");
    pa_context_set_state_callback(
        m_context,
        [](pa_context *, void *loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
        },
        m_loop);
    pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    // The wait gives up the loop lock while it sleeps, so the loop thread can change the state and
    // signal. On failure the loop and context stay allocated until stop().
    while (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
            pa_threaded_mainloop_unlock(m_loop);
            return false;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    pa_sample_spec format { PA_SAMPLE_S16LE, kRate, 1 };
    m_stream = pa_stream_new(m_context, "monitor", &format, nullptr);
    pa_stream_set_read_callback(m_stream, read, this);
    pa_buffer_attr attr {};
    attr.maxlength = std::uint32_t(-1);
    // 5 ms is 240 mono frames of 2 bytes, so fragments of 480 bytes are asked for.
    attr.fragsize = std::uint32_t(pa_usec_to_bytes(5000, &format));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                                         | PA_STREAM_INTERPOLATE_TIMING);
    // The connection completes later on the loop thread: true means that the request was accepted,
    // not that samples are arriving yet.
    const bool ok = pa_stream_connect_record(m_stream, source, &attr, flags) == 0;
    pa_threaded_mainloop_unlock(m_loop);
    return ok;
}

void MonitorRecording::stop()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream) {
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    // Unlock before stopping: pa_threaded_mainloop_stop() joins the loop thread, which would
    // deadlock if it still needed the lock.
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

std::vector<MonitorRecording::Slice> MonitorRecording::slices() const
{
    std::lock_guard lock(m_mutex);
    return m_slices;
}

std::vector<std::int64_t> MonitorRecording::onsets(int level, int quietMs, std::int64_t from) const
{
    std::vector<std::int64_t> found;
    // Starting at quietMs lets a loud first slice count as an onset. With quietMs 3, the run loud,
    // 2 quiet, loud, 3 quiet, loud gives two onsets: the first and the last.
    int quiet = quietMs;
    for (const Slice &s : slices()) {
        if (s.playedAt < from)
            continue;
        if (s.peak > level) {
            if (quiet >= quietMs)
                found.push_back(s.playedAt);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

void MonitorRecording::read(pa_stream *s, std::size_t, void *data)
{
    auto *self = static_cast<MonitorRecording *>(data);
    const void *bytes = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &bytes, &size) == 0 && size > 0) {
        const auto *samples = static_cast<const std::int16_t *>(bytes);
        for (std::size_t i = 0; i < size / 2; ++i) {
            // A null pointer with a size is a hole in the recording. Its frames still count as
            // silence, or later slices would be dated wrongly.
            if (samples)
                self->m_slicePeak = std::max(self->m_slicePeak, std::abs(int(samples[i])));
            if (++self->m_inSlice == kSliceFrames) {
                self->m_pending.push_back(self->m_slicePeak);
                self->m_inSlice = 0;
                self->m_slicePeak = 0;
            }
        }
        pa_stream_drop(s);
    }
    pa_usec_t latency = 0;
    int negative = 0;
    if (self->m_pending.empty() || pa_stream_get_latency(s, &latency, &negative) != 0)
        return; // no timing yet: keep them for the next read
    // The last sample read was played `latency` ago (a monitor: ahead of time, negative).
    const std::int64_t lastPlayed
        = clockUs() - (negative ? -std::int64_t(latency) : std::int64_t(latency));
    const std::int64_t n = std::int64_t(self->m_pending.size());
    std::lock_guard lock(self->m_mutex);
    // With 2 slices pending and 24 frames in the unfinished one, the last slice ended 500 µs
    // before lastPlayed and the first 72 frames, or 1500 µs, before it.
    for (std::int64_t i = 0; i < n; ++i) {
        // The end of the slice, less what of the current slice was read after it.
        const std::int64_t end = lastPlayed
            - ((n - 1 - i) * kSliceFrames + self->m_inSlice) * 1'000'000 / std::int64_t(kRate);
        self->m_slices.push_back({ end - 1000, self->m_pending[std::size_t(i)] });
    }
    self->m_pending.clear();
}

} // namespace pelorin::testing
