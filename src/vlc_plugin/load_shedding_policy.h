// How much decoding work one video stream sheds when its pictures come out late: a ladder
// of libavcodec shortcuts, climbed when decoded pictures miss their display time and
// stepped down again once they are comfortably early; which rungs there are depends on what
// the codec lets its decoder skip. Pictures decoded late are still shown up to a lag
// allowance; when no rung is left and the stream is later than that, it skips to the next
// key frame, and a restart that finds no key frame gives up waiting after a bound. Pure logic, one
// instance per decoder, used on that decoder's thread only.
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
    // A set of rungs (Full is always there): bit `level` set for each rung the codec has.
    static constexpr unsigned rung(Level level) { return 1u << level; }
    static constexpr unsigned kAllRungs
        = (1u << SkipNonRefDeblock) | (1u << SkipAllDeblock) | (1u << SkipNonRefFrames);

    // All times in microseconds on one monotonic clock.
    struct Timings
    {
        std::int64_t stepUpGap = 250'000; // at least this between two steps up
        int lateStreakToStepUp = 2; // this many late pictures in a row climb one rung
        std::int64_t calmToStepDown = 1'500'000; // early this long: one rung down
        std::int64_t maxCalmToStepDown = 6'000'000; // doubled after each failed step down
        std::int64_t failedStepDownWindow = 3'000'000; // a climb this soon after a step down
        // This late, no rung catches up in time, even on the way up: skip to the next key
        // frame. Streams whose
        // key frames come far apart (8 s is common) are let lag longer before the jump, since
        // the jump freezes their picture until that key frame.
        std::int64_t hopelessLateness = 1'500'000;
        std::int64_t hopelessLatenessLongGop = 4'000'000;
        std::int64_t shortGop = 2'000'000; // key frames at most this far apart
        // A restart at a key frame drops packets for at most this much stream time (or one
        // and a half key-frame intervals, when they are known and longer); then it decodes
        // on and only pictures the decoder reports whole are shown.
        std::int64_t restartBound = 3'000'000;
        int restartBoundPackets = 300; // the same for packets without a time
        std::int64_t dropLateness = 20'000; // later than this a picture is normally not shown
        std::int64_t maxStill = 250'000; // but one is shown at least this often
        // A picture already decoded is shown up to this late: its decoding is paid for, and
        // a stream that has shed all it can and still falls behind shows its pictures a
        // little behind the sound rather than one every maxStill. On its top rung a stream
        // this late skips to its next key frame: nothing it decodes on would be shown, and
        // lagging on (to hopelessLateness) showed one picture every maxStill for seconds.
        // Counted from the least lateness since the stream's last restart: a stream that
        // refreshes gradually comes out of a restart as late as its refresh took to decode,
        // and measured from 0 it jumped again at once and showed nothing.
        std::int64_t lagAllowance = 500'000;
        bool topRungJumpsAtAllowance = true; // false: lag on to hopelessLateness (measuring)
    };

    LoadSheddingPolicy();
    explicit LoadSheddingPolicy(const Timings &timings);

    // The rungs this stream's codec has (default: all). Levels it lacks are stepped over.
    void setRungs(unsigned rungs);
    Level topLevel() const { return m_topLevel; }

    // A decoded picture, `lateness` after its display time (negative: early by that much).
    void onPicture(std::int64_t now, std::int64_t lateness, std::int64_t frameDuration);
    // The stream was flushed (a seek): start again from full quality, keep what was learnt.
    void onFlush();
    // A key frame reached the decoder, with its stream time (0 when unknown). Ends a skip to
    // the next key frame.
    void onKeyFrame(std::int64_t pts);

    // Decoding starts again at a recovery point of a stream that refreshes gradually: ends
    // a skip, but is no key frame (the key frames' distance stays as it was: a skip costs
    // such a stream a whole refresh, so it lags as long as a long-GOP stream first).
    void onRecoveryPoint();
    // The decoder was flushed after lost data or a seek, or reopened: decode again from a
    // key frame.
    void restartAtKeyFrame();

    Level level() const { return m_level; }
    // Whether the stream is known to start again at key frames: two have come, and no
    // recovery point since. Only such a stream shows pictures late and jumps at its lag
    // allowance. One that refreshes gradually instead keeps the drop lateness and lags on
    // to hopelessLateness: a restart costs it a whole refresh decoded before a picture
    // shows, and with the allowance its tiles stood still for seconds and showed broken
    // pictures after restarts at recovery points (H.264, 13 tiles at 2x the cores).
    bool startsAtKeyFrames() const { return m_keyInterval > 0 && !m_refreshesGradually; }
    // Whether the stream's key frames are known to come at most shortGop apart.
    bool keyFramesClose() const { return m_keyInterval > 0 && m_keyInterval <= m_timings.shortGop; }
    // Drop every packet until the next key frame (then decode from a clean start).
    bool skipToKeyFrame() const { return m_skipToKey; }
    // While skipping to a key frame: whether to drop this packet (not a key frame), at
    // `streamTime` (its time in the stream; 0 when unknown). False once the restart has
    // waited restartBound of stream time: the skip ends and the stream decodes on.
    bool skipPacket(std::int64_t streamTime);
    // How many restarts gave up waiting for a key frame.
    int restartsGivenUp() const { return m_restartsGivenUp; }
    // Whether to hand on a picture this late for display: on time, or late but the picture
    // would otherwise stand still too long (it then shows behind the sound while the stream
    // catches up). A picture `decoded` already is shown up to lagAllowance late; one not
    // decoded yet (its decoding would be the waste) only up to dropLateness. Records what
    // it decided.
    bool shouldShow(std::int64_t now, std::int64_t lateness, bool decoded = true);

private:
    void stepUp(std::int64_t now);
    void stepDown(std::int64_t now);

    Timings m_timings;
    Level nextLevelUp() const;
    Level nextLevelDown() const;

    Level m_level = Full;
    unsigned m_rungs = kAllRungs;
    Level m_topLevel = MaxLevel;
    bool m_skipToKey = false;
    std::int64_t m_skipSince = -1; // stream time of the first packet skipped; -1: none yet
    int m_skippedPackets = 0; // since the restart began
    int m_restartsGivenUp = 0;
    int m_lateStreak = 0;
    std::int64_t m_lastStepUp = INT64_MIN / 2;
    std::int64_t m_lastStepDown = INT64_MIN / 2;
    std::int64_t m_calmSince = -1; // -1: not calm
    std::int64_t m_calmNeeded = 0;
    std::int64_t m_lastShown = INT64_MIN / 2;
    std::int64_t m_lastKeyPts = 0;
    // The least lateness since the last restart (never below 0; 0 before any restart and
    // after a flush); -1: no picture since the restart.
    std::int64_t m_lagBase = 0;
    bool m_refreshesGradually = false; // its last start point was a recovery point
    std::int64_t m_keyInterval = 0; // 0: not known yet
};

} // namespace pelorin
