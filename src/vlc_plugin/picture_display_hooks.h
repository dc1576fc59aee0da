// What the engine's video display (a libVLC "vout display" in the decoder module) calls in
// the engine: a plain C table, handed over once through the module's exported
// pelorin_display_set_hooks(). The display shows the pictures of a player whose video
// callbacks are the engine's (libVLC's memory output would copy each picture into the
// engine's buffer first): it hands the engine the planes of libVLC's own picture, the very
// one the decoder wrote, and keeps that picture until the next one comes or the output closes.
#pragma once

#include <stdint.h>

extern "C" {

struct PelorinDisplayHooks
{
    // The engine's display callback as libvlc_video_set_callbacks() was given it: an output
    // whose player carries another is not the engine's, and libVLC's memory output takes it.
    const void *playerDisplayCallback;
    // The output opens for 8-bit 4:2:0 pictures of `width` x `height` (visible size) with
    // pixels of `sarNum`:`sarDen`, their samples full range (0-255, as JPEG's) when
    // `fullRange`, else limited (16-235). `opaque` is the player's callback data. Zero
    // declines the output.
    int (*open)(void *opaque, unsigned width, unsigned height, unsigned sarNum, unsigned sarDen,
                int fullRange);
    // A picture is due: its three planes (the visible area's top-left) and their pitches. They
    // stay valid until the next call of `show` or `close` for that player.
    void (*show)(void *opaque, const uint8_t *const planes[3], const int pitches[3]);
    // The output closes: the planes last shown are about to be released.
    void (*close)(void *opaque);
    // The size (percent of libVLC's own, its "sub-text-scale") subtitle text should be drawn
    // at for the tile as the last picture was shown on it; 0 when not known yet.
    int (*subtitleTextScale)(void *opaque);
};

} // extern "C"
