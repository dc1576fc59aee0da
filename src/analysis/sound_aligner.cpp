// SoundAligner: see sound_aligner.h.
#include "analysis/sound_aligner.h"

#include "analysis/correlation.h"
#include "analysis/sound_reader.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelorin::analysis {

namespace {

// The windows of the candidate searched first, as far on each side of the reference's
// stretch: cameras of one event mostly start within seconds or minutes of each other.
constexpr double kMargins[] = { 30, 150, 600 };
// Of the reference's other stretches, at most this many of the most alike are refined.
constexpr std::size_t kRefinedAtMost = 3;
// Stands for "to the end" when a file does not state its length.
constexpr double kUnknownEnd = 1e7;

SoundMatch::Outcome outcomeOf(SoundReader::Status status)
{
    switch (status) {
    case SoundReader::Status::Ok:
        return SoundMatch::Outcome::Matched;
    case SoundReader::Status::NoSound:
        return SoundMatch::Outcome::NoSound;
    case SoundReader::Status::Unreadable:
        break;
    }
    return SoundMatch::Outcome::Unreadable;
}

bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The samples of [fromSec, toSec) and the time of the first.
bool readSamples(const std::string &path, int rate, double fromSec, double toSec,
                 std::vector<double> &samples, double &firstSec, const std::atomic<bool> *cancel)
{
    SoundReader reader(path, rate);
    if (reader.status() != SoundReader::Status::Ok)
        return false;
    samples.clear();
    firstSec = NAN;
    const bool ok = reader.read(
        std::max(0.0, fromSec), toSec,
        [&](double blockSec, const float *block, std::size_t count) {
            if (std::isnan(firstSec))
                firstSec = blockSec;
            samples.insert(samples.end(), block, block + count);
            return true;
        },
        cancel);
    return ok && !samples.empty();
}

} // namespace

SoundAligner::SoundAligner(const std::string &referencePath, double atSec)
    : SoundAligner(referencePath, atSec, Tuning())
{
}

SoundAligner::SoundAligner(const std::string &referencePath, double atSec, const Tuning &tuning)
    : m_referencePath(referencePath)
    , m_atSec(atSec)
    , m_tuning(tuning)
{
}

SoundMatch::Outcome SoundAligner::prepare(const std::atomic<bool> *cancel)
{
    SoundReader reader(m_referencePath, m_tuning.coarseRate);
    if (reader.status() != SoundReader::Status::Ok)
        return outcomeOf(reader.status());
    const double length = reader.durationSec() > 0 ? reader.durationSec() + 1 : kUnknownEnd;
    if (!m_reference.fill(reader, 0, length, cancel))
        return cancelled(cancel) ? SoundMatch::Outcome::Cancelled : SoundMatch::Outcome::Unreadable;
    m_referenceEndSec = m_reference.endSec();
    if (m_referenceEndSec - m_reference.startSec() < 1.0)
        return SoundMatch::Outcome::NoSound; // a sound stream with (next to) nothing in it
    return SoundMatch::Outcome::Matched;
}

SoundAligner::Coarse SoundAligner::lookFor(double middleSec, const SoundEnvelope &candidate,
                                           double fromSec, double toSec) const
{
    Coarse coarse;
    const double half = m_tuning.stretchSec / 2;
    double patternSec = 0, signalSec = 0;
    const std::vector<double> pattern
        = m_reference.values(middleSec - half, middleSec + half, &patternSec);
    const std::vector<double> signal = candidate.values(fromSec, toSec, &signalSec);
    if (pattern.size() < std::size_t(SoundEnvelope::kRate)) // under a second
        return coarse;
    const std::vector<double> r = normalisedCorrelation(pattern, signal);
    if (r.empty())
        return coarse;
    const Peak peak = findPeak(r, 0, int(r.size()) - 1);
    coarse.found = true;
    coarse.confidence = peak.value;
    coarse.offsetSec = signalSec + peak.position / SoundEnvelope::kRate - patternSec;
    coarse.atSec = middleSec;
    return coarse;
}

SoundMatch SoundAligner::match(const std::string &candidatePath,
                               const std::atomic<bool> *cancel) const
{
    SoundMatch result;
    SoundReader reader(candidatePath, m_tuning.coarseRate);
    if (reader.status() != SoundReader::Status::Ok) {
        result.outcome = outcomeOf(reader.status());
        return result;
    }
    const double candidateLength
        = reader.durationSec() > 0 ? reader.durationSec() + 1 : kUnknownEnd;
    const double half = m_tuning.stretchSec / 2;
    const double referenceStart = m_reference.startSec();
    // The reference's stretch lies wholly inside its sound where it can.
    double middle = std::clamp(m_atSec, referenceStart + half,
                               std::max(referenceStart + half, m_referenceEndSec - half));
    if (m_referenceEndSec - referenceStart < m_tuning.stretchSec)
        middle = (referenceStart + m_referenceEndSec) / 2;

    SoundEnvelope envelope;
    auto failed = [&] {
        result.outcome
            = cancelled(cancel) ? SoundMatch::Outcome::Cancelled : SoundMatch::Outcome::Unreadable;
        return result;
    };
    double bestConfidence = -1;
    // A coarse match confident enough is refined; it holds when the waveforms agree too.
    auto holds = [&](Coarse coarse) {
        bestConfidence = std::max(bestConfidence, coarse.found ? coarse.confidence : -1.0);
        if (!coarse.found || coarse.confidence < m_tuning.minConfidence)
            return false;
        const double end = envelope.reachedEnd() ? envelope.endSec() : candidateLength;
        SoundMatch fine;
        fine.confidence = coarse.confidence;
        if (!refine(candidatePath, end, coarse, fine, cancel)
            || fine.sharpness < m_tuning.minSharpness)
            return false;
        result = fine;
        result.outcome = SoundMatch::Outcome::Matched;
        return true;
    };
    // The stretch around the moment first; then, when the candidate does not hold it (it
    // started later or ended sooner), every other stretch of the reference, and the most alike
    // are refined. Stretches are cut to the reference's sound: those at its two ends, half as
    // long, find an overlap of half a stretch there.
    std::vector<double> others { referenceStart, m_referenceEndSec };
    for (double other = middle - half; other > referenceStart; other -= half)
        others.push_back(other);
    for (double other = middle + half; other < m_referenceEndSec; other += half)
        others.push_back(other);
    auto search = [&](double from, double to) {
        if (holds(lookFor(middle, envelope, from, to)))
            return true;
        std::vector<Coarse> found;
        for (double other : others) {
            if (cancelled(cancel))
                return false;
            const Coarse coarse = lookFor(other, envelope, from, to);
            if (coarse.found && coarse.confidence >= m_tuning.minConfidence)
                found.push_back(coarse);
        }
        std::sort(found.begin(), found.end(),
                  [](const Coarse &a, const Coarse &b) { return a.confidence > b.confidence; });
        for (std::size_t i = 0; i < found.size() && i < kRefinedAtMost; ++i) {
            if (holds(found[i]))
                return true;
        }
        return false;
    };
    bool wholeRead = false;
    for (double margin : kMargins) {
        const double from = std::max(0.0, middle - half - margin);
        const double to = std::min(candidateLength, middle + half + margin);
        if (!envelope.fill(reader, from, to, cancel))
            return failed();
        if (search(from, to))
            return result;
        if (cancelled(cancel))
            return failed();
        wholeRead = from <= 0 && (to >= candidateLength || envelope.reachedEnd());
        if (wholeRead)
            break;
    }
    if (!wholeRead) {
        if (!envelope.fill(reader, 0, candidateLength, cancel))
            return failed();
        if (search(0, candidateLength))
            return result;
        if (cancelled(cancel))
            return failed();
    }
    if (envelope.endSec() - envelope.startSec() < 1.0) {
        result.outcome = SoundMatch::Outcome::NoSound;
        return result;
    }
    result.outcome = SoundMatch::Outcome::NoMatch;
    result.confidence = std::max(0.0, bestConfidence);
    return result;
}

bool SoundAligner::refine(const std::string &candidatePath, double candidateEndSec, Coarse &coarse,
                          SoundMatch &match, const std::atomic<bool> *cancel) const
{
    const double offset = coarse.offsetSec;
    const double half = m_tuning.fineSec / 2;
    // The overlap on the reference's clock; the moment is moved inside it.
    const double overlapStart = std::max(m_reference.startSec(), -offset);
    const double overlapEnd = std::min(m_referenceEndSec, candidateEndSec - offset);
    if (overlapEnd - overlapStart < 1.0)
        return false;
    double middle = std::clamp(m_atSec, overlapStart + half,
                               std::max(overlapStart + half, overlapEnd - half));
    if (overlapEnd - overlapStart < m_tuning.fineSec)
        middle = (overlapStart + overlapEnd) / 2;

    std::vector<double> reference, candidate;
    double referenceSec = 0, candidateSec = 0;
    const double search = m_tuning.fineSearchSec;
    if (!readSamples(m_referencePath, m_tuning.fineRate, middle - half, middle + half, reference,
                     referenceSec, cancel)
        || !readSamples(candidatePath, m_tuning.fineRate, middle + offset - half - search,
                        middle + offset + half + search, candidate, candidateSec, cancel))
        return false;
    const std::vector<double> correlation
        = crossCorrelate(reference, candidate, m_tuning.phaseWeight);
    const double rate = m_tuning.fineRate;
    // reference[i] is heard in the candidate at candidate[i + lag]; lag k sits at
    // correlation[k + reference.size() - 1].
    const double expectedLag = (referenceSec + offset - candidateSec) * rate;
    const int zero = int(reference.size()) - 1;
    const int reach = int(std::ceil(search * rate));
    const int centre = zero + int(std::lround(expectedLag));
    const Peak peak = findPeak(correlation, centre - reach, centre + reach);
    if (peak.index < 0)
        return false;
    double squares = 0;
    for (double value : correlation)
        squares += value * value;
    const double spread = std::sqrt(squares / double(correlation.size()));
    match.sharpness = spread > 0 ? peak.value / spread : 0;
    match.offsetSec = candidateSec + (peak.position - zero) / rate - referenceSec;
    coarse.atSec = middle;
    return true;
}

} // namespace pelorin::analysis
