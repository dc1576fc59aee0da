// One player of the media engine as the UI sees it: the commands go straight to the
// engine; the state is only ever the engine's last report (never our own commands).
// UI thread only.
#pragma once

#include "engine_api/media_engine.h"
#include "rules/audio_device_choice.h"

#include <QObject>
#include <QSize>

namespace pelorin {

class MediaEqualizer;

class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    // Creates the engine player and registers for the reports of `id`.
    MediaPlayer(MediaEngine &engine, std::int64_t id, const QStringList &options,
                QObject *parent = nullptr);
    ~MediaPlayer() override;

    std::int64_t id() const { return m_id; }
    const QStringList &options() const { return m_options; }
    // The file last opened; empty before.
    const QString &path() const { return m_path; }
    PlayerHandle handle() const { return m_handle; }
    MediaEngine &engine() const { return m_engine; }

    // Commands.
    void setEqualizer(const MediaEqualizer &equalizer);
    void setVolume(double volume);
    void open(const QString &path, bool autoStart);
    void seek(std::int64_t positionMs);
    void play();
    void pause();
    // One picture forward (> 0) or back (< 0) while paused.
    void stepFrame(int frames);
    void setAudioOutputDevice(const QString &deviceId, const QString &deviceName);
    QList<AudioOutputDevice> audioOutputDevices() const;
    void setFrameTarget(FrameTarget *target);
    // A paused player shows its picture again into its frame target (after a zoom).
    void refreshFrame();
    // Tracks by the ids of the reported lists; -1 turns subtitles off.
    void setSubtitleTrack(int trackId);
    void setSoundTrack(int trackId);
    // A subtitle file for this medium; its track is shown once it comes.
    void addSubtitleFile(const QString &path);

    // Last reported state.
    std::int64_t positionMs() const { return m_positionMs; }
    std::int64_t durationMs() const { return m_durationMs; }
    bool isPlaying() const { return m_playing; }
    double volume() const { return m_volume; }
    QSize videoSize() const { return m_videoSize; }
    // The id of the device the sound goes to; empty until the engine reports one.
    QString audioOutputDevice() const { return m_audioOutputDevice; }
    const QList<MediaTrack> &subtitleTracks() const { return m_subtitleTracks; }
    const QList<MediaTrack> &soundTracks() const { return m_soundTracks; }
    int subtitleTrack() const { return m_subtitleTrack; } // -1: none shown
    int soundTrack() const { return m_soundTrack; } // -1: none heard

    // What the tile's commands (TileCommands) remember for this player; it goes with it.
    struct TileMemory
    {
        double rememberedVolume = 0.5; // what unmuting gives back
        bool loop = false; // starts again from its start when it ends
    };
    TileMemory &tileMemory() { return m_tileMemory; }
    const TileMemory &tileMemory() const { return m_tileMemory; }

    // Called by the report router on the UI thread.
    void applyReport(const EngineReport &report);

signals:
    void positionChanged(std::int64_t positionMs, std::int64_t durationMs);
    void playingChanged(bool playing);
    void volumeChanged(double volume);
    void videoSizeChanged(QSize size);
    void audioOutputDeviceChanged(const QString &deviceId);
    // The engine's list of output devices changed (audioOutputDevices() has the new one).
    void audioDevicesChanged();
    // What the tiles' commands (TileCommands, Lockstep) did to this player, for its own
    // views: a play (true) or pause (false) was sent, so its controls may show it at once; a
    // frame step was sent (its time label shows milliseconds until it plays); its picture's
    // zoom goes back to 1x; its offset to the locked group changed (0 when unlocked).
    void playRequested(bool play);
    void frameStepRequested();
    void zoomResetRequested();
    void groupOffsetChanged(double offsetMs);
    // The medium played to its end.
    void ended();
    // The track lists or the tracks shown and heard changed.
    void tracksChanged();
    // A subtitle file given to addSubtitleFile() was refused (empty, unreadable).
    void subtitleFileFailed(const QString &path);

private:
    MediaEngine &m_engine;
    std::int64_t m_id = 0;
    QStringList m_options;
    QString m_path;
    PlayerHandle m_handle = 0;

    std::int64_t m_positionMs = 0;
    std::int64_t m_durationMs = 0;
    bool m_playing = false;
    double m_volume = 1.0;
    QSize m_videoSize { 0, 0 };
    QString m_audioOutputDevice;
    QList<MediaTrack> m_subtitleTracks;
    QList<MediaTrack> m_soundTracks;
    int m_subtitleTrack = -1;
    int m_soundTrack = -1;
    AudioDeviceChoice m_deviceChoice;
    TileMemory m_tileMemory;
};

// An equalizer of the engine, made from one of its presets.
class MediaEqualizer
{
public:
    MediaEqualizer(MediaEngine &engine, int preset);
    void setPreamplification(double value);
    void setAmplificationAtFrequency(double frequencyHz, double value);
    EqualizerHandle handle() const { return m_handle; }

private:
    MediaEngine &m_engine;
    EqualizerHandle m_handle = 0;
};

} // namespace pelorin
