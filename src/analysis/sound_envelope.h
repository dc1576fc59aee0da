// A sound's loudness over time at a low rate (100 values a second: the log of each 10 ms's
// energy), filled in from a SoundReader one stretch at a time. Two recordings of one event
// share its shape whatever their codec, level, channels or sample rate. Any thread; one
// envelope belongs to one thread at a time.
#pragma once

#include <atomic>
#include <vector>

namespace pelorin::analysis {

class SoundReader;

class SoundEnvelope
{
public:
    static constexpr int kRate = 100; // values per second

    // Reads what is missing of [fromSec, toSec) (the part already read stays). False when
    // cancelled or the file cannot be read.
    bool fill(SoundReader &reader, double fromSec, double toSec,
              const std::atomic<bool> *cancel = nullptr);

    // The stretch that holds sound: [startSec(), endSec()). Empty before a fill.
    double startSec() const;
    double endSec() const;
    // Whether everything up to the end of the sound has been read.
    bool reachedEnd() const { return m_reachedEnd; }
    double filledFromSec() const { return m_filledFrom; }
    double filledToSec() const { return m_filledTo; }

    // The values of [fromSec, toSec) cut to the stretch that holds sound; `firstSec` gets the
    // time of the first.
    std::vector<double> values(double fromSec, double toSec, double *firstSec) const;

private:
    void add(double firstSec, const float *samples, std::size_t count, int rate);

    std::vector<double> m_energy; // sum of squares per value
    std::vector<int> m_counts; // samples per value
    double m_filledFrom = 0;
    double m_filledTo = 0; // nothing read while equal
    bool m_reachedEnd = false;
};

} // namespace pelorin::analysis
