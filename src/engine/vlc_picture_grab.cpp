// The shown picture at source size: see vlc_picture_grab.h.
#include "engine/vlc_picture_grab.h"

#include "engine/vlc_player.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <QByteArray>

#include <cstring>

namespace pelorin {

namespace {

// Takes a snapshot in two steps, with this struct carrying the picture between them.
// copyShownPlanes() fills it while holding frameMutex, since the video thread may replace the
// shown planes once the lock is free. grabShownPicture() then runs the slow colour conversion on
// that private copy, so playback waits only for the memory copy. Empty `data` means there was no
// picture, and the caller gets an empty result.
struct PlaneCopy
{
    QByteArray data;
    int width = 0;
    int height = 0;
    bool fullRange = false;
    QSize displaySize;
    int pitch[3] = {};
    std::size_t offset[3] = {};
};

// Under the frame lock: the visible area of the three planes, packed.
PlaneCopy copyShownPlanes(VlcEngine::Player *p)
{
    PlaneCopy copy;
    std::lock_guard lock(p->frameMutex);
    if (!p->pictureShown || !p->shownPlanes[0] || !p->shownPlanes[1] || !p->shownPlanes[2]
        || p->width <= 0 || p->height <= 0 || p->displaySize.isEmpty())
        return copy;
    copy.width = p->width;
    copy.height = p->height;
    copy.fullRange = p->fullRange;
    copy.displaySize = p->displaySize;
    // Chroma is halved rounding up, so an odd last column or row keeps its colour: 5x3 luma has
    // 3x2 chroma.
    const int chromaWidth = (p->width + 1) / 2;
    const int chromaHeight = (p->height + 1) / 2;
    const int widths[3] = { p->width, chromaWidth, chromaWidth };
    const int heights[3] = { p->height, chromaHeight, chromaHeight };
    // Planes lie back to back: for 5x3 the offsets are 0, 15 and 21, and the total is 27 bytes.
    std::size_t total = 0;
    for (int i = 0; i < 3; ++i) {
        copy.pitch[i] = widths[i];
        copy.offset[i] = total;
        total += std::size_t(widths[i]) * std::size_t(heights[i]);
    }
    copy.data.resize(qsizetype(total));
    for (int i = 0; i < 3; ++i) {
        uchar *to = reinterpret_cast<uchar *>(copy.data.data()) + copy.offset[i];
        // Row by row, because the source pitch may be wider than the visible row, while the copy
        // has no padding.
        for (int y = 0; y < heights[i]; ++y)
            std::memcpy(to + std::size_t(y) * widths[i],
                        p->shownPlanes[i] + std::ptrdiff_t(y) * p->shownPitches[i],
                        std::size_t(widths[i]));
    }
    return copy;
}

} // namespace

// The caller must not hold frameMutex: the copy locks it, and it is not recursive.
GrabbedPicture grabShownPicture(VlcEngine::Player *p)
{
    const PlaneCopy copy = copyShownPlanes(p);
    if (copy.data.isEmpty())
        return {};
    const QSize size = copy.displaySize;
    // Bicubic, as ffmpeg converts by default; only a picture with non-square pixels is
    // scaled (to square ones), the others keep every sample.
    SwsContext *sws = sws_getContext(copy.width, copy.height, AV_PIX_FMT_YUV420P, size.width(),
                                     size.height(), AV_PIX_FMT_RGB32,
                                     SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!sws)
        return {};
    // The tiles' colour matrix: HD pictures BT.709, smaller ones BT.601.
    const int space = copy.height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    // Set before scaling. The output is full range; 0 and 1 << 16 (1.0 in 16.16 fixed point) leave
    // brightness, contrast and saturation unchanged.
    sws_setColorspaceDetails(sws, sws_getCoefficients(space), copy.fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    GrabbedPicture picture;
    picture.size = size;
    // Four bytes per RGB32 pixel, without row padding: 1920 pixels give 7680.
    picture.stride = size.width() * 4;
    picture.pixels.resize(qsizetype(picture.stride) * size.height());
    const auto *base = reinterpret_cast<const uint8_t *>(copy.data.constData());
    const uint8_t *src[4]
        = { base + copy.offset[0], base + copy.offset[1], base + copy.offset[2], nullptr };
    const int srcStride[4] = { copy.pitch[0], copy.pitch[1], copy.pitch[2], 0 };
    uint8_t *dst[4]
        = { reinterpret_cast<uint8_t *>(picture.pixels.data()), nullptr, nullptr, nullptr };
    const int dstStride[4] = { picture.stride, 0, 0, 0 };
    // One slice covers the whole picture, so the height here is the source's, not the output's.
    sws_scale(sws, src, srcStride, 0, copy.height, dst, dstStride);
    sws_freeContext(sws);
    return picture;
}

} // namespace pelorin
