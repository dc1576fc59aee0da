// Aligns several recordings to one reference at once: the reference's envelope is read
// first, then the candidates are matched on a few threads of the job's own (each reads its
// own file; nothing but the reference is shared). Progress is reported from those threads.
#pragma once

#include "analysis/sound_aligner.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace pelorin::analysis {

struct AlignmentResults
{
    // The reference's own reading: Matched when it has sound to align by.
    SoundMatch::Outcome reference = SoundMatch::Outcome::NoMatch;
    std::vector<SoundMatch> candidates; // in the order given
};

// `started(i)` when candidate i is taken up, `finished(i, match)` when it is done; both on
// the job's threads (several at once). `threads` of 0: one per core.
AlignmentResults alignRecordings(const std::string &referencePath, double atSec,
                                 const std::vector<std::string> &candidates, int threads = 0,
                                 const std::function<void(int)> &started = {},
                                 const std::function<void(int, const SoundMatch &)> &finished = {},
                                 const std::atomic<bool> *cancel = nullptr,
                                 const SoundAligner::Tuning &tuning = SoundAligner::Tuning());

} // namespace pelorin::analysis
