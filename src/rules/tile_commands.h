// The one home of the tiles' playback commands and their rules: play/pause, the 10 s jumps
// (never before the start, never past the end), seeks by time or by share, volume and mute
// with memory, frame steps, loop (a tile that ends starts again, same player), and which tile
// fills the grid area (focus) and its zoom going back to 1x, the group's speed, zoom in step
// and the nudge of one locked tile. The tile's
// controls, the player keys and the master slider all command the players through it; it acts on
// the players the report router tracks. With the lock on, the group commands go to Lockstep;
// align by sound (SoundAlignment) locks the group with the offsets it measures.
// UI thread only.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "rules/picture_zoom.h"

#include <cstdint>
#include <optional>

namespace pelorin {

class Lockstep;
class MediaPlayer;
class ReportRouter;
class SoundAlignment;
class TileTracks;

class TileCommands : public QObject
{
    Q_OBJECT
public:
    static constexpr std::int64_t kJumpMs = 10000;
    static constexpr double kDefaultRememberedVolume = 0.5;

    explicit TileCommands(ReportRouter *router, QObject *parent = nullptr);

    // The process's one set of commands: the report router's (ReportRouter::instance(),
    // which owns it). Set up by the composition root before any tile; there is no other.
    static TileCommands &instance();

    // The jump rules: back never goes before the start (it stays put instead); forward is
    // not made when it would pass the length.
    static std::int64_t backTarget(std::int64_t positionMs);
    static std::optional<std::int64_t> forwardTarget(std::int64_t positionMs,
                                                     std::int64_t lengthMs);
    // A share of a length: length × percentage ÷ 100 in double precision, cut toward zero.
    static std::int64_t shareTarget(std::int64_t lengthMs, double percentage);

    // Every player the router tracks, in the order they were made (the deck's order).
    QList<MediaPlayer *> players() const;

    // One tile. The state each reads is the player's last report.
    void playPause(MediaPlayer &player);
    void jumpBack(MediaPlayer &player);
    void jumpForward(MediaPlayer &player);
    void seek(MediaPlayer &player, std::int64_t positionMs);
    void seekToShare(MediaPlayer &player, double percentage);
    void setVolume(MediaPlayer &player, double volume);
    // Mutes a sounding player, remembering its volume; gives a muted one that volume back.
    void toggleMute(MediaPlayer &player);
    double rememberedVolume(const MediaPlayer &player) const;
    // One picture forward (+1) or back (-1); a playing tile is paused where it is instead.
    void stepFrame(MediaPlayer &player, int frames);
    void setLoop(MediaPlayer &player, bool loop);
    bool isLooping(const MediaPlayer &player) const;
    // The router's call when `player` played to its end: a looping tile starts again.
    void playerEnded(MediaPlayer &player);

    // Lockstep: every tile on one clock (see Lockstep). While locked, play/pause, the jumps and
    // the master slider act on the group, and a tile's own seek sets its offset to it.
    Lockstep &lockstep() const { return *m_lockstep; }
    bool isLocked() const;
    void toggleLock();

    // Align by sound: every tile's sound matched to `reference`'s (nullptr: the first tile)
    // off the UI thread, then the group locked with the offsets found (see SoundAlignment).
    void alignBySound(MediaPlayer *reference);
    // Stops an alignment on its way; false (doing nothing) when none runs.
    bool cancelAlignment();
    SoundAlignment &soundAlignment() const { return *m_soundAlignment; }

    // Each tile's subtitles and sound track (the tile's menu, V and B).
    TileTracks &tracks() const { return *m_tracks; }

    // Every tile: Space pauses every playing tile, or plays them all when none plays.
    void playOrPauseAll();
    void jumpAllBack();
    void jumpAllForward();
    void toggleMuteAll();
    // Steps every paused tile one picture; playing tiles play on.
    void stepAllPaused(int frames);
    // Every tile loops when any does not yet; else none does.
    void toggleLoopAll();
    bool isEveryTileLooping() const;

    // Focus: one tile fills the grid area while the others play on (or stay paused) hidden
    // behind it; the same player throughout. Focusing the focused tile goes back to the grid.
    void toggleFocus(MediaPlayer &player);
    // Focuses `player`; nullptr goes back to the grid.
    void setFocusedPlayer(MediaPlayer *player);
    MediaPlayer *focusedPlayer() const;
    // Back to the grid; false (doing nothing) when no tile is focused.
    bool leaveFocus();
    // The focused tile's picture back to 1x (while locked: every tile's); false (doing
    // nothing) when no tile is focused and the tiles are not locked.
    bool resetZoom();

    // Zoom in step: while locked every tile shows the same share of its own picture, zoomed
    // and panned together (`zoom` is in picture fractions, see PictureZoom). A tile's view
    // sets it from the wheel or a drag; every view follows groupZoomChanged. Back to 1x when
    // the lock goes on or off.
    void setGroupZoom(const PictureZoom &zoom);
    PictureZoom groupZoom() const { return m_groupZoom; }

    // Speed: every tile plays at speed() (0.25x to 4x; see group_speed.h); a tile made later
    // plays at it too. While locked the lock steers each tile about it.
    double speed() const { return m_speed; }
    void setSpeed(double speed);
    void slowDownAll();
    void speedUpAll();
    void resetSpeed();
    // The engine player of `player` was just made: it plays at the group's speed.
    void playerMade(MediaPlayer &player);

    // Nudge: while locked, `player` moves `frames` pictures of its own video later (> 0) or
    // earlier against the group (its offset changes by that many frame intervals). False
    // (doing nothing) when unlocked or its frame interval is not known yet.
    bool nudge(MediaPlayer &player, int frames);

signals:
    // The tile that fills the grid area now; nullptr: every tile is back in the grid (also
    // when the focused tile's player goes).
    void focusChanged(pelorin::MediaPlayer *player);
    void groupZoomChanged(const pelorin::PictureZoom &zoom);
    void speedChanged(double speed);

private:
    ReportRouter *m_router = nullptr;
    QPointer<MediaPlayer> m_focused;
    QMetaObject::Connection m_focusedGone;
    Lockstep *m_lockstep = nullptr;
    SoundAlignment *m_soundAlignment = nullptr;
    PictureZoom m_groupZoom;
    double m_speed = 1.0;
    TileTracks *m_tracks = nullptr;
};

} // namespace pelorin
