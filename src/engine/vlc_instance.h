// Makes the process's one libvlc_instance_t: the instance options, the engine's own decoder
// module (found in the vlc-plugins folder beside the engine library) and whether libVLC's own
// decoder, for the codecs the engine's module leaves to it, tries hardware decoding.
#pragma once

struct libvlc_instance_t;

namespace pelorin {

// Null when libVLC cannot start. With `ownSoundOutput`, no player opens libVLC's own sound
// output: the engine hands each player's sound to its mixer.
libvlc_instance_t *createVlcInstance(bool ownSoundOutput);

} // namespace pelorin
