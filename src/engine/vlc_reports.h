// A player's reports: libVLC's events, copied into EngineReports and posted to the UI thread.
#pragma once

#include "engine/vlc_engine.h"

struct libvlc_media_player_t;

namespace pelorin {

// Command worker, right after the player is made: its events post reports from then on.
void attachReports(libvlc_media_player_t *mp, VlcEngine::Player *p);

} // namespace pelorin
