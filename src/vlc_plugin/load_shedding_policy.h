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
        std::int64_t stepUpGap = 250'000; // at least this between two steps up
        int lateStreakToStepUp = 2; // this many late pictures in a row climb one rung
        std::int64_t calmToStepDown = 1'500'000; // early this long: one rung down
        std::int64_t maxCalmToStepDown = 6'000'000; // doubled after each failed step down
        std::int64_t failedStepDownWindow = 3'000'000; // a climb this soon after a step down
        // This late, no rung catches up in time: skip to the next key frame. Streams whose
        // key frames come far apart (8 s is common) are let lag longer before the jump, since
        // the jump freezes their picture until that key frame.
        std::int64_t hopelessLateness = 1'500'000;
        std::int64_t hopelessLatenessLongGop = 4'000'000;
        std::int64_t shortGop = 2'000'000; // key frames at most this far apart
        std::int64_t dropLateness = 20'000; // later than this a picture is normally not shown
        std::int64_t maxStill = 250'000; // but one is shown at least this often
    };

    LoadSheddingPolicy();
    explicit LoadSheddingPolicy(const Timings &timings);

    // A decoded picture, `lateness` after its display time (negative: early by that much).
    void onPicture(std::int64_t now, std::int64_t lateness, std::int64_t frameDuration);
    // The stream was flushed (a seek): start again from full quality, keep what was learnt.
    void onFlush();
    // A key frame reached the decoder, with its stream time (0 when unknown). Ends a skip to
    // the next key frame.
    void onKeyFrame(std::int64_t pts);

    // The decoder was reopened (a hardware decoder given up): decode again from a key frame.
    void restartAtKeyFrame() { m_skipToKey = true; }

    Level level() const { return m_level; }
    // Drop every packet until the next key frame (then decode from a clean start).
    bool skipToKeyFrame() const { return m_skipToKey; }
    // Whether to hand on a picture this late for display: on time, or late but the picture
    // would otherwise stand still too long (it then shows behind the sound while the stream
    // catches up). Records what it decided.
    bool shouldShow(std::int64_t now, std::int64_t lateness);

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
    std::int64_t m_lastShown = INT64_MIN / 2;
    std::int64_t m_lastKeyPts = 0;
    std::int64_t m_keyInterval = 0; // 0: not known yet
};

} // namespace pelorin
