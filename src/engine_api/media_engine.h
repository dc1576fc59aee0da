// The media engine interface: the one header shared by the app and the engine library.
// The app loads the engine library at start-up, checks kMediaEngineApiVersion against the
// library's pelorin_engine_api_version() and then calls pelorin_engine_create().
#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace pelorin {

// Bump whenever anything in this header changes shape.
inline constexpr int kMediaEngineApiVersion = 9;

using PlayerHandle = std::uint64_t; // one per created engine player, never reused
using EqualizerHandle = std::uint64_t; // one per created equalizer, never reused

// One subtitle or sound track of a player's medium, as the medium names it.
struct MediaTrack
{
    int id = -1; // the engine's id of the track (-1 is no track: subtitles off)
    QString language; // ISO 639 code or name as stored ("eng", "fr"); may be empty
    QString title; // the track's own title, or the engine's name for it; may be empty
};

// What the engine tells the app about a player. Carries the id the player was created
// under; the app routes it to the newest MediaPlayer of that id.
struct EngineReport
{
    // Ended: the medium played to its end (it follows a Playing report of false).
    // AudioDevices: the engine's list of output devices changed (audioOutputDevices() has
    // the new one); it concerns no player and carries kEveryPlayer as its id.
    // Tracks: the medium's subtitle and sound tracks and which of each plays now (sent
    // whenever a track comes, goes or is chosen).
    // SubtitleFileFailed: a subtitle file given to addSubtitleFile() gave no track.
    enum class Kind {
        Position,
        Playing,
        Volume,
        VideoSize,
        AudioDevice,
        Ended,
        AudioDevices,
        Tracks,
        SubtitleFileFailed
    };
    static constexpr std::int64_t kEveryPlayer = -1;
    Kind kind = Kind::Position;
    std::int64_t playerId = 0;
    std::int64_t positionMs = 0; // Position
    std::int64_t durationMs = 0; // Position
    bool playing = false; // Playing
    double volume = 1.0; // Volume, 0..1
    int width = 0; // VideoSize, pixels
    int height = 0; // VideoSize, pixels
    // AudioDevice: the id of the output device the player's sound goes to now, whoever
    // moved it there (a choice, or the sound server when a device went away or came back).
    QString audioDevice;
    QList<MediaTrack> subtitleTracks; // Tracks, in the medium's order
    QList<MediaTrack> soundTracks; // Tracks
    int subtitleTrack = -1; // Tracks: the id of the subtitles shown, -1 none
    int soundTrack = -1; // Tracks: the id of the sound track heard, -1 none
    QString subtitleFile; // SubtitleFileFailed: the file's path
};

// Implemented by the app. postReport() is called on libVLC's threads (and, for reports
// that libVLC fires synchronously, on the UI thread): it only queues the report for the
// UI thread and never blocks.
class ReportSink
{
public:
    virtual ~ReportSink() = default;
    virtual void postReport(const EngineReport &report) = 0;
};

// Where a player's picture goes. Implemented by the app's video surface.
// beginFrame()/endFrame() run on libVLC's video thread; setTarget() in the engine
// guarantees that no call is in flight once it returns.
class FrameTarget
{
public:
    struct Buffer
    {
        uchar *bits = nullptr; // 32-bit xRGB (QImage::Format_RGB32), rows of `stride` bytes
        int stride = 0;
        QSize size; // empty: the target wants no frame now
        // The part of the picture to scale into the buffer, in fractions of the picture (0..1
        // each way): all of it unless the tile is zoomed in.
        QRectF source { 0.0, 0.0, 1.0, 1.0 };
    };
    virtual ~FrameTarget() = default;
    // `displaySize` is the picture's size with square pixels and rotation applied. The
    // target picks the scaled size that fits its current area and hands out a buffer of it.
    virtual Buffer beginFrame(QSize displaySize) = 0;
    // The buffer of the last beginFrame() is complete: publish it and wake the UI thread.
    virtual void endFrame() = 0;
};

// The media time a playing player shows now.
struct ShownTime
{
    bool known = false; // false: nothing shown on a known clock yet (starting, seeking, paused)
    // True: from the clock its pictures are shown by (exact to the moment); false: the
    // player's own time, updated a few times a second.
    bool exact = false;
    double mediaMs = 0;
    double speed = 1.0;
    // Exact only: the time of one picture of it (the others lie whole picture intervals
    // from it) and that interval, so the picture on screen at any moment follows.
    double pictureMs = 0;
    double frameMs = 0;
    // True once the player's input has read its medium to the end: a speed change then also
    // moves its clock at once, by the change times the age of the input's last clock
    // reference (up to its read-ahead, about 2 s), instead of only from now on.
    bool speedMovesClock = false;
};

// A copy of the picture a player shows, at the video's own size with square pixels and its
// rotation applied (not the tile's size).
struct GrabbedPicture
{
    QSize size; // empty: the player shows no picture
    int stride = 0; // bytes per row
    QByteArray pixels; // rows of 32-bit xRGB (QImage::Format_RGB32)
};

struct AudioOutputDevice
{
    QString id;
    QString name;
    bool operator==(const AudioOutputDevice &) const = default;
};

// Every call is made on the UI thread and returns at once; effects follow on the
// engine's own threads and come back as reports.
class MediaEngine
{
public:
    virtual ~MediaEngine() = default;

    virtual PlayerHandle createPlayer(std::int64_t id, const QStringList &options) = 0;
    virtual EqualizerHandle createEqualizer(int preset) = 0;
    virtual void setPreamplification(EqualizerHandle equalizer, double value) = 0;
    virtual void setBandAmplification(EqualizerHandle equalizer, double frequencyHz, double value)
        = 0;
    virtual void setEqualizer(PlayerHandle player, EqualizerHandle equalizer) = 0;
    virtual void setVolume(PlayerHandle player, double volume) = 0;
    virtual void open(PlayerHandle player, const QString &path, bool autoStart) = 0;
    virtual void seek(PlayerHandle player, std::int64_t positionMs) = 0;
    virtual void play(PlayerHandle player) = 0;
    virtual void pause(PlayerHandle player) = 0;
    // The output devices as last listed, at once (never waits): the engine lists them
    // again off the caller's thread and posts an AudioDevices report when they changed.
    // Empty until the first list is in.
    virtual QList<AudioOutputDevice> audioOutputDevices() = 0;
    virtual void setAudioOutputDevice(PlayerHandle player, const QString &deviceId,
                                      const QString &deviceName)
        = 0;

    // Shows the next (`frames` > 0) or an earlier (`frames` < 0) picture of a paused player
    // and reports its time as the position, to the millisecond. A playing player ignores it.
    // A short step forward decodes the next pictures one at a time; a step back, a long step,
    // or one whose pictures do not show in time, seeks to the wanted picture's time (decoding
    // from the key frame before it).
    virtual void stepFrame(PlayerHandle player, int frames)
    {
        (void)player;
        (void)frames;
    }

    // Makes the picture a paused player shows again into its frame target, at the size and
    // part the target asks for now (after a zoom or a resize). A playing player ignores it:
    // its next picture comes soon anyway.
    virtual void refreshFrame(PlayerHandle player) { (void)player; }
    // What a playing player shows now (see ShownTime). Returns at once.
    virtual ShownTime shownTime(PlayerHandle player)
    {
        (void)player;
        return {};
    }
    // The picture a paused player stopped on, read from the clock its pictures were shown
    // by (exact, mediaMs = pictureMs); unknown while it plays, after a seek or a step since
    // the pause, or for a stream whose pictures carry no clock. Returns at once.
    virtual ShownTime pausedPicture(PlayerHandle player)
    {
        (void)player;
        return {};
    }
    // Plays at `speed` times the normal speed (1.0 normal), sound kept at its pitch.
    virtual void setSpeed(PlayerHandle player, double speed)
    {
        (void)player;
        (void)speed;
    }

    // Hands `done` a copy of the picture the player shows now (playing or paused; after the
    // commands sent to it before), converted on one of the engine's threads and called there;
    // at once, with an empty picture, for a released player. It may never be called when the
    // engine shuts down first.
    virtual void grabPicture(PlayerHandle player, std::function<void(GrabbedPicture)> done)
    {
        (void)player;
        done({});
    }

    // Tracks. The choice holds for the player until another one, through seeks and a
    // medium that starts again after its end; a track id the medium does not have is kept
    // and applied once such a track comes. -1 turns subtitles off.
    virtual void setSubtitleTrack(PlayerHandle player, int trackId)
    {
        (void)player;
        (void)trackId;
    }
    virtual void setSoundTrack(PlayerHandle player, int trackId)
    {
        (void)player;
        (void)trackId;
    }
    // Adds a subtitle file to the player's medium and shows its track once it comes (a
    // Tracks report), also after the medium starts again; a file that gives no track is
    // reported (SubtitleFileFailed).
    virtual void addSubtitleFile(PlayerHandle player, const QString &path)
    {
        (void)player;
        (void)path;
    }

    // The picture: nullptr detaches. Once it returns, the old target gets no more calls.
    virtual void setFrameTarget(PlayerHandle player, FrameTarget *target) = 0;

    // Stops and releases one player: no report or frame call for it follows. Its handle
    // stays valid and every later command on it does nothing.
    virtual void releasePlayer(PlayerHandle player) = 0;

    // Stops and releases every player and frees what the engine holds of its library (at
    // exit); returns once all have stopped and every thread of the engine has ended (the
    // sound mixer's too). No report or frame call follows it; later calls do nothing.
    virtual void shutdown() = 0;
};

} // namespace pelorin

// The engine library's exported entry points, looked up by name.
extern "C" {
using PelorinEngineApiVersionFn = int (*)();
using PelorinEngineCreateFn = pelorin::MediaEngine *(*)(pelorin::ReportSink *sink);
}
#define PELORIN_ENGINE_API_VERSION_SYMBOL "pelorin_engine_api_version"
#define PELORIN_ENGINE_CREATE_SYMBOL "pelorin_engine_create"
