// A media engine that records every command as a line of text and lets a test inject
// reports. For checking the order and values of commands, not for proving that video plays.
#pragma once

#include "engine_api/media_engine.h"

#include <QHash>
#include <QStringList>

namespace pelorin::testing {

class RecordingEngine : public MediaEngine
{
public:
    explicit RecordingEngine(ReportSink *sink = nullptr)
        : m_sink(sink)
    {
    }

    QStringList commands; // e.g. "createPlayer 0 [--aout=directsound]"
    QList<AudioOutputDevice> devices; // what audioOutputDevices() answers
    QList<std::int64_t> playerIds; // id of each created player, by handle - 1
    QHash<std::int64_t, ShownTime> shown; // what shownTime() answers, by player id
    FrameTarget *frameTarget(PlayerHandle player) const;

    // Sends a report through the sink as the real engine would (queued to the UI thread).
    void report(const EngineReport &report);
    void reportPosition(std::int64_t id, std::int64_t positionMs, std::int64_t durationMs);
    void reportPlaying(std::int64_t id, bool playing);
    void reportVolume(std::int64_t id, double volume);
    void reportVideoSize(std::int64_t id, int width, int height);
    void reportAudioDevice(std::int64_t id, const QString &deviceId);
    void reportEnded(std::int64_t id);
    // Tracks: `subtitles` and `sound` name the tracks (ids 1, 2, ... and 101, 102, ...).
    void reportTracks(std::int64_t id, const QStringList &subtitles, int subtitleTrack,
                      const QStringList &sound, int soundTrack);

    // Commands since the last call (and forgets them).
    QStringList takeCommands();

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
    void setSubtitleTrack(PlayerHandle player, int trackId) override;
    void setSoundTrack(PlayerHandle player, int trackId) override;
    void addSubtitleFile(PlayerHandle player, const QString &path) override;
    void refreshFrame(PlayerHandle player) override;
    // Answers from `shown`, by player id (unknown when absent).
    ShownTime shownTime(PlayerHandle player) override;
    void setSpeed(PlayerHandle player, double speed) override;
    QList<AudioOutputDevice> audioOutputDevices() override;
    void setAudioOutputDevice(PlayerHandle player, const QString &deviceId,
                              const QString &deviceName) override;
    void setFrameTarget(PlayerHandle player, FrameTarget *target) override;
    void releasePlayer(PlayerHandle player) override;
    void shutdown() override;

private:
    QString player(PlayerHandle handle) const; // "p<handle>:<id>"
    ReportSink *m_sink = nullptr;
    QList<FrameTarget *> m_targets;
    EqualizerHandle m_nextEqualizer = 1;
};

} // namespace pelorin::testing
