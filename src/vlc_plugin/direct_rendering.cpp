// Direct rendering for the decoder module: see direct_rendering.h.
#include "vlc_plugin/direct_rendering.h"

#include "vlc_plugin/picture_format.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <thread>

namespace pelorin {

namespace {

void releasePicture(void *opaque, uint8_t *)
{
    picture_Release(static_cast<picture_t *>(opaque));
}

// Whether `pic` can hold a frame libavcodec decodes at `width` x `height` (already aligned by
// avcodec_align_dimensions2) with planes aligned to `aligns`.
bool pictureServes(const picture_t *pic, int width, int height, const int *aligns)
{
    if (pic->i_planes <= 0 || pic->i_planes > AV_NUM_DATA_POINTERS)
        return false;
    if (pic->p[0].i_pitch < width * pic->p[0].i_pixel_pitch || pic->p[0].i_lines < height)
        return false;
    for (int i = 0; i < pic->i_planes; ++i) {
        const int align = aligns[i] > 0 ? aligns[i] : 1;
        if (pic->p[i].i_pitch % align
            || reinterpret_cast<std::uintptr_t>(pic->p[i].p_pixels) % std::uintptr_t(align))
            return false;
    }
    return true;
}

// Cuts long waits for the output's pictures short. A wait is cancelled through
// decoder_AbortPictures(), which wakes every wait of that stream's output; the waiting
// thread lifts the cancel again itself once it is awake, and only after the watch has set
// it (else a late cancel would stay set and the stream would get no pictures at all).
class PictureWaitWatch
{
public:
    static PictureWaitWatch &instance()
    {
        static auto *watch = new PictureWaitWatch; // never destroyed: threads may outlive exit
        return *watch;
    }

    void join()
    {
        std::lock_guard lock(m_mutex);
        if (m_streams++ == 0) {
            // A thread still winding down from the last leave() has its own generation.
            const unsigned generation = ++m_generation;
            m_thread = std::thread([this, generation] { run(generation); });
        }
    }

    void leave()
    {
        std::thread done;
        {
            std::lock_guard lock(m_mutex);
            if (--m_streams > 0)
                return;
            ++m_generation; // the running thread ends even if join() starts another now
            done = std::move(m_thread);
        }
        m_changed.notify_all();
        if (done.joinable())
            done.join();
    }

    picture_t *newPicture(decoder_t *dec, mtime_t *waited)
    {
        const mtime_t start = mdate();
        std::list<Wait>::iterator wait;
        {
            std::lock_guard lock(m_mutex);
            wait = m_waits.insert(m_waits.end(), Wait { dec, start, State::Waiting });
        }
        m_changed.notify_all();
        picture_t *pic = decoder_NewPicture(dec);
        bool lift = false;
        {
            std::unique_lock lock(m_mutex);
            if (wait->state == State::Cancelling)
                m_changed.wait(lock, [&] { return wait->state == State::Cancelled; });
            lift = wait->state == State::Cancelled;
            m_waits.erase(wait);
        }
        if (lift)
            decoder_AbortPictures(dec, false); // a picture that came just then still serves
        *waited = mdate() - start;
        return pic;
    }

private:
    enum class State { Waiting, Cancelling, Cancelled };
    struct Wait
    {
        decoder_t *dec;
        mtime_t since;
        State state;
    };

    void run(unsigned generation)
    {
        std::unique_lock lock(m_mutex);
        while (generation == m_generation) {
            if (m_waits.empty()) {
                m_changed.wait(lock);
                continue;
            }
            const mtime_t now = mdate();
            mtime_t nextDue = now + kLongestPictureWait;
            for (Wait &w : m_waits) {
                if (w.state != State::Waiting)
                    continue;
                if (now - w.since < kLongestPictureWait) {
                    nextDue = std::min(nextDue, w.since + kLongestPictureWait);
                    continue;
                }
                // The waiting thread stays in newPicture() until the state is Cancelled,
                // so its stream (and `dec`) is still open here.
                w.state = State::Cancelling;
                decoder_t *dec = w.dec;
                lock.unlock();
                decoder_AbortPictures(dec, true);
                lock.lock();
                w.state = State::Cancelled;
                m_changed.notify_all();
                nextDue = mdate(); // the list may have changed meanwhile: look again
                break;
            }
            if (nextDue > mdate())
                m_changed.wait_for(lock, std::chrono::microseconds(nextDue - mdate()));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Wait> m_waits;
    std::thread m_thread;
    int m_streams = 0;
    unsigned m_generation = 0;
};

} // namespace

bool directRenderingPossible(const AVCodec *codec)
{
    // On unless PELORIN_DECODER_DR=0.
    static const bool wanted = [] {
        const char *value = std::getenv("PELORIN_DECODER_DR");
        return !value || std::strcmp(value, "0") != 0;
    }();
    return wanted && codec && (codec->capabilities & AV_CODEC_CAP_DR1);
}

void joinPictureWaitWatch()
{
    PictureWaitWatch::instance().join();
}

void leavePictureWaitWatch()
{
    PictureWaitWatch::instance().leave();
}

picture_t *watchedNewPicture(decoder_t *dec, mtime_t *waited)
{
    return PictureWaitWatch::instance().newPicture(dec, waited);
}

bool setDirectRenderingFormat(decoder_t *dec, const AVCodecContext *context, vlc_fourcc_t chroma,
                              int codedWidth, int codedHeight)
{
    video_format_t *out = &dec->fmt_out.video;
    static const bool codedFormat = [] { // the old format of the coded size, for comparisons
        const char *value = std::getenv("PELORIN_DR_CODED_FORMAT");
        return value && std::strcmp(value, "1") == 0;
    }();
    const unsigned formatWidth = codedFormat ? unsigned(codedWidth) : unsigned(context->width);
    const unsigned formatHeight = codedFormat ? unsigned(codedHeight) : unsigned(context->height);
    const unsigned visibleWidth = unsigned(context->width);
    const unsigned visibleHeight = unsigned(context->height);
    if (visibleWidth == 0 || visibleHeight == 0 || codedWidth < context->width
        || codedHeight < context->height)
        return false;
    if (dec->fmt_out.i_codec == chroma && out->i_width == formatWidth
        && out->i_height == formatHeight && out->i_visible_width == visibleWidth
        && out->i_visible_height == visibleHeight)
        return true;
    dec->fmt_out.i_codec = chroma;
    out->i_chroma = chroma;
    out->i_width = formatWidth;
    out->i_height = formatHeight;
    out->i_visible_width = visibleWidth;
    out->i_visible_height = visibleHeight;
    out->i_x_offset = out->i_y_offset = 0;
    PictureFormat::setPixelAspect(dec, context, out);
    out->b_color_range_full = context->color_range == AVCOL_RANGE_JPEG;
    return decoder_UpdateVideoFormat(dec) == 0;
}

int directRenderingGetBuffer(decoder_t *dec, DirectRendering &dr, AVCodecContext *context,
                             AVFrame *frame, int flags, vlc_fourcc_t chroma)
{
    if (!dr.enabled || !chroma || dr.failed.load(std::memory_order_relaxed))
        return avcodec_default_get_buffer2(context, frame, flags);
    // libavcodec asks for its coded size here; it writes into the padding beyond it too.
    int width = frame->width;
    int height = frame->height;
    int aligns[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(context, &width, &height, aligns);
    {
        std::lock_guard lock(dr.formatLock);
        if (!setDirectRenderingFormat(dec, context, chroma, width, height))
            return avcodec_default_get_buffer2(context, frame, flags);
    }
    mtime_t waited = 0;
    picture_t *pic = watchedNewPicture(dec, &waited);
    if (waited > dr.longestWait.load(std::memory_order_relaxed))
        dr.longestWait.store(waited, std::memory_order_relaxed);
    if (!pic) { // the wait was cut short (or the output is closing): libavcodec's buffer
        dr.waitsCut.fetch_add(1, std::memory_order_relaxed);
        return avcodec_default_get_buffer2(context, frame, flags);
    }
    if (!pictureServes(pic, width, height, aligns)) {
        if (!dr.failed.exchange(true))
            msg_Warn(dec,
                     "the output's pictures are not aligned for libavcodec: decoding "
                     "into its own buffers");
        picture_Release(pic);
        return avcodec_default_get_buffer2(context, frame, flags);
    }
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = nullptr;
        frame->linesize[i] = 0;
        frame->buf[i] = nullptr;
    }
    // One buffer reference per plane, each holding the picture once.
    for (int i = 0; i < pic->i_planes; ++i) {
        uint8_t *data = pic->p[i].p_pixels;
        frame->data[i] = data;
        frame->linesize[i] = pic->p[i].i_pitch;
        frame->buf[i] = av_buffer_create(data, std::size_t(pic->p[i].i_pitch) * pic->p[i].i_lines,
                                         releasePicture, pic, 0);
        if (!frame->buf[i]) {
            while (i > 0)
                av_buffer_unref(&frame->buf[--i]);
            picture_Release(pic);
            return AVERROR(ENOMEM);
        }
        picture_Hold(pic);
    }
    frame->opaque = pic;
    picture_Release(pic); // the planes' references keep it
    dr.frames.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

picture_t *directRenderedPicture(const AVFrame *frame)
{
    if (!frame->opaque || !frame->buf[0])
        return nullptr;
    // frame->opaque is ours only when buf[0] releases through releasePicture.
    if (av_buffer_get_opaque(frame->buf[0]) != frame->opaque)
        return nullptr;
    return picture_Clone(static_cast<picture_t *>(frame->opaque));
}

} // namespace pelorin
