// SoundEnvelope: see sound_envelope.h.
#include "analysis/sound_envelope.h"

#include "analysis/sound_reader.h"

#include <algorithm>
#include <cmath>

namespace pelorin::analysis {

namespace {
// Energy below this (-70 dB of full scale) counts as silence: the log of a digital silence
// would otherwise outweigh every sound in the correlation.
constexpr double kSilence = 1e-7;
} // namespace

bool SoundEnvelope::fill(SoundReader &reader, double fromSec, double toSec,
                         const std::atomic<bool> *cancel)
{
    fromSec = std::max(0.0, fromSec);
    if (toSec <= fromSec)
        return true;
    // Reads [a, b); a read that ends before b met the end of the sound.
    auto readStretch = [&](double a, double b) {
        double reached = a;
        const bool ok = reader.read(
            a, b,
            [&](double firstSec, const float *samples, std::size_t count) {
                add(firstSec, samples, count, reader.rate());
                reached = firstSec + double(count) / reader.rate();
                return true;
            },
            cancel);
        if (ok && reached < b - 0.05)
            m_reachedEnd = true;
        return ok;
    };
    if (m_filledTo <= m_filledFrom) {
        if (!readStretch(fromSec, toSec))
            return false;
        m_filledFrom = fromSec;
        m_filledTo = toSec;
        return true;
    }
    // The filled stretch stays one piece: what lies between is read too.
    if (fromSec < m_filledFrom) {
        if (!readStretch(fromSec, m_filledFrom))
            return false;
        m_filledFrom = fromSec;
    }
    if (toSec > m_filledTo && !m_reachedEnd) {
        if (!readStretch(m_filledTo, toSec))
            return false;
        m_filledTo = toSec;
    }
    return true;
}

void SoundEnvelope::add(double firstSec, const float *samples, std::size_t count, int rate)
{
    for (std::size_t i = 0; i < count; ++i) {
        const double t = firstSec + double(i) / rate;
        if (t < 0)
            continue;
        const std::size_t index = std::size_t(t * kRate);
        if (index >= m_energy.size()) {
            m_energy.resize(index + 1 + kRate * 10, 0.0);
            m_counts.resize(m_energy.size(), 0);
        }
        m_energy[index] += double(samples[i]) * samples[i];
        ++m_counts[index];
    }
}

double SoundEnvelope::startSec() const
{
    for (std::size_t i = 0; i < m_counts.size(); ++i) {
        if (m_counts[i] > 0)
            return double(i) / kRate;
    }
    return 0;
}

double SoundEnvelope::endSec() const
{
    for (std::size_t i = m_counts.size(); i > 0; --i) {
        if (m_counts[i - 1] > 0)
            return double(i) / kRate;
    }
    return 0;
}

std::vector<double> SoundEnvelope::values(double fromSec, double toSec, double *firstSec) const
{
    // Only whole values that hold sound; the first and last of a read are often partial.
    long first = long(std::ceil(std::max(fromSec, startSec()) * kRate));
    long end = long(std::floor(std::min(toSec, endSec()) * kRate));
    const long filledFirst = long(std::ceil(m_filledFrom * kRate));
    const long filledEnd = long(std::floor(m_filledTo * kRate));
    first = std::max(first, filledFirst);
    end = std::min(end, filledEnd);
    std::vector<double> result;
    if (firstSec)
        *firstSec = double(first) / kRate;
    if (end <= first)
        return result;
    result.reserve(std::size_t(end - first));
    for (long i = first; i < end; ++i) {
        const std::size_t at = std::size_t(i);
        const double mean = m_counts[at] > 0 ? m_energy[at] / m_counts[at] : 0.0;
        result.push_back(std::log10(mean + kSilence));
    }
    return result;
}

} // namespace pelorin::analysis
