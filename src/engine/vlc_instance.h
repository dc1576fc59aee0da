// Makes the process's one libvlc_instance_t: the instance options, the engine's own decoder
// module (found in the vlc-plugins folder beside the engine library) and whether libVLC's own
// decoder, for the codecs the engine's module leaves to it, tries hardware decoding.
#pragma once

#include <cstdint>
#include <vector>

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct PelorinDisplayHooks;

namespace pelorin {

// Null when libVLC cannot start. With `ownSoundOutput`, no player opens libVLC's own sound
// output: the engine hands each player's sound to its mixer.
libvlc_instance_t *createVlcInstance(bool ownSoundOutput);

// How far ahead of the picture on screen libVLC's input reads a file (its caching delay),
// milliseconds. Any thread.
int inputLeadMs();

// The clock by which the pictures of `mp`'s video are shown, from the engine's decoder module
// once libVLC has loaded it: the newest dated picture's time in the stream and the moment it
// is due (microseconds, libvlc_clock()), the speed and the picture interval. False when the module
// is not loaded or has no dated picture of that player (another decoder, or just flushed by a
// seek). Any thread.
bool pictureClock(const libvlc_media_player_t *mp, std::int64_t *pts, std::int64_t *displayDate,
                  double *speed, std::int64_t *frameDuration);

// The times of the pictures `mp`'s video (decoded by the engine's module) decoded lately, by
// increasing time (microseconds, the stream's time), each with the moment it was due on screen
// (libvlc_clock(); 0 if it was not dated) and whether the picture before it may be missing.
// Empty without the module or its stream. Any thread.
struct RecentPicture
{
    std::int64_t pts = 0;
    std::int64_t displayDate = 0;
    bool gapBefore = true;
};
std::vector<RecentPicture> recentPictures(const libvlc_media_player_t *mp);

// After `mp`'s next seek, its video (decoded by the engine's module) shows no picture dated
// before `pts` (microseconds, the stream's time, as pictureClock reads it): a precise seek of
// libVLC's can show one before its target where pictures are reordered. False when the module
// is not loaded. Any thread.
bool showFromAfterSeek(const libvlc_media_player_t *mp, std::int64_t pts);

// Waits (at most `timeoutUs`) until the video decoder of `mp` (the engine's module) is not
// handing on a picture: a paused player's next seek then shows its own picture. False on a
// timeout or without the module. Any thread but the player's own.
bool waitDecoderIdle(const libvlc_media_player_t *mp, std::int64_t timeoutUs);

// Tells the engine's decoder module that `mp`'s video output showed a picture (the first
// picture after a start is shown before the module hands on the next). The video output thread.
void pictureShown(const libvlc_media_player_t *mp);

// Hands the engine's video display (in the engine's module) what it calls in the engine, once
// the instance uses the module: the display then shows the engine's players without copying
// their pictures. Loads the module for that when libVLC has not yet. False when the instance
// does not use the module (PELORIN_DECODER=libvlc) or it cannot be loaded. Any thread.
bool offerDisplayHooks(const PelorinDisplayHooks *hooks);

} // namespace pelorin
