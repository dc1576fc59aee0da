// Direct rendering for the decoder module: libavcodec decodes straight into the pictures
// libVLC's video output will show (its get_buffer2 hands out decoder_NewPicture() pictures),
// so a decoded picture is queued as it is, never copied. A picture libavcodec keeps as a
// reference stays held until libavcodec lets it go. Where a picture cannot serve (its
// planes not aligned as libavcodec needs, a format the output does not take), that frame
// falls back to libavcodec's own buffer and is copied once. On by default;
// PELORIN_DECODER_DR=0 turns it off.
//
// libVLC's decoder_NewPicture() waits, with no time limit, until the output's pool has a free
// picture. A wait that lasts longer than kLongestPictureWait is cut short (the pool's waits
// are cancelled for that stream) and that frame is decoded into libavcodec's own buffer, so
// a decoding thread never stands still for long on the output's pool.
//
// Threads: get_buffer2 runs on the stream's decoder thread or, with frame threads, on
// libavcodec's; the output format is changed under the state's lock only. One watch thread
// per process, running while a stream decodes in place, cuts long waits short.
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
    std::atomic<long long> longestWait { 0 }; // longest wait for an output picture (us)
    std::atomic<unsigned long> waitsCut { 0 }; // waits cut short: copied instead
    std::mutex formatLock; // guards the decoder's output format
};

// The longest a frame waits for a picture from the output's pool before it is decoded into
// libavcodec's own buffer instead.
constexpr mtime_t kLongestPictureWait = 100000;

// Whether libavcodec may decode this codec into the output's pictures.
bool directRenderingPossible(const AVCodec *codec);

// A stream that decodes in place joins the watch on the output pool's waits while it is
// open (the first starts the watch thread, the last stops and joins it).
void joinPictureWaitWatch();
void leavePictureWaitWatch();

// decoder_NewPicture() under the watch: null when the wait was cut short or the output
// had no picture. `waited` receives the time waited.
picture_t *watchedNewPicture(decoder_t *dec, mtime_t *waited);

// libavcodec's get_buffer2 for a stream with direct rendering: a picture from the output,
// or libavcodec's own buffer when none can serve. `chroma` is the output's chroma for the
// context's pixel format (0: none, so libavcodec's own buffer).
int directRenderingGetBuffer(decoder_t *dec, DirectRendering &dr, AVCodecContext *context,
                             AVFrame *frame, int flags, vlc_fourcc_t chroma);

// The output picture a frame was decoded into, held anew for queueing (a frame may come out
// more than once; each queued picture is its own clone), or null when it was not.
picture_t *directRenderedPicture(const AVFrame *frame);

// Sets the output format for pictures showing the context's visible size, into which
// libavcodec decodes pictures of `codedWidth` x `codedHeight` (its coded size, aligned as it
// needs); call with the lock held. The format's own size is the visible size: libVLC pads
// every picture it makes (whole rows of 32 and 4 lines more for 4:2:0), which covers the
// coded size in nearly every stream, and each picture is checked before it is decoded into.
// A format of the coded size would differ from the video output's (which takes the visible
// size), and libVLC would then convert every picture into a second one (a full copy on the
// output's thread and a picture more of the video's size resident per tile).
bool setDirectRenderingFormat(decoder_t *dec, const AVCodecContext *context, vlc_fourcc_t chroma,
                              int codedWidth, int codedHeight);

} // namespace pelorin
