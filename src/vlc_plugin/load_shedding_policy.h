// How much decoding work one video stream sheds when its pictures come out late: a ladder
// of libavcodec shortcuts, climbed when decoded pictures miss their display time and
// stepped down again once they are comfortably early. Pure logic, one instance per decoder,
// used on that decoder's thread only.
#pragma once

#include <cstdint>

namespace pelorin {

class LoadSheddingPolicy
{
public:
    // The rungs, cheapest last. Every rung keeps the pictures whole: a reference frame is
    // never skipped while frames that use it are still decoded.
    enum Level {
        Full = 0, // everything decoded as the stream says
        SkipNonRefDeblock, // no deblocking on frames nothing references (no drift)
        SkipAllDeblock, // no deblocking at all (slight drift until the next key frame)
        SkipNonRefFrames, // no deblocking, and frames nothing references are not decoded
        MaxLevel = SkipNonRefFrames,
    };

    // All times in microseconds on one monotonic clock.
    struct Timings
    {
        std::int64_t stepUpGap = 400'000; // at least this between two steps up
        int lateStreakToStepUp = 3; // this many late pictures in a row climb one rung
        std::int64_t calmToStepDown = 2'000'000; // early this long: one rung down
        std::int64_t maxCalmToStepDown = 16'000'000; // doubled after each failed step down
        std::int64_t failedStepDownWindow = 3'000'000; // a climb this soon after a step down
        std::int64_t hopelessLateness = 1'500'000; // this late: skip to the next key frame
        std::int64_t dropLateness = 20'000; // later than this a picture is not shown
    };

    LoadSheddingPolicy();
    explicit LoadSheddingPolicy(const Timings &timings);

    // A decoded picture, `lateness` after its display time (negative: early by that much).
    void onPicture(std::int64_t now, std::int64_t lateness, std::int64_t frameDuration);
    // The stream was flushed (a seek): start again from full quality, keep what was learnt.
    void onFlush();
    // A key frame reached the decoder while skipping to one.
    void onKeyFrame() { m_skipToKey = false; }

    Level level() const { return m_level; }
    // Drop every packet until the next key frame (then decode from a clean start).
    bool skipToKeyFrame() const { return m_skipToKey; }
    // Whether a picture this late is still worth handing on for display.
    bool worthShowing(std::int64_t lateness) const { return lateness <= m_timings.dropLateness; }

private:
    void stepUp(std::int64_t now);
    void stepDown(std::int64_t now);

    Timings m_timings;
    Level m_level = Full;
    bool m_skipToKey = false;
    int m_lateStreak = 0;
    std::int64_t m_lastStepUp = INT64_MIN / 2;
    std::int64_t m_lastStepDown = INT64_MIN / 2;
    std::int64_t m_calmSince = -1; // -1: not calm
    std::int64_t m_calmNeeded = 0;
};

} // namespace pelorin
