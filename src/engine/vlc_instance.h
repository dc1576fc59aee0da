// Makes the process's one libvlc_instance_t: the instance options, the engine's own decoder
// module (found in the vlc-plugins folder beside the engine library) and the choice between
// hardware and software decoding.
#pragma once

struct libvlc_instance_t;

namespace pelorin {

// Null when libVLC cannot start.
libvlc_instance_t *createVlcInstance();

// Whether this machine has a video decoder libVLC can use (a DRM render node it may open).
// Then libVLC's own decoder takes H.264 and HEVC with hardware decoding and falls back to
// software by itself; without one the engine's load-shedding decoder takes them.
bool hasHardwareDecoder();

} // namespace pelorin
