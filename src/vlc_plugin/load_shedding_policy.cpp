// The shedding ladder: see load_shedding_policy.h.
#include "vlc_plugin/load_shedding_policy.h"

#include <algorithm>

namespace pelorin {

LoadSheddingPolicy::LoadSheddingPolicy()
    : LoadSheddingPolicy(Timings {})
{
}

LoadSheddingPolicy::LoadSheddingPolicy(const Timings &timings)
    : m_timings(timings)
    , m_calmNeeded(timings.calmToStepDown)
{
}

void LoadSheddingPolicy::setRungs(unsigned rungs)
{
    m_rungs = rungs & kAllRungs;
    m_topLevel = Full;
    for (int level = Full + 1; level <= MaxLevel; ++level) {
        if (m_rungs & rung(Level(level)))
            m_topLevel = Level(level);
    }
    m_level = std::min(m_level, m_topLevel);
}

LoadSheddingPolicy::Level LoadSheddingPolicy::nextLevelUp() const
{
    for (int level = m_level + 1; level <= MaxLevel; ++level) {
        if (m_rungs & rung(Level(level)))
            return Level(level);
    }
    return m_level;
}

LoadSheddingPolicy::Level LoadSheddingPolicy::nextLevelDown() const
{
    for (int level = m_level - 1; level > Full; --level) {
        if (m_rungs & rung(Level(level)))
            return Level(level);
    }
    return Full;
}

void LoadSheddingPolicy::restartAtKeyFrame()
{
    m_skipToKey = true;
    m_lagBase = -1;
    m_skipSince = -1;
    m_skippedPackets = 0;
}

bool LoadSheddingPolicy::skipPacket(std::int64_t streamTime)
{
    if (!m_skipToKey)
        return false;
    if (streamTime > 0 && (m_skipSince < 0 || streamTime < m_skipSince))
        m_skipSince = streamTime;
    // Key frames known to come every so often are waited for that long, and a half more.
    const std::int64_t bound = std::max(m_timings.restartBound, m_keyInterval * 3 / 2);
    const bool past = streamTime > 0 ? streamTime - m_skipSince >= bound
                                     : m_skippedPackets >= m_timings.restartBoundPackets;
    if (past) {
        // No key frame in sight (a stream that refreshes gradually, or one whose key frames
        // cannot be told): decode on from here.
        m_skipToKey = false;
        m_skipSince = -1;
        m_skippedPackets = 0;
        ++m_restartsGivenUp;
        return false;
    }
    ++m_skippedPackets;
    return true;
}

void LoadSheddingPolicy::onPicture(std::int64_t now, std::int64_t lateness,
                                   std::int64_t frameDuration)
{
    const bool shortGop = m_keyInterval > 0 && m_keyInterval <= m_timings.shortGop;
    const std::int64_t hopeless
        = shortGop ? m_timings.hopelessLateness : m_timings.hopelessLatenessLongGop;
    if (lateness > hopeless) {
        // So far behind that no rung catches up in time: jump to the next key frame.
        restartAtKeyFrame();
        m_level = m_topLevel;
        m_lastStepUp = now;
        m_lateStreak = 0;
        m_calmSince = -1;
        return;
    }
    m_lagBase = std::max<std::int64_t>(0, m_lagBase < 0 ? lateness : std::min(m_lagBase, lateness));
    if (m_timings.topRungJumpsAtAllowance && startsAtKeyFrames() && m_level == m_topLevel
        && lateness > m_lagBase + m_timings.lagAllowance
        && now - m_lastStepUp >= m_timings.stepUpGap) {
        // Nothing left to shed, and later than any picture it decodes on may show.
        restartAtKeyFrame();
        m_lastStepUp = now;
        m_lateStreak = 0;
        m_calmSince = -1;
        return;
    }
    // At risk: less than a frame interval ahead of the display. The output needs that margin
    // to take the picture in before its time.
    const std::int64_t margin = std::max<std::int64_t>(frameDuration, 10'000);
    if (lateness > -margin) {
        m_calmSince = -1;
        if (++m_lateStreak >= m_timings.lateStreakToStepUp
            && now - m_lastStepUp >= m_timings.stepUpGap) {
            stepUp(now);
            m_lateStreak = 0;
        }
        return;
    }
    m_lateStreak = 0;
    // Calm: at least two frame intervals ahead, so the output has pictures queued. Merely
    // ahead by the margin is not calm: that is the rung just holding.
    if (lateness > -2 * margin) {
        m_calmSince = -1;
        return;
    }
    if (m_calmSince < 0)
        m_calmSince = now;
    if (m_level != Full && now - m_calmSince >= m_calmNeeded)
        stepDown(now);
    // A long calm spell forgets earlier failed steps down.
    if (m_level == Full && now - m_calmSince >= m_timings.maxCalmToStepDown)
        m_calmNeeded = m_timings.calmToStepDown;
}

void LoadSheddingPolicy::onKeyFrame(std::int64_t pts)
{
    m_refreshesGradually = false;
    m_skipToKey = false;
    m_skipSince = -1;
    m_skippedPackets = 0;
    if (pts > 0 && m_lastKeyPts > 0 && pts > m_lastKeyPts)
        m_keyInterval = pts - m_lastKeyPts;
    m_lastKeyPts = pts;
}

void LoadSheddingPolicy::onRecoveryPoint()
{
    m_refreshesGradually = true;
    m_skipToKey = false;
    m_skipSince = -1;
    m_skippedPackets = 0;
}

bool LoadSheddingPolicy::shouldShow(std::int64_t now, std::int64_t lateness, bool decoded)
{
    const std::int64_t limit = decoded && startsAtKeyFrames()
        ? std::max(m_timings.dropLateness,
                   std::max<std::int64_t>(m_lagBase, 0) + m_timings.lagAllowance)
        : m_timings.dropLateness;
    if (lateness <= limit || now - m_lastShown >= m_timings.maxStill) {
        m_lastShown = now;
        return true;
    }
    return false;
}

void LoadSheddingPolicy::onFlush()
{
    m_lagBase = 0;
    m_lateStreak = 0;
    m_calmSince = -1;
    m_skipToKey = false;
    m_skipSince = -1;
    m_lastKeyPts = 0; // a seek: the next key frame's distance to the last means nothing
}

void LoadSheddingPolicy::stepUp(std::int64_t now)
{
    // Climbing right after a step down: that rung was too low; stay longer next time.
    if (now - m_lastStepDown < m_timings.failedStepDownWindow) {
        m_calmNeeded = std::min(m_calmNeeded * 2, m_timings.maxCalmToStepDown);
        m_lastStepDown = INT64_MIN / 2; // one failure doubles it once
    }
    m_level = nextLevelUp();
    m_lastStepUp = now;
}

void LoadSheddingPolicy::stepDown(std::int64_t now)
{
    m_level = nextLevelDown();
    m_lastStepDown = now;
    m_calmSince = now; // the next rung down waits for a calm spell of its own
}

} // namespace pelorin
