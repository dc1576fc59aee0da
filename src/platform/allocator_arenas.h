// Keeps the C allocator from giving libVLC's short-lived threads arenas of their own. Every
// start or loop of a video makes new decoder and output threads; with glibc's default of
// eight arenas per core their freed blocks stay spread over up to sixteen arenas: with 8
// looping tiles the heap in use stayed level while the resident memory climbed by 114 MiB
// in 5 minutes and kept climbing. With two arenas it levels off after 2-3 minutes, at the
// same CPU cost (12 tiles: 1.1-1.3 cores either way).
#pragma once

namespace pelorin {

class AllocatorArenas
{
public:
    // Call before the engine starts. Does nothing where the allocator is not glibc's, or
    // where MALLOC_ARENA_MAX is set in the environment (the user's choice stands).
    static void limit();
};

} // namespace pelorin
