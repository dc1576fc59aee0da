// A player's shown picture at the video's own size, for the tiles' snapshots: the I420
// picture the frame path holds is copied under the frame lock and converted to RGB outside it.
#pragma once

#include "engine/vlc_engine.h"

namespace pelorin {

// Any engine thread but the video output's. Empty before the first picture.
GrabbedPicture grabShownPicture(VlcEngine::Player *p);

} // namespace pelorin
