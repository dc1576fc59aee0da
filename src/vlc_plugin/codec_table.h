// Which libavcodec decoder the module uses for each libVLC video codec, and what that
// decoder lets the shedding ladder skip.
#pragma once

#include <vlc_common.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace pelorin {

struct CodecChoice
{
    const AVCodec *decoder = nullptr; // null: the module leaves the codec to libVLC
    unsigned rungs = 0; // LoadSheddingPolicy rungs the decoder honours
    // Every picture decodes on its own (MJPEG, ProRes, DNxHD, ...): a picture that would
    // come out too late is not decoded at all, and any packet is a place to start again.
    bool intraOnly = false;
    // The decoder itself holds back pictures until it has recovered from a start without
    // references (H.264's recovery points and its own heuristics).
    bool reportsRecovery = false;
};

CodecChoice chooseCodec(vlc_fourcc_t codec);

} // namespace pelorin
