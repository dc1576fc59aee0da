// Lockstep: see lockstep.h. UI thread only.
#include "rules/lockstep.h"

#include "media/media_player.h"
#include "rules/tile_commands.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace pelorin {

namespace {

// A tile sent past its end is put this far before it, where its last pictures are.
constexpr double kEndMarginMs = 60;
// Speeds are sent in steps of this much, so that a correction changes the speed a few
// times, not at every reading (each change reshapes the sound's time stretching).
constexpr double kSpeedStep = 0.01;
// A pause goes out at least this long after the command: the pictures' clocks are read
// first and every tile's pause must reach its player in the same picture's time.
constexpr double kPauseLeadMs = 60;
// Tiles that show no picture on their clock yet are waited for this many times this long
// before a pause goes out untimed; tiles not yet paused, this many times.
constexpr int kPauseClockTries = 10;
constexpr int kPauseClockRetryMs = 50;
constexpr int kPauseWaitTries = 60;
// After the last tile reports its pause, its output may still show one new picture.
constexpr int kLastPictureMs = 200;
// Restarted tiles whose first pictures do not all come within this time are steered as usual.
constexpr int kLineUpWaitMs = 2000;
// A restarted tile further ahead of the latest than this many pictures waits for it.
constexpr double kLineUpPictures = 1.0;

} // namespace

Lockstep::Lockstep(TileCommands &commands, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
{
    m_timer.setInterval(m_tuning.tickMs);
    connect(&m_timer, &QTimer::timeout, this, &Lockstep::tick);
}

void Lockstep::setTuning(const Tuning &tuning)
{
    m_tuning = tuning;
    m_timer.setInterval(m_tuning.tickMs);
}

Lockstep::TileState &Lockstep::state(MediaPlayer &player)
{
    return m_tiles[&player];
}

double Lockstep::offsetMs(const MediaPlayer &player) const
{
    const auto it = m_tiles.constFind(&player);
    return it == m_tiles.constEnd() ? 0.0 : it->offsetMs;
}

std::optional<double> Lockstep::groupTimeMs() const
{
    if (!m_locked)
        return std::nullopt;
    if (!m_playing || !m_anchorClock.isValid())
        return m_anchorMs;
    return m_anchorMs + double(m_anchorClock.nsecsElapsed()) / 1e6 * m_baseSpeed;
}

void Lockstep::setBaseSpeed(double speed)
{
    if (!(speed > 0.0) || speed == m_baseSpeed)
        return;
    if (!m_locked) {
        m_baseSpeed = speed;
        return;
    }
    // The group's time so far ran at the old speed; from now on at the new one.
    setAnchor(*groupTimeMs());
    m_baseSpeed = speed;
    // A paused group takes it when it plays again (a speed change on a paused tile was seen
    // moving it one picture on), a held tile when it is sent back.
    if (!m_playing)
        return;
    for (MediaPlayer *player : m_commands.players()) {
        TileState &tile = state(*player);
        if (!tile.held)
            setSpeed(*player, tile, 1.0);
    }
}

bool Lockstep::nudgeTile(MediaPlayer &player, int frames)
{
    if (!m_locked || frames == 0)
        return false;
    TileState &tile = state(player);
    // The interval of the tile's own video: from the clock its pictures are shown by.
    const ShownTime shown = player.isPlaying() ? player.engine().shownTime(player.handle())
                                               : player.engine().pausedPicture(player.handle());
    if (shown.known && shown.exact && shown.frameMs > 0)
        tile.frameMs = shown.frameMs;
    if (tile.frameMs <= 0)
        return false;
    tile.offsetMs += frames * tile.frameMs;
    emit player.groupOffsetChanged(tile.offsetMs);
    // A paused tile steps there (exact both ways); a playing one is steered there by its
    // speed, as any tile a few pictures off is. A held tile (waiting for its start, or past
    // its end) takes its new offset when the group brings it back.
    if (!m_playing && !tile.held && !player.isPlaying())
        player.stepFrame(frames);
    return true;
}

std::int64_t Lockstep::groupLengthMs() const
{
    double longest = 0;
    for (MediaPlayer *player : m_commands.players()) {
        if (player->durationMs() > 0)
            longest = std::max(longest, double(player->durationMs()) - offsetMs(*player));
    }
    return std::int64_t(longest);
}

void Lockstep::setAnchor(double groupMs)
{
    m_anchorMs = groupMs;
    m_anchorClock.start();
}

void Lockstep::setLocked(bool locked)
{
    if (locked == m_locked)
        return;
    const QList<MediaPlayer *> players = m_commands.players();
    if (locked) {
        m_locked = true;
        m_tiles.clear();
        double groupMs = 0;
        m_playing = false;
        for (MediaPlayer *player : players)
            m_playing = m_playing || player->isPlaying();
        if (!players.isEmpty()) {
            // The first tile's time: the picture it shows when it plays, else its report.
            MediaPlayer *first = players.first();
            const ShownTime shown = first->engine().shownTime(first->handle());
            groupMs = shown.known ? shown.mediaMs : double(first->positionMs());
        }
        setAnchor(groupMs);
        for (MediaPlayer *player : players)
            sendTile(*player, groupMs);
        m_timer.start();
        emit lockedChanged(true);
        return;
    }
    m_timer.stop();
    m_locked = false;
    // Each tile stays where it is and plays on at the group's speed on its own.
    for (MediaPlayer *player : players) {
        const auto it = m_tiles.find(player);
        if (it == m_tiles.end())
            continue;
        if (it->speed != m_baseSpeed)
            player->engine().setSpeed(player->handle(), m_baseSpeed);
        if (it->offsetMs != 0.0)
            emit player->groupOffsetChanged(0.0);
    }
    m_tiles.clear();
    emit lockedChanged(false);
}

void Lockstep::lockWithOffsets(const QHash<const MediaPlayer *, double> &offsetsMs, double groupMs,
                               bool play)
{
    const bool wasLocked = m_locked;
    if (!wasLocked)
        m_tiles.clear();
    m_locked = true;
    m_playing = play;
    ++m_pauseSerial; // a pause still lining the tiles up is over
    const QList<MediaPlayer *> players = m_commands.players();
    for (MediaPlayer *player : players) {
        TileState &tile = state(*player);
        const double offset = offsetsMs.value(player, 0.0);
        if (offset != tile.offsetMs || !wasLocked) {
            tile.offsetMs = offset;
            emit player->groupOffsetChanged(offset);
        }
    }
    setAnchor(std::max(0.0, groupMs));
    for (MediaPlayer *player : players) {
        if (play || !stepPausedTile(*player, m_anchorMs))
            sendTile(*player, m_anchorMs);
    }
    m_timer.start();
    if (!wasLocked)
        emit lockedChanged(true);
}

bool Lockstep::stepPausedTile(MediaPlayer &player, double groupMs)
{
    TileState &tile = state(player);
    const double target = groupMs + tile.offsetMs;
    const double length = double(player.durationMs());
    if (tile.ended || player.isPlaying() || target < 0
        || (length > 0 && target >= length - kEndMarginMs))
        return false;
    const ShownTime shown = player.engine().pausedPicture(player.handle());
    if (!shown.known || !shown.exact || shown.frameMs <= 0)
        return false;
    tile.held = false;
    tile.waitsAtStart = false;
    tile.settle.start();
    tile.settling = true;
    // The first picture at or after the target, as a seek would land.
    const int frames = int(std::ceil((target - shown.pictureMs) / shown.frameMs));
    if (frames != 0)
        player.stepFrame(frames);
    return true;
}

void Lockstep::setSpeed(MediaPlayer &player, TileState &tile, double correction)
{
    const double speed = std::round(correction / kSpeedStep) * kSpeedStep * m_baseSpeed;
    if (std::abs(speed - tile.speed) < kSpeedStep * m_baseSpeed / 2)
        return;
    tile.speed = speed;
    player.engine().setSpeed(player.handle(), speed);
}

void Lockstep::sendTile(MediaPlayer &player, double groupMs)
{
    TileState &tile = state(player);
    tile.settle.start();
    tile.settling = true;
    const double target = groupMs + tile.offsetMs;
    const double length = double(player.durationMs());
    const bool ended = std::exchange(tile.ended, false);
    if (target < 0) {
        // Not begun yet: the tile waits paused on its first picture. A pause and a seek to 0
        // left a tile that was playing elsewhere on its old picture (libVLC showed nothing of
        // that seek), so the tile goes there playing and is paused once it plays, as an ended
        // one. Already waiting there, it stays.
        const bool waiting = tile.held && tile.waitsAtStart && !ended && !player.isPlaying();
        tile.held = true;
        tile.waitsAtStart = true;
        if (!waiting) {
            player.seek(0);
            player.play();
            pauseOncePlaying(&player, 0, m_pauseSerial, 0);
        }
        return;
    }
    tile.waitsAtStart = false;
    if (length > 0 && target >= length - kEndMarginMs) {
        // Already over: the tile plays out its last pictures and holds the last one, paused
        // group or not (libVLC shows nothing of a seek made while paused).
        tile.held = true;
        player.seek(std::int64_t(std::max(0.0, length - kEndMarginMs)));
        player.play();
        return;
    }
    tile.held = false;
    if (m_playing) {
        setSpeed(player, tile, 1.0);
        player.seek(std::int64_t(std::llround(target)));
        player.play();
    } else if (ended) {
        // A player that played to its end starts again to go anywhere; a seek made while it
        // starts and pauses is not shown, so it is paused there once it plays.
        player.seek(std::int64_t(std::llround(target)));
        player.play();
        pauseOncePlaying(&player, target, m_pauseSerial, 0);
    } else {
        // Its speed goes back to normal when the group plays again: a speed change in
        // between was seen moving a paused tile one picture on.
        player.pause();
        player.seek(std::int64_t(std::llround(target)));
    }
}

void Lockstep::playOrPauseGroup()
{
    if (!m_locked)
        return;
    const QList<MediaPlayer *> players = m_commands.players();
    if (m_playing) {
        const double groupMs = std::round(*groupTimeMs()); // whole milliseconds, as seeks take
        m_playing = false;
        setAnchor(groupMs);
        ++m_pauseSerial;
        schedulePause(m_pauseSerial, 0);
        return;
    }
    m_playing = true;
    ++m_pauseSerial;
    setAnchor(m_anchorMs);
    for (MediaPlayer *player : players) {
        TileState &tile = state(*player);
        tile.settle.start();
        tile.settling = true;
        if (!tile.held) {
            setSpeed(*player, tile, 1.0);
            player->play();
        }
    }
}

void Lockstep::schedulePause(int serial, int tries)
{
    if (serial != m_pauseSerial || m_playing || !m_locked)
        return;
    // Every tile should stop on the same picture. With every tile's picture clock known, the
    // pause goes out in the middle of one picture's time on screen, 60 ms or more from now.
    // A tile that has not shown a picture on its clock yet (it just started playing again)
    // is waited for a little; then the pause goes out at once.
    std::optional<ShownTime> first;
    bool allExact = true;
    for (MediaPlayer *player : m_commands.players()) {
        if (state(*player).held || !player->isPlaying())
            continue;
        const ShownTime shown = player->engine().shownTime(player->handle());
        if (!shown.known || !shown.exact || shown.frameMs <= 0)
            allExact = false;
        else if (!first)
            first = shown;
    }
    if (!allExact || !first) {
        if (tries < kPauseClockTries) {
            QTimer::singleShot(kPauseClockRetryMs, this,
                               [this, serial, tries] { schedulePause(serial, tries + 1); });
        } else {
            pauseTiles(serial);
        }
        return;
    }
    const double next
        = std::ceil((first->mediaMs + kPauseLeadMs - first->pictureMs) / first->frameMs);
    const double middle = first->pictureMs + (next + 0.5) * first->frameMs;
    const int delayMs = std::max(0, int((middle - first->mediaMs) / first->speed));
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this, serial] { pauseTiles(serial); });
}

void Lockstep::pauseTiles(int serial)
{
    if (serial != m_pauseSerial || m_playing || !m_locked)
        return;
    for (MediaPlayer *player : m_commands.players()) {
        if (!state(*player).held)
            player->pause();
    }
    alignWhenPaused(serial, 0);
}

void Lockstep::alignWhenPaused(int serial, int tries)
{
    if (serial != m_pauseSerial || m_playing || !m_locked)
        return;
    // A loaded machine can act on a pause pictures late, and not every tile equally late:
    // where each tile stopped is read once all have (their output shows its last new
    // picture a little after the player reports the pause), and those behind the latest
    // step on to it (picture by picture, or by a precise seek when far behind: both exact).
    const QList<MediaPlayer *> players = m_commands.players();
    bool allPaused = true;
    for (MediaPlayer *player : players)
        allPaused = allPaused && (state(*player).held || !player->isPlaying());
    if (!allPaused && tries < kPauseWaitTries) {
        QTimer::singleShot(kPauseClockRetryMs, this,
                           [this, serial, tries] { alignWhenPaused(serial, tries + 1); });
        return;
    }
    if (tries >= 0) {
        QTimer::singleShot(kLastPictureMs, this, [this, serial] { alignWhenPaused(serial, -1); });
        return;
    }
    struct Stopped
    {
        MediaPlayer *player;
        double groupMs;
        double frameMs;
    };
    QList<Stopped> stopped;
    QList<MediaPlayer *> unknown;
    double latest = -1;
    for (MediaPlayer *player : players) {
        const TileState &tile = state(*player);
        if (tile.held || player->isPlaying())
            continue;
        const ShownTime shown = player->engine().pausedPicture(player->handle());
        if (!shown.known || !shown.exact || shown.frameMs <= 0) {
            unknown.append(player);
            continue;
        }
        stopped.append({ player, shown.pictureMs - tile.offsetMs, shown.frameMs });
        latest = std::max(latest, shown.pictureMs - tile.offsetMs);
    }
    if (latest < 0) {
        // No tile tells its picture: each is sent to the group's time, which it shows once
        // the group plays (libVLC shows nothing of a seek made while paused).
        for (MediaPlayer *player : unknown)
            sendTile(*player, m_anchorMs);
        return;
    }
    setAnchor(latest);
    const bool trace = qEnvironmentVariableIsSet("PELORIN_LOCK_TRACE");
    if (trace)
        qInfo("lockstep: paused, latest %.1f ms, %lld without a clock", latest,
              qlonglong(unknown.size()));
    for (const Stopped &tile : stopped) {
        const int frames = int(std::lround((latest - tile.groupMs) / tile.frameMs));
        if (trace)
            qInfo("lockstep: tile %lld stopped at %.1f ms, steps %d", qlonglong(tile.player->id()),
                  tile.groupMs, frames);
        if (frames > 0)
            tile.player->stepFrame(frames);
    }
    for (MediaPlayer *player : unknown)
        sendTile(*player, latest);
}

void Lockstep::moveGroupTo(double groupMs)
{
    if (!m_locked)
        return;
    ++m_pauseSerial; // a pause still lining the tiles up is over
    setAnchor(std::max(0.0, groupMs));
    for (MediaPlayer *player : m_commands.players())
        sendTile(*player, m_anchorMs);
}

void Lockstep::moveTileTo(MediaPlayer &player, double groupMs)
{
    if (!m_locked)
        return;
    ++m_pauseSerial;
    setAnchor(std::max(0.0, groupMs));
    sendTile(player, m_anchorMs);
}

void Lockstep::seekTile(MediaPlayer &player, std::int64_t positionMs)
{
    if (!m_locked)
        return;
    ++m_pauseSerial;
    const double groupMs = *groupTimeMs();
    TileState &tile = state(player);
    tile.offsetMs = double(positionMs) - groupMs;
    // Whole milliseconds, as the label shows them.
    tile.offsetMs = std::round(tile.offsetMs);
    sendTile(player, groupMs);
    emit player.groupOffsetChanged(tile.offsetMs);
}

void Lockstep::tileEnded(MediaPlayer &player)
{
    if (!m_locked)
        return;
    TileState &tile = state(player);
    tile.held = true; // its last picture stays until the group comes back
    tile.waitsAtStart = false;
    tile.ended = true;
    loopGroupIfOver();
}

bool Lockstep::isGroupOver()
{
    bool anyEnded = false;
    for (MediaPlayer *player : m_commands.players()) {
        const TileState &tile = state(*player);
        if (tile.ended)
            anyEnded = true;
        else if (player->durationMs() > 0 || player->isPlaying())
            return false;
    }
    return anyEnded;
}

void Lockstep::loopGroupIfOver()
{
    if (!m_locked || !m_playing || !isGroupOver())
        return;
    bool looping = false;
    for (MediaPlayer *player : m_commands.players())
        looping = looping || m_commands.isLooping(*player);
    if (!looping)
        return;
    // Every tile starts its medium again, each in its own time (a new input opens its file,
    // decoder and output: 250-520 ms here, up to 113 ms apart between two tiles). Near a short
    // clip's end a speed change can hardly work off a start 100 ms apart
    // (ShownTime::speedMovesClock), so the tiles are lined up once they show pictures.
    moveGroupTo(0);
    m_lineUpSerial = m_pauseSerial;
    m_lineUpClock.start();
}

bool Lockstep::lineUpStartedTiles()
{
    if (m_lineUpSerial != m_pauseSerial)
        return false; // the group moved, paused or played since it started again
    if (m_lineUpClock.elapsed() > kLineUpWaitMs) {
        m_lineUpSerial = -1;
        return false;
    }
    struct Started
    {
        MediaPlayer *player;
        double groupMs;
        double frameMs;
    };
    QList<Started> started;
    for (MediaPlayer *player : m_commands.players()) {
        const TileState &tile = state(*player);
        if (tile.held)
            continue;
        // Until every tile shows pictures on its new clock the group's time is unknown: the
        // time since the restart was asked for is not it, and steering the first tile seen
        // against it moved that tile's clock by a jump near the end.
        const ShownTime shown = player->engine().shownTime(player->handle());
        if (!player->isPlaying() || !shown.known || !shown.exact || shown.frameMs <= 0)
            return true;
        started.append({ player, shown.mediaMs - tile.offsetMs, shown.frameMs });
    }
    m_lineUpSerial = -1;
    if (started.isEmpty())
        return false;
    double latest = started.first().groupMs;
    for (const Started &tile : started)
        latest = std::min(latest, tile.groupMs);
    setAnchor(latest);
    const bool trace = qEnvironmentVariableIsSet("PELORIN_LOCK_TRACE");
    const int serial = m_pauseSerial;
    for (const Started &tile : started) {
        const double aheadMs = tile.groupMs - latest;
        if (trace)
            qInfo("lockstep: tile %lld started %.1f ms ahead", qlonglong(tile.player->id()),
                  aheadMs);
        if (aheadMs <= kLineUpPictures * tile.frameMs)
            continue;
        // A pause holds the tile's clock for as long as it lasts (libVLC moves the clock on by
        // the pause when it plays again), unlike a speed change near the end, and unlike a seek,
        // which lands as late as the seek takes: the tile then shows the group's time.
        TileState &waiting = state(*tile.player);
        waiting.settle.start();
        waiting.settling = true;
        MediaPlayer *player = tile.player;
        player->pause();
        QTimer::singleShot(int(std::lround(aheadMs / m_baseSpeed)), Qt::PreciseTimer, this,
                           [this, player, serial] {
                               if (serial != m_pauseSerial || !m_locked || !m_playing
                                   || !m_commands.players().contains(player))
                                   return;
                               TileState &tile = state(*player);
                               tile.settle.start();
                               player->play();
                           });
    }
    return false;
}

bool Lockstep::staysPaused(MediaPlayer *player, int serial)
{
    return serial == m_pauseSerial && m_locked && m_commands.players().contains(player)
        && (!m_playing || state(*player).held);
}

void Lockstep::pauseOncePlaying(MediaPlayer *player, double target, int serial, int tries)
{
    if (!staysPaused(player, serial))
        return;
    if (!player->isPlaying() && tries < kPauseWaitTries) {
        QTimer::singleShot(kPauseClockRetryMs, this, [this, player, target, serial, tries] {
            pauseOncePlaying(player, target, serial, tries + 1);
        });
        return;
    }
    player->pause();
    player->seek(std::int64_t(std::llround(target)));
    // It may have played a picture on before the pause: once paused, the seek is shown.
    QTimer::singleShot(kLastPictureMs, this, [this, player, target, serial] {
        if (staysPaused(player, serial) && !player->isPlaying())
            player->seek(std::int64_t(std::llround(target)));
    });
}

double Lockstep::measuredGroupTime(bool *measured)
{
    std::vector<double> times;
    for (MediaPlayer *player : m_commands.players()) {
        const auto it = m_tiles.constFind(player);
        if (it == m_tiles.constEnd())
            continue;
        const TileState &tile = *it;
        if (tile.held || tile.settling || !player->isPlaying())
            continue;
        const ShownTime shown = player->engine().shownTime(player->handle());
        if (shown.known && shown.exact)
            times.push_back(shown.mediaMs - tile.offsetMs);
    }
    *measured = !times.empty();
    if (times.empty())
        return *groupTimeMs();
    std::sort(times.begin(), times.end());
    const std::size_t mid = times.size() / 2;
    return times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
}

void Lockstep::tick()
{
    if (!m_locked)
        return;
    const QList<MediaPlayer *> players = m_commands.players();
    // Players that are gone take their state with them.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (!players.contains(const_cast<MediaPlayer *>(it.key())))
            it = m_tiles.erase(it);
        else
            ++it;
    }
    if (!m_playing)
        return;
    loopGroupIfOver(); // also when looping is turned on, or a tile removed, after the end
    if (!m_locked || !m_playing)
        return;
    if (lineUpStartedTiles())
        return;
    bool measured = false;
    const double groupMs = measuredGroupTime(&measured);
    if (measured)
        setAnchor(groupMs);
    for (MediaPlayer *player : players) {
        if (!m_tiles.contains(player)) {
            sendTile(*player, groupMs); // a tile added while locked joins the group
            continue;
        }
        TileState &tile = state(*player);
        const ShownTime shown
            = player->isPlaying() ? player->engine().shownTime(player->handle()) : ShownTime();
        // Its frame interval, for a nudge: read while it plays, settling or not (a paused tile
        // that the group's pause moved tells none).
        if (shown.known && shown.exact && shown.frameMs > 0)
            tile.frameMs = shown.frameMs;
        // A tile just sent somewhere is read only once it shows pictures on its new clock
        // (before that it shows its old one, or none); one that does not get there in time
        // is sent again.
        if (tile.settle.isValid() && tile.settle.elapsed() < m_tuning.settleMs)
            continue;
        const double target = groupMs + tile.offsetMs;
        if (tile.held) {
            // A tile waiting for the group to reach its start plays once it does.
            if (target >= 0
                && (player->durationMs() <= 0 || target < player->durationMs() - kEndMarginMs)
                && target < kEndMarginMs * 4)
                sendTile(*player, groupMs);
            continue;
        }
        if (!player->isPlaying() || !shown.known)
            continue;
        const double error = shown.mediaMs - target;
        if (std::abs(error) > (shown.exact ? m_tuning.seekBeyondMs : 2 * m_tuning.seekBeyondMs)) {
            if (!tile.settling || tile.settle.elapsed() >= m_tuning.resendMs) {
                if (qEnvironmentVariableIsSet("PELORIN_LOCK_TRACE"))
                    qInfo("lockstep: tile %lld off by %.0f ms, sent again", qlonglong(player->id()),
                          error);
                sendTile(*player, groupMs);
            }
            continue;
        }
        tile.settling = false;
        if (!shown.exact)
            continue;
        // Near its end a speed change also moves the tile's clock at once, by up to the
        // change times the engine's read-ahead: worked off in 700 ms, that jump overshot the
        // error, the next reading steered back harder, and the tile rang between 0.92x and
        // 1.08x (its late pictures dropped: a shorter tile's last 5-8 never showed).
        // Steered over longer than the read-ahead, each jump is less than the error.
        const double correctionMs
            = shown.speedMovesClock ? m_tuning.endCorrectionMs : m_tuning.correctionMs;
        // Below 1x the correction keeps the media rate it has at 1x (a share of a slow speed
        // worked a tile that landed 600 ms off for 15 s at 0.5x); above, it is the same share.
        const double slow = std::min(1.0, m_baseSpeed);
        const double limit = m_tuning.maxSpeedChange / slow;
        double speed = 1.0;
        if (std::abs(error) > m_tuning.deadbandMs)
            speed = 1.0 - std::clamp(error / (correctionMs * slow), -limit, limit);
        setSpeed(*player, tile, speed);
    }
}

} // namespace pelorin
