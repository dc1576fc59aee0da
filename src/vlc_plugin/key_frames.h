// Tells which packets of a stream a decoder can start from: from the demuxer's flags,
// libavcodec's own parser for the codec (IDR pictures and recovery points in H.264, IRAP
// pictures in HEVC, key frames in VP8, VP9 and AV1, I pictures in the MPEG family and VC-1),
// and for intra-only codecs every packet. H.264 and HEVC also go through the module's own
// probe, which reads an I slice before the parser has seen the stream's parameter sets.
#pragma once

#include "vlc_plugin/key_frame_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstddef>
#include <cstdint>

namespace pelorin {

class KeyFrames
{
public:
    KeyFrames() = default;
    KeyFrames(const KeyFrames &) = delete;
    KeyFrames &operator=(const KeyFrames &) = delete;
    ~KeyFrames();

    // For `decoder`'s codec, with the stream's header (may be empty).
    void open(const AVCodec *decoder, bool intraOnly, const std::uint8_t *extra,
              std::size_t extraSize);
    // Whether some packets can be told as key frames (else a restart cannot wait for one).
    bool canTell() const { return m_intraOnly || m_parser || m_probe || m_flagsSeen; }
    // Whether decoding can start at this packet; `flaggedKey` is the demuxer's word.
    // `gradual` (may be null) is set when the start is a recovery point on a predicted
    // picture: the decoder shows nothing until the picture has been refreshed in full.
    bool isKey(const std::uint8_t *data, std::size_t size, bool flaggedKey,
               bool *gradual = nullptr);

private:
    bool m_intraOnly = false;
    bool m_flagsSeen = false;
    bool m_probe = false;
    bool m_pictTypeCounts = false; // an I picture is a start (not in HEVC, VP9, AV1)
    VideoCodec m_probeCodec = VideoCodec::H264;
    int m_lengthSize = 4;
    AVCodecParserContext *m_parser = nullptr;
    AVCodecContext *m_parserContext = nullptr;
};

} // namespace pelorin
