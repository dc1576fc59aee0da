// A player's frame path: see vlc_frame_path.h. The four video callbacks run on the player's
// video output thread; the frame lock keeps setFrameTarget() from changing the target while
// a frame is converted.
#include "engine/vlc_frame_path.h"
#include "engine/vlc_player.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cmath>
#include <cstring>

namespace pelorin {

namespace {

using Player = VlcEngine::Player;

// Bilinear interpolation between the two nearest source pixels in each direction, as a
// low-quality (bilinear) image filter does. SWS_BILINEAR would widen the filter with the
// scale factor (an area filter): twice the cost for tiles a third of the video's size.
constexpr int kScaleFilter = SWS_FAST_BILINEAR;

struct Geometry
{
    int width = 0; // visible size, rotation applied
    int height = 0;
    unsigned sarNum = 1;
    unsigned sarDen = 1;
};

bool transposes(libvlc_video_orient_t orientation)
{
    return orientation == libvlc_video_orient_left_top
        || orientation == libvlc_video_orient_left_bottom
        || orientation == libvlc_video_orient_right_top
        || orientation == libvlc_video_orient_right_bottom;
}

// The format callback is handed the coded size (640x368 for a 640x360 H.264 stream, with
// rotation already applied); the visible size and the pixel aspect come from the medium's
// video track. Falls back to the coded size when the track does not say.
Geometry probeGeometry(Player *p, unsigned codedWidth, unsigned codedHeight)
{
    Geometry g;
    g.width = int(codedWidth);
    g.height = int(codedHeight);
    libvlc_media_t *media = nullptr;
    {
        std::lock_guard lock(p->mediaMutex);
        media = p->media;
        if (media)
            libvlc_media_retain(media);
    }
    if (!media)
        return g;
    libvlc_media_track_t **tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    for (unsigned i = 0; i < count; ++i) {
        const libvlc_media_track_t *t = tracks[i];
        if (t->i_type != libvlc_track_video || !t->video || !t->video->i_width
            || !t->video->i_height)
            continue;
        unsigned w = t->video->i_width;
        unsigned h = t->video->i_height;
        unsigned sarNum = t->video->i_sar_num;
        unsigned sarDen = t->video->i_sar_den;
        if (transposes(t->video->i_orientation)) {
            std::swap(w, h);
            std::swap(sarNum, sarDen);
        }
        if (w <= codedWidth && h <= codedHeight) {
            g.width = int(w);
            g.height = int(h);
        }
        if (sarNum && sarDen) {
            g.sarNum = sarNum;
            g.sarDen = sarDen;
        }
        break;
    }
    if (tracks)
        libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(media);
    return g;
}

// Video output thread, at every (re)start of the picture. Cheap and repeatable: it runs
// several times per start.
unsigned formatCallback(void **opaque, char *chroma, unsigned *width, unsigned *height,
                        unsigned *pitches, unsigned *lines)
{
    auto *p = static_cast<Player *>(*opaque);
    const Geometry g = probeGeometry(p, *width, *height);
    if (g.width <= 0 || g.height <= 0)
        return 0;

    std::memcpy(chroma, "I420", 4);
    *width = unsigned(g.width);
    *height = unsigned(g.height);
    const unsigned chromaWidth = (unsigned(g.width) + 1) / 2;
    const unsigned chromaHeight = (unsigned(g.height) + 1) / 2;
    pitches[0] = unsigned(aligned::roundUp(unsigned(g.width)));
    pitches[1] = pitches[2] = unsigned(aligned::roundUp(chromaWidth));
    lines[0] = unsigned(g.height);
    lines[1] = lines[2] = chromaHeight;
    const std::size_t needed = std::size_t(pitches[0]) * lines[0]
        + 2 * std::size_t(pitches[1]) * lines[1] + aligned::kAlignment;

    QSize display(int(std::lround(double(g.width) * g.sarNum / g.sarDen)), g.height);
    if (display.width() <= 0)
        display.setWidth(g.width);

    bool sizeChanged = false;
    {
        std::lock_guard lock(p->frameMutex);
        if (p->planesCapacity < needed) {
            aligned::release(p->planes);
            p->planes = aligned::allocate(aligned::roundUp(needed));
            p->planesCapacity = p->planes ? aligned::roundUp(needed) : 0;
            if (!p->planes)
                return 0;
        }
        std::memcpy(p->pitches, pitches, sizeof(p->pitches));
        std::memcpy(p->lines, lines, sizeof(p->lines));
        p->width = g.width;
        p->height = g.height;
        p->displaySize = display;
        sizeChanged = p->reportedSize != display;
        p->reportedSize = display;
    }
    if (sizeChanged) {
        EngineReport r;
        r.kind = EngineReport::Kind::VideoSize;
        r.playerId = p->id;
        r.width = display.width();
        r.height = display.height();
        p->post(r);
    }
    return 1;
}

void cleanupCallback(void *) { } // the picture buffer is kept for the next start

// Video output thread: hands libVLC the one I420 picture to decode into.
void *lockCallback(void *opaque, void **planes)
{
    auto *p = static_cast<Player *>(opaque);
    planes[0] = p->planes;
    planes[1] = p->planes + std::size_t(p->pitches[0]) * p->lines[0];
    planes[2] = static_cast<uchar *>(planes[1]) + std::size_t(p->pitches[1]) * p->lines[1];
    return nullptr;
}

void unlockCallback(void *, void *, void *const *) { }

// Video output thread, when the picture is due: convert and scale it straight into the
// target's buffer, at the size the target asks for (bilinear).
void displayCallback(void *opaque, void *)
{
    auto *p = static_cast<Player *>(opaque);
    std::lock_guard lock(p->frameMutex);
    if (!p->target || !p->planes || p->width <= 0 || p->height <= 0)
        return;
    const FrameTarget::Buffer buffer = p->target->beginFrame(p->displaySize);
    if (!buffer.bits || buffer.size.isEmpty())
        return;
    p->sws = sws_getCachedContext(p->sws, p->width, p->height, AV_PIX_FMT_YUV420P,
                                  buffer.size.width(), buffer.size.height(), AV_PIX_FMT_RGB32,
                                  kScaleFilter, nullptr, nullptr, nullptr);
    if (!p->sws)
        return;
    if (p->swsColourSet != p->sws) {
        // Untagged video: HD pictures use BT.709, smaller ones BT.601 (what encoders assume).
        const int space = p->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        sws_setColorspaceDetails(p->sws, sws_getCoefficients(space), 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        p->swsColourSet = p->sws;
    }
    const uint8_t *src[4]
        = { p->planes, p->planes + std::size_t(p->pitches[0]) * p->lines[0], nullptr, nullptr };
    src[2] = src[1] + std::size_t(p->pitches[1]) * p->lines[1];
    const int srcStride[4] = { int(p->pitches[0]), int(p->pitches[1]), int(p->pitches[2]), 0 };
    uint8_t *dst[4] = { buffer.bits, nullptr, nullptr, nullptr };
    const int dstStride[4] = { buffer.stride, 0, 0, 0 };
    sws_scale(p->sws, src, srcStride, 0, p->height, dst, dstStride);
    p->target->endFrame();
}

} // namespace

void attachFramePath(libvlc_media_player_t *mp, VlcEngine::Player *p)
{
    libvlc_video_set_callbacks(mp, lockCallback, unlockCallback, displayCallback, p);
    libvlc_video_set_format_callbacks(mp, formatCallback, cleanupCallback);
}

} // namespace pelorin
