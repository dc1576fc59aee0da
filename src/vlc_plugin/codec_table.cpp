// libVLC codec -> libavcodec decoder, and each decoder's rungs: see codec_table.h.
#include "vlc_plugin/codec_table.h"

#include "vlc_plugin/load_shedding_policy.h"

#include <vlc_fourcc.h>

namespace pelorin {

namespace {

struct Entry
{
    vlc_fourcc_t fourcc;
    AVCodecID id;
    const char *decoderName; // a decoder other than libavcodec's default for the id
};

// Video codecs libavcodec decodes that play in files people open. Still images (PNG,
// JPEG, ...) and raw video stay with libVLC's own modules; SVQ3 needs libVLC's own
// extradata rework.
const Entry kCodecs[] = {
    { VLC_CODEC_H264, AV_CODEC_ID_H264, nullptr },
    { VLC_CODEC_HEVC, AV_CODEC_ID_HEVC, nullptr },
    { VLC_CODEC_VP9, AV_CODEC_ID_VP9, nullptr },
    // libavcodec's own AV1 decoder only drives hardware: dav1d decodes in software.
    { VLC_CODEC_AV1, AV_CODEC_ID_AV1, "libdav1d" },
    { VLC_CODEC_VP8, AV_CODEC_ID_VP8, nullptr },
    { VLC_CODEC_MP4V, AV_CODEC_ID_MPEG4, nullptr },
    { VLC_CODEC_MPGV, AV_CODEC_ID_MPEG2VIDEO, nullptr }, // reads MPEG-1 as well
    { VLC_CODEC_MP2V, AV_CODEC_ID_MPEG2VIDEO, nullptr },
    { VLC_CODEC_MP1V, AV_CODEC_ID_MPEG1VIDEO, nullptr },
    { VLC_CODEC_VC1, AV_CODEC_ID_VC1, nullptr },
    { VLC_CODEC_WMVA, AV_CODEC_ID_VC1, nullptr },
    { VLC_CODEC_WMV3, AV_CODEC_ID_WMV3, nullptr },
    { VLC_CODEC_WMV2, AV_CODEC_ID_WMV2, nullptr },
    { VLC_CODEC_WMV1, AV_CODEC_ID_WMV1, nullptr },
    { VLC_CODEC_DIV3, AV_CODEC_ID_MSMPEG4V3, nullptr },
    { VLC_CODEC_DIV2, AV_CODEC_ID_MSMPEG4V2, nullptr },
    { VLC_CODEC_DIV1, AV_CODEC_ID_MSMPEG4V1, nullptr },
    { VLC_CODEC_H263, AV_CODEC_ID_H263, nullptr },
    { VLC_CODEC_H263P, AV_CODEC_ID_H263P, nullptr },
    { VLC_CODEC_H263I, AV_CODEC_ID_H263I, nullptr },
    { VLC_CODEC_FLV1, AV_CODEC_ID_FLV1, nullptr },
    { VLC_CODEC_MJPG, AV_CODEC_ID_MJPEG, nullptr },
    { VLC_CODEC_MJPGB, AV_CODEC_ID_MJPEGB, nullptr },
    { VLC_CODEC_PRORES, AV_CODEC_ID_PRORES, nullptr },
    { VLC_CODEC_DNXHD, AV_CODEC_ID_DNXHD, nullptr },
    { VLC_CODEC_THEORA, AV_CODEC_ID_THEORA, nullptr },
    { VLC_CODEC_VP3, AV_CODEC_ID_VP3, nullptr },
    { VLC_CODEC_VP5, AV_CODEC_ID_VP5, nullptr },
    { VLC_CODEC_VP6, AV_CODEC_ID_VP6, nullptr },
    { VLC_CODEC_VP6F, AV_CODEC_ID_VP6F, nullptr },
    { VLC_CODEC_VP6A, AV_CODEC_ID_VP6A, nullptr },
    { VLC_CODEC_DV, AV_CODEC_ID_DVVIDEO, nullptr },
    { VLC_CODEC_RV10, AV_CODEC_ID_RV10, nullptr },
    { VLC_CODEC_RV13, AV_CODEC_ID_RV10, nullptr },
    { VLC_CODEC_RV20, AV_CODEC_ID_RV20, nullptr },
    { VLC_CODEC_RV30, AV_CODEC_ID_RV30, nullptr },
    { VLC_CODEC_RV40, AV_CODEC_ID_RV40, nullptr },
    { VLC_CODEC_SVQ1, AV_CODEC_ID_SVQ1, nullptr },
    { VLC_CODEC_CAVS, AV_CODEC_ID_CAVS, nullptr },
    { VLC_CODEC_INDEO3, AV_CODEC_ID_INDEO3, nullptr },
    { VLC_CODEC_INDEO4, AV_CODEC_ID_INDEO4, nullptr },
    { VLC_CODEC_INDEO5, AV_CODEC_ID_INDEO5, nullptr },
    { VLC_CODEC_CINEPAK, AV_CODEC_ID_CINEPAK, nullptr },
    { VLC_CODEC_HUFFYUV, AV_CODEC_ID_HUFFYUV, nullptr },
    { VLC_CODEC_FFVHUFF, AV_CODEC_ID_FFVHUFF, nullptr },
    { VLC_CODEC_FFV1, AV_CODEC_ID_FFV1, nullptr },
    { VLC_CODEC_UTVIDEO, AV_CODEC_ID_UTVIDEO, nullptr },
    { VLC_CODEC_LAGARITH, AV_CODEC_ID_LAGARITH, nullptr },
    { VLC_CODEC_DIRAC, AV_CODEC_ID_DIRAC, nullptr },
    { VLC_CODEC_JPEG2000, AV_CODEC_ID_JPEG2000, nullptr },
    { VLC_CODEC_MSVIDEO1, AV_CODEC_ID_MSVIDEO1, nullptr },
    { VLC_CODEC_TSCC, AV_CODEC_ID_TSCC, nullptr },
    { VLC_CODEC_CSCD, AV_CODEC_ID_CSCD, nullptr },
    { VLC_CODEC_ZMBV, AV_CODEC_ID_ZMBV, nullptr },
    { VLC_CODEC_FRAPS, AV_CODEC_ID_FRAPS, nullptr },
    { VLC_CODEC_QTRLE, AV_CODEC_ID_QTRLE, nullptr },
    { VLC_CODEC_FLASHSV, AV_CODEC_ID_FLASHSV, nullptr },
    { VLC_CODEC_FLASHSV2, AV_CODEC_ID_FLASHSV2, nullptr },
};

// What each decoder honours, measured on libavcodec 59 (a frame-by-frame checksum with and
// without the option): H.264, HEVC and VP8 skip their loop filter and unreferenced frames;
// the MPEG family, VC-1 and RealVideo skip unreferenced (B) frames only; libdav1d ignores
// both, as do the rest. VP9 honours the frame skip, but libvpx's streams have no
// unreferenced frames to skip (hidden alternate references are references), so it counts
// as having no rung.
unsigned rungsFor(AVCodecID id)
{
    using P = LoadSheddingPolicy;
    switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_VP8:
        return P::kAllRungs;
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_VC1:
    case AV_CODEC_ID_WMV3:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_RV30:
    case AV_CODEC_ID_RV40:
    case AV_CODEC_ID_CAVS:
        return P::rung(P::SkipNonRefFrames);
    default:
        return 0;
    }
}

} // namespace

CodecChoice chooseCodec(vlc_fourcc_t codec)
{
    CodecChoice choice;
    for (const Entry &entry : kCodecs) {
        if (entry.fourcc != codec)
            continue;
        choice.decoder = entry.decoderName ? avcodec_find_decoder_by_name(entry.decoderName)
                                           : avcodec_find_decoder(entry.id);
        if (!choice.decoder)
            return choice;
        const AVCodecDescriptor *descriptor = avcodec_descriptor_get(entry.id);
        choice.intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
        choice.rungs = choice.intraOnly ? 0 : rungsFor(entry.id);
        choice.reportsRecovery = entry.id == AV_CODEC_ID_H264;
        return choice;
    }
    return choice;
}

} // namespace pelorin
