// Direct rendering for the decoder module: libavcodec decodes straight into the pictures
// libVLC's video output will show (its get_buffer2 hands out decoder_NewPicture() pictures),
// so a decoded picture is queued as it is, never copied. A picture libavcodec keeps as a
// reference stays held until libavcodec lets it go. Where a picture cannot serve (its
// planes not aligned as libavcodec needs, a format the output does not take), that frame
// falls back to libavcodec's own buffer and is copied once. Opt-in for now
// (PELORIN_DECODER_DR=1): see directRenderingPossible().
//
// Threads: get_buffer2 runs on the stream's decoder thread or, with frame threads, on
// libavcodec's; the output format is changed under the state's lock only.
#pragma once

#include <vlc_common.h>

#include <vlc_codec.h>
#include <vlc_picture.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>
#include <mutex>

namespace pelorin {

struct DirectRendering
{
    bool enabled = false; // the codec takes caller-provided buffers
    std::atomic<bool> failed { false }; // a picture could not serve: noted once
    std::atomic<unsigned long> frames { 0 }; // pictures decoded in place
    std::mutex formatLock; // guards the decoder's output format
};

// Whether libavcodec may decode this codec into the output's pictures.
bool directRenderingPossible(const AVCodec *codec);

// libavcodec's get_buffer2 for a stream with direct rendering: a picture from the output,
// or libavcodec's own buffer when none can serve. `chroma` is the output's chroma for the
// context's pixel format (0: none, so libavcodec's own buffer).
int directRenderingGetBuffer(decoder_t *dec, DirectRendering &dr, AVCodecContext *context,
                             AVFrame *frame, int flags, vlc_fourcc_t chroma);

// The output picture a frame was decoded into, held anew for queueing (a frame may come out
// more than once; each queued picture is its own clone), or null when it was not.
picture_t *directRenderedPicture(const AVFrame *frame);

// Sets the output format for pictures of the context's coded size (aligned as libavcodec
// needs) showing `visibleWidth` x `visibleHeight`; call with the lock held.
bool setDirectRenderingFormat(decoder_t *dec, const AVCodecContext *context, vlc_fourcc_t chroma,
                              int codedWidth, int codedHeight);

} // namespace pelorin
