// Lockstep: every tile on one clock. While locked, each tile is steered to show the group's
// media time plus its own offset (0 unless its seek bar set one): a few times a second it
// reads the time each playing tile shows (MediaEngine::shownTime, on the clock its pictures
// are shown by) and nudges its speed by a few percent toward the group, or seeks it when it
// is far off. The group's time is the median of the tiles'. Pausing, jumps and the master
// slider move the group as one: every tile is sent to the same group time, and a tile
// shorter than that holds its last picture; a looping group starts again at its longest
// video's end. UI thread only.
#pragma once

#include "media/media_player.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <optional>

namespace pelorin {

class MediaPlayer;
class TileCommands;

class Lockstep : public QObject
{
    Q_OBJECT
public:
    struct Tuning
    {
        int tickMs = 100; // how often the tiles are read and steered
        double seekBeyondMs = 800; // further off than this: a seek, not a speed change
        double deadbandMs = 3; // closer than this: normal speed
        double correctionMs = 700; // an error is worked off in about this time
        // ... and in this time near a tile's end, where a speed change also moves its clock
        // at once (ShownTime::speedMovesClock): longer than the engine's read-ahead (2.25 s).
        double endCorrectionMs = 2500;
        double maxSpeedChange = 0.08; // 0.92x .. 1.08x
        int settleMs = 300; // a tile just sent somewhere is not read for this long
        int resendMs = 4000; // nor sent again before this, unless it arrived
    };

    explicit Lockstep(TileCommands &commands, QObject *parent = nullptr);

    bool isLocked() const { return m_locked; }
    // Locking sends every tile to the first tile's time, each offset 0; unlocking leaves
    // every tile where it is, at normal speed.
    void setLocked(bool locked);

    // Locks (or stays locked) with these offsets (a tile not listed gets 0) and sends every
    // tile to `groupMs` plus its offset, the group playing or paused as `play` says. Align by
    // sound lines the tiles up through it.
    void lockWithOffsets(const QHash<const MediaPlayer *, double> &offsetsMs, double groupMs,
                         bool play);

    // The group's time (a tile shows it plus its offset), while locked.
    std::optional<double> groupTimeMs() const;
    bool isGroupPlaying() const { return m_locked && m_playing; }
    // The longest (offset-less) length of the group: the master slider's whole.
    std::int64_t groupLengthMs() const;
    double offsetMs(const MediaPlayer &player) const;

    // Locked commands.
    void playOrPauseGroup();
    // Every tile to `groupMs` plus its offset; playing tiles play on from there.
    void moveGroupTo(double groupMs);
    // One tile to `groupMs` plus its offset (the master slider sends each tile in turn).
    void moveTileTo(MediaPlayer &player, double groupMs);
    // A tile's own seek: it shows `positionMs`, and its offset to the group follows.
    void seekTile(MediaPlayer &player, std::int64_t positionMs);
    // The tile played to its end: it holds its last picture while the group plays on. When
    // the last tile ends (the longest video, offsets counted) and any tile loops, every tile
    // starts again from the group's start.
    void tileEnded(MediaPlayer &player);

    void setTuning(const Tuning &tuning);

signals:
    void lockedChanged(bool locked);
    // A tile's offset to the group changed (0 when unlocked).
    void offsetChanged(pelorin::MediaPlayer *player, double offsetMs);

private:
    struct TileState
    {
        double offsetMs = 0;
        double speed = 1.0; // last sent
        QElapsedTimer settle; // since the tile was last sent somewhere
        bool held = false; // past its end: holds its last picture, paused
        bool settling = false; // sent somewhere, not yet seen there
        bool ended = false; // played to its end (held there)
        bool waitsAtStart = false; // sent to its first picture to wait for the group
    };

    TileState &state(MediaPlayer &player);
    // A locked pause: timed from the tiles' clocks, then the tiles that stopped behind the
    // latest step on to its picture. `serial` drops a pause the group has moved on from.
    void schedulePause(int serial, int tries);
    void pauseTiles(int serial);
    void alignWhenPaused(int serial, int tries);
    // A tile sent somewhere while it must stay paused (an ended tile while the group is
    // paused, or a tile that waits for the group to reach its start) starts, is paused once it
    // plays, and is sent there once more.
    void pauseOncePlaying(MediaPlayer *player, double target, int serial, int tries);
    bool staysPaused(MediaPlayer *player, int serial);
    // Every tile has played to its end (or has nothing to play): the group is over.
    bool isGroupOver();
    void loopGroupIfOver();
    // After the group started again from its end: once every restarted tile shows pictures on
    // its new clock, the tiles ahead of the latest wait (paused) for it. True while waiting for
    // the tiles' first pictures; the group is not steered then.
    bool lineUpStartedTiles();
    void tick();
    // Where one tile goes for group time `groupMs`: there and playing when the group plays,
    // or paused there; a tile whose length ends before it holds its last picture.
    void sendTile(MediaPlayer &player, double groupMs);
    // A paused tile that tells its picture goes to group time `groupMs` by frame steps (exact
    // both ways; a seek made while paused was seen showing a picture or two past its target).
    // False, doing nothing, when it cannot: the caller sends it.
    bool stepPausedTile(MediaPlayer &player, double groupMs);
    void setSpeed(MediaPlayer &player, TileState &tile, double speed);
    void setAnchor(double groupMs);
    double measuredGroupTime(bool *measured);

    TileCommands &m_commands;
    Tuning m_tuning;
    bool m_locked = false;
    bool m_playing = false;
    int m_pauseSerial = 0; // a pause on its way is dropped when the serial moved on
    // Set when the group starts again from its end, for the serial of that move.
    int m_lineUpSerial = -1;
    QElapsedTimer m_lineUpClock;
    // The group's time: anchorMs when the anchor was set, moving on with wall time while
    // the group plays; each tick moves the anchor to the tiles' median.
    double m_anchorMs = 0;
    QElapsedTimer m_anchorClock;
    QHash<const MediaPlayer *, TileState> m_tiles;
    QTimer m_timer;
};

} // namespace pelorin
