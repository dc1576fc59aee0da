// The media engine over libVLC: one libvlc_instance_t for the process.
#pragma once

#include "media/media_engine.h"

struct libvlc_instance_t;

namespace pelorin {

class VlcEngine : public MediaEngine
{
public:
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
    QList<AudioOutputDevice> audioOutputDevices() override;
    void setAudioOutputDevice(PlayerHandle player, const QString &deviceId,
                              const QString &deviceName) override;
    void setFrameTarget(PlayerHandle player, FrameTarget *target) override;
    void shutdown() override;

private:
    ReportSink *m_sink = nullptr;
    libvlc_instance_t *m_instance = nullptr;
};

} // namespace pelorin
