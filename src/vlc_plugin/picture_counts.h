// What became of the pictures of every stream the decoder module decodes, summed over the
// process: the benches read it (decoder_query.cpp) to tell where pictures are lost, in the
// decoder or after it. Counters only; any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace pelorin {

struct PictureCounts
{
    // The order of the figures handed out by pelorin_decoder_picture_counts().
    enum Figure {
        Decoded, // pictures out of libavcodec
        Queued, // handed to libVLC's video output
        QueuedLate, // of those, already past their display time when handed on
        DroppedLate, // too late to be shown (or not decoded, for intra-only codecs)
        DroppedCorrupt, // damaged, or decoded against a missing reference
        PacketsSkipped, // dropped on the way to a key frame
        LeadWaits, // waits because the stream ran too far ahead of its display
        ShownWithoutCopy, // pictures the engine's display handed to the engine as they were
        FigureCount,
    };
    std::atomic<std::uint64_t> figures[FigureCount] {};

    void add(Figure f, std::uint64_t n = 1) { figures[f].fetch_add(n, std::memory_order_relaxed); }

    static PictureCounts &instance()
    {
        static PictureCounts counts;
        return counts;
    }
};

} // namespace pelorin
