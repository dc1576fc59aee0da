// One engine player: the libVLC player a command worker made, its medium, and what its
// event and video callbacks touch. Shared by the engine's commands (vlc_engine.cpp), its
// reports (vlc_reports.cpp) and its frame path (vlc_frame_path.cpp).
#pragma once

#include "engine/tile_sound.h"
#include "engine/vlc_engine.h"
#include "engine_api/aligned_memory.h"

#include <vlc/vlc.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <QSize>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace pelorin {

// One engine player and everything its callbacks touch. Lives until shutdown(), so the
// opaque pointer handed to libVLC stays valid for as long as libVLC can call back.
struct VlcEngine::Player
{
    ReportSink *sink = nullptr;
    std::int64_t id = 0;
    QStringList options;
    bool released = false; // UI thread: releasePlayer() or shutdown() has run
    CommandRunner::Lane lane;
    // Made, used and released by the player's commands on the runner's workers; once the
    // workers have ended, shutdown() hands it to one stopper thread that stops and releases
    // it. Null if libVLC could not make the player.
    libvlc_media_player_t *mp = nullptr;
    // The same player for the UI thread, which only compares it (shownTime()).
    std::atomic<const libvlc_media_player_t *> madePlayer { nullptr };
    std::atomic<bool> playing { false }; // the last Playing event, for shownTime()
    // libVLC's clock when the video output last showed a new picture (not a redisplay of
    // the one it shows: a paused output shows its picture again every 80 ms), for
    // pausedPicture(). A seek or a step since the last pause makes it unusable.
    std::atomic<std::int64_t> newPictureShownAt { 0 };
    // Signalled, under shownMutex, when newPictureShownAt changes: a frame step waits on it
    // for the picture it asked for (waitNewPicture()).
    std::mutex shownMutex;
    std::condition_variable newPictureShown;
    std::atomic<bool> movedWhilePaused { false }; // a seek or step since the last pause
    // libVLC's clock when the player was last told to play. A paused player's clock moves
    // on by the pause when it plays again: pictures dated before that (decoded ahead of the
    // pause) carry the old clock's moments and tell nothing about the new one.
    std::atomic<std::int64_t> playRequestedAt { 0 };
    // Told to pause and not to play since (command runner lane only): libVLC's input takes the
    // pause from its queue later, and its state says Paused only then.
    bool pauseAsked = false;

    // Tracks (command workers): the tile's chosen subtitle and sound track ids (-1 subtitles
    // off), kOwnChoice while the medium's own choice holds; the subtitle ids of the last
    // refresh, and whether the next new one is a file just added (it becomes the choice).
    static constexpr int kOwnChoice = -2;
    int wantedSubtitle = kOwnChoice;
    int wantedSound = kOwnChoice;
    QList<int> knownSubtitleIds;
    bool adoptNextSubtitle = false;
    // Any thread: queues refreshTracks() on the player's lane, once while one waits.
    std::function<void()> queueTracksRefresh;
    std::atomic<bool> tracksRefreshQueued { false };

    // The player's sound when the engine mixes the tiles' sound itself (see SoundServer);
    // null when each player has libVLC's own output.
    std::unique_ptr<TileSound> sound;

    std::mutex mediaMutex; // guards `media` and `track`
    libvlc_media_t *media = nullptr;
    // The medium's video track as a command worker last read it (readVideoTrack()): the
    // video output's callbacks take the visible size and pixel aspect from here, since they
    // may not call libVLC. Zero sizes until it is known.
    struct VideoTrack
    {
        unsigned width = 0; // visible size, rotation applied
        unsigned height = 0;
        unsigned sarNum = 0;
        unsigned sarDen = 0;
    } track;
    // Any thread: asks a command worker to read the medium's video track (set by the engine
    // when it makes the player; libVLC's event thread calls it when the track appears).
    std::function<void()> videoTrackChanged;

    std::atomic<bool> silenced { false }; // set by shutdown(): post nothing any more
    std::atomic<std::int64_t> timeMs { 0 };
    std::atomic<std::int64_t> lengthMs { 0 };
    // Command workers: the time of the picture a paused player shows, as far as a seek or a
    // step put it there; negative while it is not known (playing, or paused where it was).
    double shownMs = -1.0;
    // Command workers: libVLC's clock when the last next-frame command was sent; the next
    // one waits until the output has shown a new picture since (see stepFrame()).
    std::int64_t frameStepAt = 0;

    // Frame path: touched by the video thread, and by setFrameTarget()/shutdown() under
    // frameMutex so that no frame call is in flight once they return.
    std::mutex frameMutex;
    FrameTarget *target = nullptr;
    // The I420 picture shown last (its visible area's planes): libVLC's own picture, held by
    // the engine's display until the next one, or `planes` under libVLC's memory output.
    const uchar *shownPlanes[3] = {};
    int shownPitches[3] = {};
    // Under libVLC's memory output: the one I420 picture at the visible size it copies into.
    uchar *planes = nullptr;
    std::size_t planesCapacity = 0;
    unsigned pitches[3] = {};
    unsigned lines[3] = {};
    int width = 0; // I420 picture size (visible area, rotation applied)
    int height = 0;
    bool fullRange = false; // samples 0-255 (JPEG's range) rather than 16-235
    QSize displaySize; // with square pixels
    SwsContext *sws = nullptr;
    // The context and the sizes whose colour matrix was last set: a context that
    // sws_getCachedContext() made again may come back at the old address.
    SwsContext *swsColourSet = nullptr;
    QSize swsColourFrom;
    QSize swsColourTo;
    bool swsColourFullRange = false;
    // Under libVLC's memory output (the format callback set the picture up, not the engine's
    // display): the coded size of its picture, which the visible area lies within.
    bool memoryOutput = false;
    unsigned codedWidth = 0;
    unsigned codedHeight = 0;
    bool pictureShown = false; // `shownPlanes` hold a displayed picture (since the last format)
    std::uint64_t shownSignature = 0; // a sample of the last displayed picture's pixels
    std::int64_t lastDisplayAt = 0; // libVLC's clock at the last display
    // The subtitle text scale (percent) for the size the last picture was shown at on the
    // tile (subtitleTextScale()); 0 before the first. The engine's display reads it.
    std::atomic<int> subtitleTextScale { 0 };
    // A redraw is queued: a drag's many moves make one redraw at a time, of the latest zoom.
    std::atomic<bool> redrawQueued { false };
    QSize reportedSize;

    void post(const EngineReport &report)
    {
        if (!silenced.load(std::memory_order_acquire) && sink)
            sink->postReport(report);
    }

    // The player's last command, on whichever thread owns it then. Stop waits for the
    // player's threads: never under the frame lock (a frame in flight must be able to
    // finish). Releasing ends its callbacks.
    void stopAndRelease()
    {
        libvlc_media_player_stop(mp);
        libvlc_media_player_release(mp);
        mp = nullptr;
        if (sound)
            sound->detach();
        std::lock_guard lock(mediaMutex);
        if (media)
            libvlc_media_release(media);
        media = nullptr;
    }

    ~Player()
    {
        sws_freeContext(sws);
        aligned::release(planes);
    }
};

} // namespace pelorin
