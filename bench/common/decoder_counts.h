// What the engine's decoder module did with its pictures, summed over every stream: read from
// the loaded module (its pelorin_decoder_picture_counts() query), so a bench can split the
// pictures it did not see painted into where they were lost.
#pragma once

#include <array>
#include <cstdint>

namespace pelorin::bench {

struct DecoderCounts
{
    // In the module's order (vlc_plugin/picture_counts.h).
    enum Figure {
        Decoded,
        Queued,
        QueuedLate,
        DroppedLate,
        DroppedCorrupt,
        PacketsSkipped,
        LeadWaits,
        ShownWithoutCopy,
        FigureCount
    };
    std::array<std::uint64_t, FigureCount> figures {};
    bool known = false; // false: the module is not loaded (libVLC's own decoders decode)

    // The counts now (call on any thread once the streams have opened).
    static DecoderCounts now();
    std::uint64_t operator[](Figure f) const { return figures[f]; }
    DecoderCounts since(const DecoderCounts &earlier) const;
};

} // namespace pelorin::bench
