// A player's tracks: see vlc_tracks.h.
#include "engine/vlc_tracks.h"
#include "engine/vlc_player.h"

#include <QFileInfo>
#include <QUrl>

namespace pelorin {

namespace {

using Player = VlcEngine::Player;

// libVLC's event thread: the tracks changed (a track came, went or was chosen).
void trackEventCallback(const libvlc_event_t *, void *opaque)
{
    auto *p = static_cast<Player *>(opaque);
    // Many events come together (each track of a starting medium): one refresh for them.
    if (!p->tracksRefreshQueued.exchange(true) && p->queueTracksRefresh)
        p->queueTracksRefresh();
}

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

// The tracks of one kind as the player lists them ("Disable" left out), named by the
// medium's track list where it knows them.
QList<MediaTrack> readTracks(libvlc_track_description_t *list, libvlc_media_track_t **tracks,
                             unsigned trackCount)
{
    QList<MediaTrack> out;
    for (libvlc_track_description_t *d = list; d; d = d->p_next) {
        if (d->i_id < 0)
            continue;
        MediaTrack track;
        track.id = d->i_id;
        for (unsigned i = 0; i < trackCount; ++i) {
            if (tracks[i]->i_id == d->i_id) {
                track.language = fromUtf8(tracks[i]->psz_language);
                track.title = fromUtf8(tracks[i]->psz_description);
                break;
            }
        }
        if (track.title.isEmpty() && track.language.isEmpty())
            track.title = fromUtf8(d->psz_name); // libVLC's own name ("Track 1")
        out.append(track);
    }
    libvlc_track_description_list_release(list);
    return out;
}

bool hasTrack(const QList<MediaTrack> &tracks, int id)
{
    for (const MediaTrack &t : tracks) {
        if (t.id == id)
            return true;
    }
    return false;
}

} // namespace

void attachTrackEvents(libvlc_media_player_t *mp, Player *p)
{
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(mp);
    for (libvlc_event_type_t type :
         { libvlc_MediaPlayerESAdded, libvlc_MediaPlayerESDeleted, libvlc_MediaPlayerESSelected })
        libvlc_event_attach(events, type, trackEventCallback, p);
}

void refreshTracks(Player *p)
{
    p->tracksRefreshQueued.store(false);
    libvlc_media_track_t **tracks = nullptr;
    unsigned trackCount = 0;
    libvlc_media_t *media = libvlc_media_player_get_media(p->mp);
    if (media)
        trackCount = libvlc_media_tracks_get(media, &tracks);
    EngineReport r;
    r.kind = EngineReport::Kind::Tracks;
    r.playerId = p->id;
    r.subtitleTracks = readTracks(libvlc_video_get_spu_description(p->mp), tracks, trackCount);
    r.soundTracks = readTracks(libvlc_audio_get_track_description(p->mp), tracks, trackCount);
    if (tracks)
        libvlc_media_tracks_release(tracks, trackCount);
    if (media)
        libvlc_media_release(media);
    // An input that read its file to the end drops its tracks (about the input's lead before
    // the last picture), and an ended one has none: the tile keeps the ones it had, and a
    // choice made meanwhile applies when the medium starts again.
    if (r.subtitleTracks.isEmpty() && r.soundTracks.isEmpty())
        return;
    r.subtitleTrack = libvlc_video_get_spu(p->mp);
    r.soundTrack = libvlc_audio_get_track(p->mp);

    // A subtitle file just added: its track is the one that was not there before.
    QList<int> subtitleIds;
    bool adopted = false;
    for (const MediaTrack &t : std::as_const(r.subtitleTracks)) {
        subtitleIds.append(t.id);
        if (p->adoptNextSubtitle && !p->knownSubtitleIds.contains(t.id)) {
            p->wantedSubtitle = t.id;
            p->adoptNextSubtitle = false;
            adopted = true;
        }
    }
    p->knownSubtitleIds = subtitleIds;

    // The tile's choice where the medium has it: libVLC picks its own at every start.
    const int subtitle = p->wantedSubtitle;
    if (subtitle != Player::kOwnChoice && subtitle != r.subtitleTrack
        && (subtitle < 0 || hasTrack(r.subtitleTracks, subtitle))
        && libvlc_video_set_spu(p->mp, subtitle) == 0)
        r.subtitleTrack = subtitle;
    const int sound = p->wantedSound;
    if (sound != Player::kOwnChoice && sound != r.soundTrack && hasTrack(r.soundTracks, sound)
        && libvlc_audio_set_track(p->mp, sound) == 0)
        r.soundTrack = sound;
    p->post(r);
    // A paused tile shows the added file's line on the picture it shows.
    if (adopted && r.subtitleTrack == p->wantedSubtitle
        && (p->pauseAsked || libvlc_media_player_get_state(p->mp) == libvlc_Paused))
        VlcEngine::showPausedPictureAgain(p);
}

void addSubtitleFile(Player *p, const QString &path)
{
    const QFileInfo info(path);
    const QByteArray uri = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded();
    bool added = info.isFile() && info.isReadable() && info.size() > 0;
    if (added) {
        // To the medium, for every start after its end, and to the input playing now.
        if (libvlc_media_t *media = libvlc_media_player_get_media(p->mp)) {
            libvlc_media_slaves_add(media, libvlc_media_slave_type_subtitle, 4, uri.constData());
            libvlc_media_release(media);
        }
        added = libvlc_media_player_add_slave(p->mp, libvlc_media_slave_type_subtitle,
                                              uri.constData(), true)
            == 0;
    }
    if (!added) {
        EngineReport r;
        r.kind = EngineReport::Kind::SubtitleFileFailed;
        r.playerId = p->id;
        r.subtitleFile = path;
        p->post(r);
        return;
    }
    // The file's track is shown as it comes: the refresh that sees it makes it the choice.
    p->adoptNextSubtitle = true;
}

} // namespace pelorin
