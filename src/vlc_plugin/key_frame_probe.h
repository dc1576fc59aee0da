// Tells from a compressed H.264 or HEVC access unit whether decoding can start there: an
// IDR picture or an I slice (H.264), an IRAP picture (HEVC). Reads Annex B (start codes) and
// length-prefixed NAL units alike. Used to skip a late stream to its next key frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin {

enum class VideoCodec { H264, Hevc };

// `lengthSize` is the size of the NAL length prefix when the data has no start codes
// (from the stream's avcC/hvcC header; 4 when unknown).
bool startsDecoding(VideoCodec codec, const std::uint8_t *data, std::size_t size,
                    int lengthSize = 4);

// The NAL length prefix size from an avcC (H.264) or hvcC (HEVC) header, or 0 when the
// header is in Annex B form (or absent).
int nalLengthSize(VideoCodec codec, const std::uint8_t *extra, std::size_t size);

} // namespace pelorin
