// alignRecordings: see alignment_job.h.
#include "analysis/alignment_job.h"

#include <algorithm>
#include <thread>

namespace pelorin::analysis {

// The calling thread works as one of the matchers, so the call returns only after the last
// candidate has its result, and `started` and `finished` may run on the caller's thread too.
AlignmentResults alignRecordings(const std::string &referencePath, double atSec,
                                 const std::vector<std::string> &candidates, int threads,
                                 const std::function<void(int)> &started,
                                 const std::function<void(int, const SoundMatch &)> &finished,
                                 const std::atomic<bool> *cancel,
                                 const SoundAligner::Tuning &tuning)
{
    AlignmentResults results;
    results.candidates.resize(candidates.size());
    SoundAligner aligner(referencePath, atSec, tuning);
    results.reference = aligner.prepare(cancel);
    // Without a usable reference no candidate is opened and neither callback runs. NoSound and
    // Unreadable both become NoMatch for the candidates; the real cause stays in
    // results.reference.
    if (results.reference != SoundMatch::Outcome::Matched) {
        for (SoundMatch &match : results.candidates)
            match.outcome = results.reference == SoundMatch::Outcome::Cancelled
                ? SoundMatch::Outcome::Cancelled
                : SoundMatch::Outcome::NoMatch;
        return results;
    }
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // With 3 candidates and 8 cores, 3 threads share the work. With no candidates this gives 0, no
    // worker starts and work() returns at once.
    threads = std::min<int>(threads, int(candidates.size()));
    std::atomic<int> next { 0 };
    auto work = [&] {
        for (int i = next++; i < int(candidates.size()); i = next++) {
            if (started)
                started(i);
            SoundMatch match;
            // After a cancel the remaining indices are still taken up, so each gets its Cancelled
            // outcome and both callbacks.
            if (cancel && cancel->load())
                match.outcome = SoundMatch::Outcome::Cancelled;
            else
                match = aligner.match(candidates[std::size_t(i)], cancel);
            // The vector got its full size before the threads started and each index is handed out
            // once, so no lock is needed.
            results.candidates[std::size_t(i)] = match;
            if (finished)
                finished(i, match);
        }
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread &worker : workers)
        worker.join();
    return results;
}

} // namespace pelorin::analysis
