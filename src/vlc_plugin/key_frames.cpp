// Key frames from demuxer flags, libavcodec's parsers and the H.264/HEVC probe: see
// key_frames.h.
#include "vlc_plugin/key_frames.h"

#include <cstring>

namespace pelorin {

KeyFrames::~KeyFrames()
{
    av_parser_close(m_parser);
    avcodec_free_context(&m_parserContext);
}

void KeyFrames::open(const AVCodec *decoder, bool intraOnly, const std::uint8_t *extra,
                     std::size_t extraSize)
{
    m_intraOnly = intraOnly;
    if (intraOnly)
        return;
    const AVCodecID id = decoder->id;
    m_probe = id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC;
    m_probeCodec = id == AV_CODEC_ID_HEVC ? VideoCodec::Hevc : VideoCodec::H264;
    if (m_probe) {
        const int length = nalLengthSize(m_probeCodec, extra, extraSize);
        m_lengthSize = length > 0 ? length : 4;
    }
    // In HEVC an I picture that is not IRAP may be followed by pictures that reference
    // earlier ones; VP9 and AV1 "intra-only" frames refresh only some references.
    m_pictTypeCounts = id != AV_CODEC_ID_HEVC && id != AV_CODEC_ID_VP9 && id != AV_CODEC_ID_AV1;
    m_parser = av_parser_init(id);
    if (!m_parser)
        return;
    m_parser->flags |= PARSER_FLAG_COMPLETE_FRAMES; // libVLC hands whole pictures
    // The parser reads the stream's header from a context of its own, never the decoder's;
    // one without the decoder's private state (for H.264 about 0.7 MiB a stream).
    m_parserContext = avcodec_alloc_context3(nullptr);
    if (m_parserContext) {
        m_parserContext->codec_type = AVMEDIA_TYPE_VIDEO;
        m_parserContext->codec_id = id;
    }
    if (m_parserContext && extra && extraSize > 0) {
        m_parserContext->extradata
            = static_cast<uint8_t *>(av_mallocz(extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (m_parserContext->extradata) {
            std::memcpy(m_parserContext->extradata, extra, extraSize);
            m_parserContext->extradata_size = int(extraSize);
        }
    }
    if (!m_parserContext) {
        av_parser_close(m_parser);
        m_parser = nullptr;
    }
}

bool KeyFrames::isKey(const std::uint8_t *data, std::size_t size, bool flaggedKey, bool *gradual)
{
    if (gradual)
        *gradual = false;
    if (m_intraOnly)
        return true;
    bool key = false;
    if (m_parser && size > 0 && size <= std::size_t(INT32_MAX)) {
        // Every packet goes through the parser: it keeps the parameter sets it meets.
        uint8_t *out = nullptr;
        int outSize = 0;
        m_parser->key_frame = -1;
        m_parser->pict_type = AV_PICTURE_TYPE_NONE;
        av_parser_parse2(m_parser, m_parserContext, &out, &outSize, data, int(size), AV_NOPTS_VALUE,
                         AV_NOPTS_VALUE, 0);
        const bool intra = m_parser->pict_type == AV_PICTURE_TYPE_I;
        key = m_parser->key_frame == 1 || (m_pictTypeCounts && intra);
        // A recovery point on a predicted picture: a gradual refresh starts here.
        if (key && !intra && gradual)
            *gradual = m_parser->pict_type != AV_PICTURE_TYPE_NONE;
    }
    if (flaggedKey)
        m_flagsSeen = true;
    if (gradual && *gradual)
        return true;
    return key || flaggedKey || (m_probe && startsDecoding(m_probeCodec, data, size, m_lengthSize));
}

} // namespace pelorin
