// MediaPlayer and MediaEqualizer: thin command forwarding plus reported state; the
// player also keeps its sound off a device that comes back unasked (AudioDeviceChoice).
#include "media/media_player.h"

#include "rules/report_router.h"
#include "rules/tile_commands.h"

namespace pelorin {

MediaPlayer::MediaPlayer(MediaEngine &engine, std::int64_t id, const QStringList &options,
                         QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_id(id)
    , m_options(options)
{
    // Register before the engine can report anything for the new player.
    if (ReportRouter *router = ReportRouter::instance()) {
        router->registerPlayer(this);
        connect(router, &ReportRouter::audioDevicesChanged, this,
                &MediaPlayer::audioDevicesChanged);
    }
    m_handle = m_engine.createPlayer(id, options);
    if (ReportRouter *router = ReportRouter::instance())
        router->commands().playerMade(*this); // at the group's speed
}

MediaPlayer::~MediaPlayer()
{
    // A player outlived by its engine stops with it: nothing reports for it any more.
    m_engine.releasePlayer(m_handle);
    // Whatever shows this player's picture may go with it: no frame may reach it after.
    m_engine.setFrameTarget(m_handle, nullptr);
    if (ReportRouter *router = ReportRouter::instance())
        router->unregisterPlayer(this);
}

void MediaPlayer::setEqualizer(const MediaEqualizer &equalizer)
{
    m_engine.setEqualizer(m_handle, equalizer.handle());
}
void MediaPlayer::setVolume(double volume)
{
    m_engine.setVolume(m_handle, volume);
}
void MediaPlayer::open(const QString &path, bool autoStart)
{
    m_path = path;
    m_engine.open(m_handle, path, autoStart);
}
void MediaPlayer::seek(std::int64_t positionMs)
{
    m_engine.seek(m_handle, positionMs);
}
void MediaPlayer::play()
{
    m_engine.play(m_handle);
}
void MediaPlayer::pause()
{
    m_engine.pause(m_handle);
}
void MediaPlayer::stepFrame(int frames)
{
    m_engine.stepFrame(m_handle, frames);
}
void MediaPlayer::setAudioOutputDevice(const QString &deviceId, const QString &deviceName)
{
    m_deviceChoice.choose(deviceId);
    m_engine.setAudioOutputDevice(m_handle, deviceId, deviceName);
}
QList<AudioOutputDevice> MediaPlayer::audioOutputDevices() const
{
    return m_engine.audioOutputDevices();
}
void MediaPlayer::setFrameTarget(FrameTarget *target)
{
    m_engine.setFrameTarget(m_handle, target);
}

void MediaPlayer::refreshFrame()
{
    m_engine.refreshFrame(m_handle);
}

void MediaPlayer::applyReport(const EngineReport &report)
{
    switch (report.kind) {
    case EngineReport::Kind::Position:
        m_positionMs = report.positionMs;
        m_durationMs = report.durationMs;
        emit positionChanged(m_positionMs, m_durationMs);
        break;
    case EngineReport::Kind::Playing:
        m_playing = report.playing;
        emit playingChanged(m_playing);
        break;
    case EngineReport::Kind::Volume:
        m_volume = report.volume;
        emit volumeChanged(m_volume);
        break;
    case EngineReport::Kind::VideoSize:
        m_videoSize = QSize(report.width, report.height);
        emit videoSizeChanged(m_videoSize);
        break;
    case EngineReport::Kind::AudioDevice:
        m_audioOutputDevice = report.audioDevice;
        // A device that comes back does not take the sound back behind the user's back.
        if (const std::optional<QString> back = m_deviceChoice.reported(report.audioDevice))
            m_engine.setAudioOutputDevice(m_handle, *back, *back);
        emit audioOutputDeviceChanged(m_audioOutputDevice);
        break;
    case EngineReport::Kind::Ended:
        emit ended();
        break;
    case EngineReport::Kind::AudioDevices: // the router's own (it concerns no player)
        break;
    case EngineReport::Kind::Tracks:
        m_subtitleTracks = report.subtitleTracks;
        m_soundTracks = report.soundTracks;
        m_subtitleTrack = report.subtitleTrack;
        m_soundTrack = report.soundTrack;
        emit tracksChanged();
        break;
    case EngineReport::Kind::SubtitleFileFailed:
        emit subtitleFileFailed(report.subtitleFile);
        break;
    }
}

void MediaPlayer::setSubtitleTrack(int trackId)
{
    m_engine.setSubtitleTrack(m_handle, trackId);
}

void MediaPlayer::setSoundTrack(int trackId)
{
    m_engine.setSoundTrack(m_handle, trackId);
}

void MediaPlayer::addSubtitleFile(const QString &path)
{
    m_engine.addSubtitleFile(m_handle, path);
}

MediaEqualizer::MediaEqualizer(MediaEngine &engine, int preset)
    : m_engine(engine)
    , m_handle(engine.createEqualizer(preset))
{
}

void MediaEqualizer::setPreamplification(double value)
{
    m_engine.setPreamplification(m_handle, value);
}
void MediaEqualizer::setAmplificationAtFrequency(double frequencyHz, double value)
{
    m_engine.setBandAmplification(m_handle, frequencyHz, value);
}

} // namespace pelorin
