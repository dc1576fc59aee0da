// libVLC engine. Players arrive with the tile work; this holds the instance.
#include "engine/vlc_engine.h"

#include <vlc/vlc.h>

namespace pelorin {

VlcEngine::VlcEngine(ReportSink *sink)
    : m_sink(sink)
{
    const char *args[] = { "--no-video-title-show", "--quiet" };
    m_instance = libvlc_new(int(sizeof(args) / sizeof(args[0])), args);
}

VlcEngine::~VlcEngine()
{
    shutdown();
    if (m_instance)
        libvlc_release(m_instance);
}

PlayerHandle VlcEngine::createPlayer(std::int64_t, const QStringList &)
{
    return 0;
}
EqualizerHandle VlcEngine::createEqualizer(int)
{
    return 0;
}
void VlcEngine::setPreamplification(EqualizerHandle, double) { }
void VlcEngine::setBandAmplification(EqualizerHandle, double, double) { }
void VlcEngine::setEqualizer(PlayerHandle, EqualizerHandle) { }
void VlcEngine::setVolume(PlayerHandle, double) { }
void VlcEngine::open(PlayerHandle, const QString &, bool) { }
void VlcEngine::seek(PlayerHandle, std::int64_t) { }
void VlcEngine::play(PlayerHandle) { }
void VlcEngine::pause(PlayerHandle) { }
QList<AudioOutputDevice> VlcEngine::audioOutputDevices()
{
    return {};
}
void VlcEngine::setAudioOutputDevice(PlayerHandle, const QString &, const QString &) { }
void VlcEngine::setFrameTarget(PlayerHandle, FrameTarget *) { }
void VlcEngine::shutdown() { }

} // namespace pelorin
