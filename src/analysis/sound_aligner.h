// Finds where one recording's sound sits in another's: the time offset at which a
// candidate's sound best matches a reference's, anywhere in their overlap, measured near a
// given moment of the reference (camera clocks drift apart by tens of ppm).
//
// Two stages. The coarse one correlates loudness envelopes (SoundEnvelope, 100 values a
// second; Pearson's r is the confidence): a 20 s stretch of the reference around the moment
// is looked for in a window of the candidate that widens from the same time until a match is
// found or the whole file is read, so that clips which start close together cost a minute of
// decoding each; where the candidate does not hold that stretch (it started later or ended
// sooner), the reference's other stretches are looked for in the same window. The fine one
// correlates the waveforms themselves at 16 kHz (phase-weighted, so the peak is one sample wide)
// over 6 s around the moment, within a few tens of milliseconds of the coarse offset, and refines
// the peak between samples. Any thread: prepare() once, then match() from several threads.
#pragma once

#include "analysis/sound_envelope.h"

#include <atomic>
#include <string>

namespace pelorin::analysis {

struct SoundMatch
{
    enum class Outcome { Matched, NoMatch, NoSound, Unreadable, Cancelled };
    Outcome outcome = Outcome::NoMatch;
    // The candidate shows the reference's moment t at t + offsetSec.
    double offsetSec = 0;
    // Pearson's r of the loudness envelopes at the match (-1..1).
    double confidence = 0;
    // The fine correlation's peak over its spread (its root mean square) at the match.
    double sharpness = 0;
};

class SoundAligner
{
public:
    struct Tuning
    {
        double stretchSec = 20; // the reference stretch looked for
        // r of envelopes below this is no match. Measured on the tests' fixtures (20 s
        // stretches): the same event 0.98-1.0, with noise at 0 dB SNR 0.78; another event
        // of the same make (gated noise and tones) reaches 0.43-0.49 somewhere in 60 s.
        double minConfidence = 0.6;
        // Fine peaks less sharp than this (peak over the correlation's root mean square) are
        // no match: the same event 230-400, with noise at 0 dB SNR too; the best wrong
        // offsets 5-12 (a tone both share gives them a few peaks).
        double minSharpness = 40;
        double fineSec = 6; // the waveforms compared
        double fineSearchSec = 0.06; // how far the fine stage looks from the coarse offset
        int fineRate = 16000;
        // The fine correlation's phase weighting: each frequency's share divided by its
        // magnitude to this power. 1 (pure phase, GCC-PHAT) lets frequencies that hold only
        // noise, or that a codec filled with noise of its own, count as much as the sound.
        double phaseWeight = 0.8;
        int coarseRate = 8000;
    };

    // `atSec`: the reference's moment the offsets are measured near.
    SoundAligner(const std::string &referencePath, double atSec);
    SoundAligner(const std::string &referencePath, double atSec, const Tuning &tuning);

    // Reads the reference's envelope. NoSound / Unreadable / Cancelled, else Matched.
    SoundMatch::Outcome prepare(const std::atomic<bool> *cancel = nullptr);
    // After prepare(); safe from several threads at once.
    SoundMatch match(const std::string &candidatePath,
                     const std::atomic<bool> *cancel = nullptr) const;

private:
    struct Coarse
    {
        bool found = false;
        double offsetSec = 0;
        double confidence = 0;
        double atSec = 0; // the reference stretch's middle
    };
    Coarse lookFor(double middleSec, const SoundEnvelope &candidate, double fromSec,
                   double toSec) const;
    bool refine(const std::string &candidatePath, double candidateEndSec, Coarse &coarse,
                SoundMatch &match, const std::atomic<bool> *cancel) const;

    std::string m_referencePath;
    double m_atSec = 0;
    Tuning m_tuning;
    SoundEnvelope m_reference;
    double m_referenceEndSec = 0;
};

} // namespace pelorin::analysis
