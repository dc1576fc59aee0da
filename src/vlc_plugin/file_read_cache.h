// A small read cache in front of each local file libVLC plays. libVLC's own ("cache_read")
// keeps up to three rings of 4 MiB per open file and fills one as the file is read, so every
// tile held 4 MiB of its file resident, and up to 12 after seeks (the master slider's), all
// of it data the kernel's page cache holds anyway. This one keeps three windows of 256 KiB:
// enough that the demuxers' small reads become a read of the file every 256 KiB, and that a
// file whose sound and video lie apart (two regions read in turns) does not refill on every
// read. Reads of a window's size or more go straight to the file.
//
// It answers to the name of libVLC's cache, ahead of it, for local files ("file://") read
// straight from their access; libVLC's cache takes every other stream.
// PELORIN_FILE_CACHE=0 leaves every file to libVLC's cache (for comparisons).
#pragma once

#include <vlc_common.h>

namespace pelorin {

int openFileReadCache(vlc_object_t *object);
void closeFileReadCache(vlc_object_t *object);

} // namespace pelorin
