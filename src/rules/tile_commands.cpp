// TileCommands: the playback rules over the report router's players. UI thread only.
#include "rules/tile_commands.h"

#include "media/media_player.h"
#include "rules/group_speed.h"
#include "rules/lockstep.h"
#include "rules/report_router.h"
#include "rules/sound_alignment.h"
#include "rules/tile_tracks.h"

#include <cmath>

namespace pelorin {

// Turns tile commands into calls on the players the router tracks, taking one of two paths: with
// the lock on, play/pause, jumps and seeks go to the lockstep's group clock, else straight to the
// players. Unlocked, the commands for the whole group loop over the one-tile ones, so a rule such
// as the jump limits is written once. Loop and remembered volume live in each player's tile
// memory; speed, zoom and focus are held here and told by signal when they change. The assertion
// ties the header's default volume to the player's own, which that header does not include.
static_assert(TileCommands::kDefaultRememberedVolume == MediaPlayer::TileMemory().rememberedVolume);

// The helpers are children of this object, which deletes them. Two of them get *this while it is
// still being built: the group zoom and speed are initialised after them, so their constructors
// must not read either.
TileCommands::TileCommands(ReportRouter *router, QObject *parent)
    : QObject(parent)
    , m_router(router)
    , m_lockstep(new Lockstep(*this, this))
    , m_soundAlignment(new SoundAlignment(*this, this))
    , m_tracks(new TileTracks(this))
{
}

void TileCommands::alignBySound(MediaPlayer *reference)
{
    m_soundAlignment->start(reference);
}

bool TileCommands::cancelAlignment()
{
    return m_soundAlignment->cancel();
}

bool TileCommands::isLocked() const
{
    return m_lockstep->isLocked();
}

void TileCommands::toggleLock()
{
    m_lockstep->setLocked(!m_lockstep->isLocked());
    // Zoom in step starts from the whole picture, and ends there.
    setGroupZoom({});
}

void TileCommands::setGroupZoom(const PictureZoom &zoom)
{
    // A view that sets the zoom it was just told of stops here, so views that follow
    // groupZoomChanged cannot keep each other going.
    if (zoom == m_groupZoom)
        return;
    m_groupZoom = zoom;
    emit groupZoomChanged(zoom);
}

void TileCommands::setSpeed(double speed)
{
    // Compared after nearest(), so a request that comes out at the current speed sends nothing to
    // the engines and emits nothing.
    speed = group_speed::nearest(speed);
    if (speed == m_speed)
        return;
    m_speed = speed;
    // Locked, the lock steers each tile about the new speed; else each plays at it.
    m_lockstep->setBaseSpeed(speed);
    if (!isLocked()) {
        for (MediaPlayer *player : players())
            player->engine().setSpeed(player->handle(), speed);
    }
    emit speedChanged(speed);
}

void TileCommands::slowDownAll()
{
    setSpeed(group_speed::slower(m_speed));
}

void TileCommands::speedUpAll()
{
    setSpeed(group_speed::faster(m_speed));
}

void TileCommands::resetSpeed()
{
    setSpeed(group_speed::kNormal);
}

void TileCommands::playerMade(MediaPlayer &player)
{
    // setSpeed() reaches only the players tracked at that moment, so one made later catches up
    // here. Nothing is sent at normal speed, which relies on a new engine player starting there.
    if (m_speed != group_speed::kNormal)
        player.engine().setSpeed(player.handle(), m_speed);
}

bool TileCommands::nudge(MediaPlayer &player, int frames)
{
    return frames != 0 && m_lockstep->nudgeTile(player, frames);
}

TileCommands &TileCommands::instance()
{
    ReportRouter *router = ReportRouter::instance();
    if (!router) // a tile built before the composition root set the router up
        qFatal("TileCommands::instance(): no report router");
    return router->commands();
}

std::int64_t TileCommands::backTarget(std::int64_t positionMs)
{
    // 12000 goes to 2000 and 10000 to 0, but 9999 stays at 9999 rather than being cut to the
    // start.
    return positionMs >= kJumpMs ? positionMs - kJumpMs : positionMs;
}

std::optional<std::int64_t> TileCommands::forwardTarget(std::int64_t positionMs,
                                                        std::int64_t lengthMs)
{
    // Landing exactly on the end is allowed: with a length of 60000, 50000 gives 60000 and 50001
    // gives no target. A length of 0 gives none for a position from 0 up.
    if (positionMs + kJumpMs > lengthMs)
        return std::nullopt;
    return positionMs + kJumpMs;
}

std::int64_t TileCommands::shareTarget(std::int64_t lengthMs, double percentage)
{
    // 33.3 percent of 9999 is about 3329.67 and gives 3329.
    return std::int64_t(std::trunc(double(lengthMs) * percentage / 100.0));
}

QList<MediaPlayer *> TileCommands::players() const
{
    // Without a router the list is empty, so the loops over all tiles do nothing.
    return m_router ? m_router->players() : QList<MediaPlayer *>();
}

void TileCommands::playPause(MediaPlayer &player)
{
    if (isLocked()) {
        playOrPauseAll(); // a locked tile plays and pauses with its group
        return;
    }
    // The wanted state is fixed before the command and sent with the signal, since isPlaying() is
    // only the last report and may lag behind.
    const bool play = !player.isPlaying();
    if (play)
        player.play();
    else
        player.pause();
    emit player.playRequested(play);
}

void TileCommands::jumpBack(MediaPlayer &player)
{
    if (isLocked()) {
        jumpAllBack();
        return;
    }
    player.seek(backTarget(player.positionMs()));
}

void TileCommands::jumpForward(MediaPlayer &player)
{
    if (isLocked()) {
        jumpAllForward();
        return;
    }
    if (const auto target = forwardTarget(player.positionMs(), player.durationMs()))
        player.seek(*target);
}

void TileCommands::seek(MediaPlayer &player, std::int64_t positionMs)
{
    if (isLocked()) {
        m_lockstep->seekTile(player, positionMs);
        return;
    }
    player.seek(positionMs);
}

void TileCommands::seekToShare(MediaPlayer &player, double percentage)
{
    if (isLocked()) {
        // A share of the longest video: every tile goes to the same group time.
        m_lockstep->moveTileTo(player,
                               double(shareTarget(m_lockstep->groupLengthMs(), percentage)));
        return;
    }
    player.seek(shareTarget(player.durationMs(), percentage));
}

void TileCommands::setVolume(MediaPlayer &player, double volume)
{
    player.setVolume(volume);
}

void TileCommands::toggleMute(MediaPlayer &player)
{
    const double volume = player.volume();
    // A volume brought to 0 by setVolume() counts as muted too, and comes back at the volume
    // stored by the last mute here, or the default if there was none.
    if (volume > 0.0) {
        player.tileMemory().rememberedVolume = volume;
        player.setVolume(0.0);
    } else {
        player.setVolume(player.tileMemory().rememberedVolume);
    }
}

double TileCommands::rememberedVolume(const MediaPlayer &player) const
{
    return player.tileMemory().rememberedVolume;
}

void TileCommands::stepFrame(MediaPlayer &player, int frames)
{
    if (frames == 0)
        return;
    // The pause goes through playPause(), so while locked it stops the whole group. No step is
    // made or signalled then.
    if (player.isPlaying()) {
        playPause(player);
        return;
    }
    player.stepFrame(frames);
    emit player.frameStepRequested();
}

void TileCommands::setLoop(MediaPlayer &player, bool loop)
{
    if (player.tileMemory().loop == loop)
        return;
    player.tileMemory().loop = loop;
}

bool TileCommands::isLooping(const MediaPlayer &player) const
{
    return player.tileMemory().loop;
}

void TileCommands::playerEnded(MediaPlayer &player)
{
    // Locked tiles end and loop as a group (the lock decides); else a looping player starts
    // its medium again from the start (the engine restarts an ended medium on play).
    if (isLocked())
        m_lockstep->tileEnded(player);
    else if (player.tileMemory().loop)
        player.play();
}

void TileCommands::playOrPauseAll()
{
    if (isLocked()) {
        // Read before the group is switched, because the signal must carry the new state and not
        // the old one.
        const bool play = !m_lockstep->isGroupPlaying();
        m_lockstep->playOrPauseGroup();
        for (MediaPlayer *player : players())
            emit player->playRequested(play);
        return;
    }
    const QList<MediaPlayer *> all = players();
    // Settled for all tiles before the first command, so that pausing one cannot change the choice
    // for the next. With one tile playing and two paused, only the playing one is switched; with
    // none playing, all three are.
    bool anyPlaying = false;
    for (MediaPlayer *player : all)
        anyPlaying = anyPlaying || player->isPlaying();
    for (MediaPlayer *player : all) {
        if (!anyPlaying || player->isPlaying())
            playPause(*player);
    }
}

void TileCommands::jumpAllBack()
{
    if (isLocked()) {
        // With no group time the position counts as 0, which backTarget() leaves at 0.
        const std::int64_t groupMs = std::int64_t(m_lockstep->groupTimeMs().value_or(0));
        m_lockstep->moveGroupTo(double(backTarget(groupMs)));
        return;
    }
    for (MediaPlayer *player : players())
        jumpBack(*player);
}

void TileCommands::jumpAllForward()
{
    if (isLocked()) {
        const std::int64_t groupMs = std::int64_t(m_lockstep->groupTimeMs().value_or(0));
        if (const auto target = forwardTarget(groupMs, m_lockstep->groupLengthMs()))
            m_lockstep->moveGroupTo(double(*target));
        return;
    }
    // Each tile is judged by its own position and length: at 55 s a 60 s video stays while a
    // two-minute one goes to 65 s.
    for (MediaPlayer *player : players())
        jumpForward(*player);
}

void TileCommands::toggleMuteAll()
{
    for (MediaPlayer *player : players())
        toggleMute(*player);
}

void TileCommands::stepAllPaused(int frames)
{
    for (MediaPlayer *player : players()) {
        // stepFrame() would pause a playing tile, so those are passed over.
        if (!player->isPlaying())
            stepFrame(*player, frames);
    }
}

bool TileCommands::isEveryTileLooping() const
{
    const QList<MediaPlayer *> all = players();
    for (MediaPlayer *player : all) {
        if (!player->tileMemory().loop)
            return false;
    }
    // No tiles counts as not looping, although the loop above found none that fails.
    return !all.isEmpty();
}

void TileCommands::toggleLoopAll()
{
    // Decided once before the loop, since each setLoop() can change the answer.
    const bool loop = !isEveryTileLooping();
    for (MediaPlayer *player : players())
        setLoop(*player, loop);
}

void TileCommands::toggleFocus(MediaPlayer &player)
{
    setFocusedPlayer(m_focused == &player ? nullptr : &player);
}

void TileCommands::setFocusedPlayer(MediaPlayer *player)
{
    if (m_focused == player)
        return;
    // The tile left behind must no longer reach the handler below, or its removal would clear the
    // focus of its successor.
    disconnect(m_focusedGone);
    m_focused = player;
    if (player) {
        // A focused tile that goes (its video removed) leaves the others in the grid.
        m_focusedGone = connect(player, &QObject::destroyed, this, [this] {
            // Not done through setFocusedPlayer(): Qt clears a QPointer before destroyed() is
            // emitted, so that method would see no change and return without the signal.
            m_focused = nullptr;
            emit focusChanged(nullptr);
        });
    }
    emit focusChanged(player);
}

MediaPlayer *TileCommands::focusedPlayer() const
{
    return m_focused;
}

bool TileCommands::leaveFocus()
{
    if (!m_focused)
        return false;
    setFocusedPlayer(nullptr);
    return true;
}

bool TileCommands::resetZoom()
{
    // The lock goes before focus: locked, this answers true even with no tile focused or the zoom
    // already at 1x.
    if (isLocked()) {
        setGroupZoom({});
        return true;
    }
    if (!m_focused)
        return false;
    emit m_focused->zoomResetRequested();
    return true;
}

} // namespace pelorin
