// Lockstep: see lockstep.h. UI thread only.
#include "media/lockstep.h"

#include "media/media_player.h"
#include "media/tile_commands.h"

#include <algorithm>
#include <cmath>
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
    return m_anchorMs + double(m_anchorClock.nsecsElapsed()) / 1e6;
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
    // Each tile stays where it is and plays on at normal speed on its own.
    for (MediaPlayer *player : players) {
        const auto it = m_tiles.find(player);
        if (it == m_tiles.end())
            continue;
        if (it->speed != 1.0)
            player->engine().setSpeed(player->handle(), 1.0);
        if (it->offsetMs != 0.0)
            emit offsetChanged(player, 0.0);
    }
    m_tiles.clear();
    emit lockedChanged(false);
}

void Lockstep::setSpeed(MediaPlayer &player, TileState &tile, double speed)
{
    speed = std::round(speed / kSpeedStep) * kSpeedStep;
    if (std::abs(speed - tile.speed) < kSpeedStep / 2)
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
    if (target < 0 || (length > 0 && target >= length - kEndMarginMs)) {
        // Not begun yet, or already over: the tile waits paused on its first or last picture.
        tile.held = true;
        player.pause();
        player.seek(std::int64_t(target < 0 ? 0 : std::max(0.0, length - kEndMarginMs)));
        return;
    }
    tile.held = false;
    if (m_playing) {
        setSpeed(player, tile, 1.0);
        player.seek(std::int64_t(std::llround(target)));
        player.play();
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
        // Every tile stops on the same picture. With every tile's picture clock known, the
        // pause goes out in the middle of one picture's time on screen, 60 ms or more from
        // now, and a tile that stops a picture or more behind the others steps on to theirs.
        // libVLC shows nothing of a seek made while paused, so without the clocks each tile
        // is paused and sent to the group's time, which it shows when the group plays again.
        std::optional<ShownTime> first;
        bool allExact = true;
        for (MediaPlayer *player : players) {
            if (state(*player).held || !player->isPlaying())
                continue;
            const ShownTime shown = player->engine().shownTime(player->handle());
            if (!shown.known || !shown.exact || shown.frameMs <= 0)
                allExact = false;
            else if (!first)
                first = shown;
        }
        if (!allExact || !first) {
            for (MediaPlayer *player : players)
                sendTile(*player, groupMs);
            return;
        }
        const double next
            = std::ceil((first->mediaMs + kPauseLeadMs - first->pictureMs) / first->frameMs);
        const double middle = first->pictureMs + (next + 0.5) * first->frameMs;
        const int delayMs = std::max(0, int((middle - first->mediaMs) / first->speed));
        QTimer::singleShot(delayMs, Qt::PreciseTimer, this,
                           [this, serial = m_pauseSerial] { pauseTiles(serial); });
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

void Lockstep::pauseTiles(int serial)
{
    if (serial != m_pauseSerial || m_playing || !m_locked)
        return;
    // The picture each tile shows as it pauses, in group time, from its clock.
    QList<PendingStep> steps;
    double latest = -1;
    for (MediaPlayer *player : m_commands.players()) {
        const TileState &tile = state(*player);
        if (tile.held)
            continue;
        const ShownTime shown = player->engine().shownTime(player->handle());
        player->pause();
        if (!shown.known || !shown.exact || shown.frameMs <= 0)
            continue;
        const double picture = shown.pictureMs
            + std::floor((shown.mediaMs - shown.pictureMs) / shown.frameMs + 1e-3) * shown.frameMs;
        steps.append({ QPointer<MediaPlayer>(player), picture - tile.offsetMs, shown.frameMs });
        latest = std::max(latest, picture - tile.offsetMs);
    }
    if (latest < 0)
        return;
    setAnchor(latest);
    for (PendingStep &step : steps)
        step.frames = int(std::lround((latest - step.groupMs) / step.frameMs));
    stepWhenPaused(steps, serial, 0);
}

void Lockstep::stepWhenPaused(const QList<PendingStep> &steps, int serial, int tries)
{
    // A step needs the tile paused; each waits for its player's report of the pause.
    QList<PendingStep> waiting;
    for (const PendingStep &step : steps) {
        if (!step.player || step.frames <= 0)
            continue;
        if (step.player->isPlaying())
            waiting.append(step);
        else
            step.player->stepFrame(step.frames);
    }
    if (waiting.isEmpty() || tries >= 40)
        return;
    QTimer::singleShot(50, this, [this, waiting, serial, tries] {
        if (serial == m_pauseSerial && !m_playing && m_locked)
            stepWhenPaused(waiting, serial, tries + 1);
    });
}

void Lockstep::moveGroupTo(double groupMs)
{
    if (!m_locked)
        return;
    setAnchor(std::max(0.0, groupMs));
    for (MediaPlayer *player : m_commands.players())
        sendTile(*player, m_anchorMs);
}

void Lockstep::moveTileTo(MediaPlayer &player, double groupMs)
{
    if (!m_locked)
        return;
    setAnchor(std::max(0.0, groupMs));
    sendTile(player, m_anchorMs);
}

void Lockstep::seekTile(MediaPlayer &player, std::int64_t positionMs)
{
    if (!m_locked)
        return;
    const double groupMs = *groupTimeMs();
    TileState &tile = state(player);
    tile.offsetMs = double(positionMs) - groupMs;
    // Whole milliseconds, as the label shows them.
    tile.offsetMs = std::round(tile.offsetMs);
    sendTile(player, groupMs);
    emit offsetChanged(&player, tile.offsetMs);
}

void Lockstep::tileEnded(MediaPlayer &player)
{
    if (m_locked)
        state(player).held = true; // its last picture stays until the group comes back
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
        if (!player->isPlaying())
            continue;
        const ShownTime shown = player->engine().shownTime(player->handle());
        if (!shown.known)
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
        double speed = 1.0;
        if (std::abs(error) > m_tuning.deadbandMs)
            speed = 1.0
                - std::clamp(error / m_tuning.correctionMs, -m_tuning.maxSpeedChange,
                             m_tuning.maxSpeedChange);
        setSpeed(*player, tile, speed);
    }
}

} // namespace pelorin
