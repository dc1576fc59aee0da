// A player's subtitle and sound tracks: read from libVLC on a command worker, reported to the
// UI thread, and the tile's choice applied again whenever the medium's tracks change (a medium
// that starts again after its end comes back with libVLC's own choice).
#pragma once

#include "engine/vlc_engine.h"

struct libvlc_media_player_t;

namespace pelorin {

// Command worker, right after the player is made: libVLC's track events queue a refresh
// (refreshTracks) on the player's lane through `p->queueTracksRefresh`; the event callback
// itself calls nothing of libVLC.
void attachTrackEvents(libvlc_media_player_t *mp, VlcEngine::Player *p);

// Command worker: applies the tile's chosen tracks where the medium has them and reports the
// tracks and the ones shown and heard now.
void refreshTracks(VlcEngine::Player *p);

// Command worker: gives `path` to the player's medium as a subtitle file (now, and to each
// start after its end); an empty or unreadable file is reported and not given.
void addSubtitleFile(VlcEngine::Player *p, const QString &path);

} // namespace pelorin
