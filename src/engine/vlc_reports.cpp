// A player's reports: see vlc_reports.h. libVLC calls eventCallback() on its own threads
// (and, for set_time(), synchronously on the worker that seeks); it only copies and posts.
#include "engine/vlc_reports.h"
#include "engine/vlc_player.h"

namespace pelorin {

namespace {

using Player = VlcEngine::Player;

// libVLC event thread (or the UI thread for events fired synchronously by a command).
void eventCallback(const libvlc_event_t *event, void *opaque)
{
    auto *p = static_cast<Player *>(opaque);
    EngineReport r;
    r.playerId = p->id;
    switch (event->type) {
    case libvlc_MediaPlayerTimeChanged:
        p->timeMs.store(event->u.media_player_time_changed.new_time);
        r.kind = EngineReport::Kind::Position;
        r.positionMs = p->timeMs.load();
        r.durationMs = p->lengthMs.load();
        break;
    case libvlc_MediaPlayerLengthChanged:
        p->lengthMs.store(event->u.media_player_length_changed.new_length);
        r.kind = EngineReport::Kind::Position;
        r.positionMs = p->timeMs.load();
        r.durationMs = p->lengthMs.load();
        break;
    case libvlc_MediaPlayerPlaying:
        r.kind = EngineReport::Kind::Playing;
        r.playing = true;
        p->playing.store(true);
        break;
    case libvlc_MediaPlayerEndReached:
        p->playing.store(false);
        r.kind = EngineReport::Kind::Playing;
        r.playing = false;
        p->post(r);
        r.kind = EngineReport::Kind::Ended;
        break;
    case libvlc_MediaPlayerPaused:
    case libvlc_MediaPlayerStopped:
    case libvlc_MediaPlayerEncounteredError:
        p->playing.store(false);
        r.kind = EngineReport::Kind::Playing;
        r.playing = false;
        break;
    case libvlc_MediaPlayerAudioVolume:
        // With the engine's mixer the tile's volume is the mixer's (reported when set);
        // libVLC's memory output reports a volume of its own that is never applied, and
        // taking it made the mute key (which reads the volume) restore instead of mute.
        if (p->sound)
            return;
        r.kind = EngineReport::Kind::Volume;
        r.volume = double(event->u.media_player_audio_volume.volume);
        break;
    case libvlc_MediaPlayerAudioDevice:
        r.kind = EngineReport::Kind::AudioDevice;
        r.audioDevice = QString::fromUtf8(event->u.media_player_audio_device.device);
        break;
    default:
        return;
    }
    p->post(r);
}

const libvlc_event_type_t kEvents[] = {
    libvlc_MediaPlayerTimeChanged,      libvlc_MediaPlayerLengthChanged,
    libvlc_MediaPlayerPlaying,          libvlc_MediaPlayerPaused,
    libvlc_MediaPlayerStopped,          libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerAudioVolume,
    libvlc_MediaPlayerAudioDevice,
};

} // namespace

void attachReports(libvlc_media_player_t *mp, VlcEngine::Player *p)
{
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(mp);
    for (libvlc_event_type_t type : kEvents)
        libvlc_event_attach(events, type, eventCallback, p);
}

} // namespace pelorin
