// Reads the sound of a file (its best sound stream) as mono float samples at a chosen rate,
// from any time on, through libavformat, libavcodec and libswresample. Times are the file's
// own (the stream's timestamps, encoder delay removed), the clock its pictures are dated on.
// One reader belongs to one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace pelorin::analysis {

class SoundReader
{
public:
    enum class Status { Ok, Unreadable, NoSound };

    // Takes a block of samples: the time of its first sample (s) and the samples. Returning
    // false stops the read.
    using Sink = std::function<bool(double firstSec, const float *samples, std::size_t count)>;

    SoundReader(const std::string &path, int rate);
    ~SoundReader();
    SoundReader(const SoundReader &) = delete;
    SoundReader &operator=(const SoundReader &) = delete;

    Status status() const;
    int rate() const { return m_rate; }
    // The sound's length as the file states it (s); 0 when it does not.
    double durationSec() const;

    // Hands on the samples from `fromSec` up to `toSec` (or the end), in order. False when
    // cancelled or when the file cannot be read there; a truncated file ends early (true).
    bool read(double fromSec, double toSec, const Sink &sink,
              const std::atomic<bool> *cancel = nullptr);

private:
    struct State;
    std::unique_ptr<State> m_state;
    int m_rate = 0;
};

} // namespace pelorin::analysis
