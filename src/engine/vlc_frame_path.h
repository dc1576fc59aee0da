// A player's frame path: libVLC decodes into one I420 picture at the video's visible size,
// and each picture, when due, is converted and scaled (bilinear) straight into the tile's
// FrameTarget at the size the target asks for, on libVLC's video output thread.
#pragma once

#include "engine/vlc_engine.h"

struct libvlc_media_player_t;

namespace pelorin {

// Command worker, right after the player is made, before it plays.
void attachFramePath(libvlc_media_player_t *mp, VlcEngine::Player *p);

// Command worker, on a paused player: converts the picture it shows again into the target,
// at the size and part the target asks for now. Does nothing before the first picture.
void redrawShownPicture(VlcEngine::Player *p);

} // namespace pelorin
