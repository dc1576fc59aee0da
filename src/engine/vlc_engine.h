// The media engine over libVLC 3: one libvlc_instance_t for the process, one
// libvlc_media_player_t per created player. Commands arrive on the UI thread and are queued
// to the command runner's workers, player by player in order; libVLC's event and video
// callbacks only copy data, post reports and fill frame buffers.
#pragma once

#include "engine/command_runner.h"
#include "engine/seek_pacer.h"
#include "engine_api/media_engine.h"

#include <QHash>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_equalizer_t;

namespace pelorin {

class SoundServer;

class VlcEngine : public MediaEngine
{
public:
    // The exit code of a process whose engine could not stop a player (see shutdown()).
    static constexpr int kStopHangExitCode = 3;

    explicit VlcEngine(ReportSink *sink);
    ~VlcEngine() override;
    bool isValid() const { return m_instance != nullptr; }

    PlayerHandle createPlayer(std::int64_t id, const QStringList &options) override;
    EqualizerHandle createEqualizer(int preset) override;
    void setPreamplification(EqualizerHandle equalizer, double value) override;
    void setBandAmplification(EqualizerHandle equalizer, double frequencyHz, double value) override;
    void setEqualizer(PlayerHandle player, EqualizerHandle equalizer) override;
    void setVolume(PlayerHandle player, double volume) override;
    void open(PlayerHandle player, const QString &path, bool autoStart) override;
    void seek(PlayerHandle player, std::int64_t positionMs) override;
    void play(PlayerHandle player) override;
    void pause(PlayerHandle player) override;
    void stepFrame(PlayerHandle player, int frames) override;
    ShownTime shownTime(PlayerHandle player) override;
    ShownTime pausedPicture(PlayerHandle player) override;
    void setSpeed(PlayerHandle player, double speed) override;
    QList<AudioOutputDevice> audioOutputDevices() override;
    void setAudioOutputDevice(PlayerHandle player, const QString &deviceId,
                              const QString &deviceName) override;
    void setSubtitleTrack(PlayerHandle player, int trackId) override;
    void setSoundTrack(PlayerHandle player, int trackId) override;
    void addSubtitleFile(PlayerHandle player, const QString &path) override;
    void setFrameTarget(PlayerHandle player, FrameTarget *target) override;
    void refreshFrame(PlayerHandle player) override;
    void grabPicture(PlayerHandle player, std::function<void(GrabbedPicture)> done) override;
    void releasePlayer(PlayerHandle player) override;
    void shutdown() override;

    struct Player; // defined in vlc_player.h; its callbacks need the full type

    // Subtitle text keeps a font at least this high on the tile (pixels; its lines about 15 px
    // apart), by libVLC's text scale up to kMaximumSubtitleTextScale percent.
    static constexpr int kMinimumSubtitleTextPx = 13;
    static constexpr int kMaximumSubtitleTextScale = 400;

    // Command worker, on a paused player (or one told to pause): shows the picture it shows
    // again, decoded anew by a precise seek to it, so that what libVLC's output draws into it
    // (subtitles just chosen or added, whose lines a paused input never reads) shows without
    // playing. Waits until it shows, as a frame step does, for kShownAgainWaitUs at most.
    static void showPausedPictureAgain(Player *p);

private:
    Player *player(PlayerHandle handle) const;
    libvlc_equalizer_t *equalizer(EqualizerHandle handle) const;
    // Queues `command` on the player's lane; it runs on a worker with the player's
    // libvlc_media_player_t, if the player could be made.
    void post(Player *p, std::function<void(Player *)> command);
    // Queues the seek the pacer lets through.
    void sendSeek(Player *p, std::int64_t positionMs);
    static void showPictureBySeek(Player *p, double pictureMs, double frameMs, bool exactTime,
                                  std::int64_t shownWaitUs);

    ReportSink *m_sink = nullptr;
    // The tiles' sound, mixed into one stream per output device; null with
    // PELORIN_SOUND=libvlc (each player has libVLC's own output).
    std::unique_ptr<SoundServer> m_sound;
    libvlc_instance_t *m_instance = nullptr;
    std::vector<std::unique_ptr<Player>> m_players; // handle = index + 1
    QHash<EqualizerHandle, libvlc_equalizer_t *> m_equalizers;
    EqualizerHandle m_nextEqualizer = 1;
    // Without the mixer: the device list, made on the device lane by a player of its own.
    void listDevices();
    // Any thread: an AudioDevices report.
    void reportDevicesChanged();
    CommandRunner::Lane m_deviceLane;
    libvlc_media_player_t *m_deviceProbe = nullptr;
    std::mutex m_devicesMutex;
    QList<AudioOutputDevice> m_devices;
    std::atomic<bool> m_devicesSilenced { false }; // shutdown(): no report any more
    bool m_shutDown = false;
    // A forward step of up to this many pictures goes one picture at a time, each waiting
    // at most kStepShownWaitUs for the one before to be shown and kStepBudgetUs in all
    // (microseconds); the rest of it, or a longer step, goes by a seek.
    static constexpr int kMaxPictureSteps = 12;
    static constexpr std::int64_t kStepShownWaitUs = 150000;
    static constexpr std::int64_t kStepBudgetUs = 800000;
    // A step's seek goes this many pictures before the picture it shows (the decoder module
    // shows none before it): an MP4 demuxer finds the place by decoding times, and a key frame
    // is decoded up to the stream's reordering delay before its own time, so a seek to the
    // picture just before a key frame started at that key frame and showed it instead.
    static constexpr int kStepSeekLeadPictures = 4;
    // How long a step's seek waits for its picture to show (a seek decodes from the key frame
    // before it: up to a few seconds of pictures at 1080p on a busy machine).
    static constexpr std::int64_t kStepSeekShownWaitUs = 1500000;
    // How long showing a paused picture again waits for it: a choice that changes nothing on
    // it (Off between two lines) shows no new picture, and the tile's next command waits.
    static constexpr std::int64_t kShownAgainWaitUs = 400000;
    // How long shutdown() waits for the players to stop before it takes a stop for hung and
    // ends the process with kStopHangExitCode.
    static constexpr int kStopHangMs = 20000;
    // A picture clock whose newest picture was due this long ago has stopped (paused).
    static constexpr std::int64_t kStaleClockUs = 400000;
    // libVLC's input reads a file this much further ahead than its caching delay (its
    // buffering and the decoders' queues): seen reading its end 1.6-2.0 s before the last
    // picture with a 1.5 s lead.
    static constexpr double kReadAheadMarginMs = 750;
    // A seek while paused waits at most this long for the decoder to finish the picture it is
    // handing on (its longest wait for the output is 100 ms).
    static constexpr std::int64_t kPausedSeekWaitUs = 300000;
    struct Stoppers
    {
        std::mutex mutex;
        std::condition_variable done;
        int running = 0; // players still stopping on their own threads
    } m_stoppers;
    // Players and every thread libVLC makes for them run this many nice steps below the UI
    // thread: a drop of hundreds of files saturates 2 cores, and the UI thread, which
    // paints their frames, must keep its turn (300 files: longest UI stall about halved).
    static constexpr int kPlayerNice = 5;
    // kPlayerNice, or PELORIN_PLAYER_NICE when set (0-19; for measuring the players'
    // priority against the UI thread's).
    static int playerNice();
    // Spaces each player's seeks (UI thread); a held seek is flushed before the player's
    // next other command.
    SeekPacer m_seekPacer { [this](SeekPacer::Key key, std::int64_t positionMs) {
        sendSeek(static_cast<Player *>(const_cast<void *>(key)), positionMs);
    } };
    // Declared last: destroyed (stopped) first, while the players it works on still exist.
    CommandRunner m_runner { 3, playerNice() };
};

} // namespace pelorin
