// A player's frame path: each I420 picture, when due, is converted and scaled (bilinear)
// straight into the tile's FrameTarget at the size the target asks for, on libVLC's video
// output thread. The engine's display (in the engine's module) hands over libVLC's own
// picture, the one the decoder wrote; where it declines (a rotated or non-I420 video, the
// module not in use), libVLC's memory output copies each picture into one I420 buffer at the
// video's visible size first.
#pragma once

#include "engine/vlc_engine.h"

struct libvlc_media_player_t;

namespace pelorin {

// Command worker, right after the player is made, before it plays.
void attachFramePath(libvlc_media_player_t *mp, VlcEngine::Player *p);

// Command worker: reads the medium's video track (visible size, pixel aspect, rotation) for
// the video output's callbacks, and applies it to a memory output already set up.
void readVideoTrack(VlcEngine::Player *p);

// Command worker, on a paused player: converts the picture it shows again into the target,
// at the size and part the target asks for now. Does nothing before the first picture.
void redrawShownPicture(VlcEngine::Player *p);

} // namespace pelorin
