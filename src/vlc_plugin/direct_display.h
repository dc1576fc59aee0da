// The engine's video display: a libVLC "vout display" that shows the engine's players without
// a copy. libVLC's memory output (libvlc_video_set_callbacks) copies every picture, at the
// video's full size, from the decoder's picture into the engine's buffer before the engine
// converts it for the tile; this display takes the output's place for the engine's players
// and hands the engine the decoder's picture itself (see picture_display_hooks.h). Its pool
// is the one the decoder decodes into, so a picture goes from the decoder to the tile's
// conversion untouched: one full-size copy and one full-size buffer per player fewer.
//
// It answers to the name of libVLC's memory output, ahead of it, and declines any output it
// cannot show (not 8-bit planar 4:2:0, not an engine player's, or before the engine has
// handed over its hooks): libVLC's memory output then takes it, as before. A picture stored
// turned is asked for upright: libVLC turns it before this display gets it (a copy at least,
// as with its memory output), and the decoder keeps a pool of its own.
// PELORIN_DIRECT_DISPLAY=0 leaves every output to libVLC's memory output (for comparisons).
#pragma once

#include <vlc_common.h>

namespace pelorin {

int openDirectDisplay(vlc_object_t *object);
void closeDirectDisplay(vlc_object_t *object);

} // namespace pelorin
