// A player's frame path: see vlc_frame_path.h. The video callbacks (libVLC's memory output's
// four, the engine display's three) run on the player's video output thread; the frame lock
// keeps setFrameTarget() from changing the target while a frame is converted.
#include "engine/vlc_frame_path.h"
#include "engine/vlc_instance.h"
#include "engine/vlc_player.h"
#include "engine_api/thread_priority.h"
#include "vlc_plugin/picture_display_hooks.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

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
    bool fullRange = false; // libVLC's memory output hands over limited range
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
// video track as a command worker last read it (it may not call libVLC itself). Falls back
// to the coded size while the track is not known or does not fit.
Geometry geometryFor(Player *p, unsigned codedWidth, unsigned codedHeight)
{
    Geometry g;
    g.width = int(codedWidth);
    g.height = int(codedHeight);
    Player::VideoTrack track;
    {
        std::lock_guard lock(p->mediaMutex);
        track = p->track;
    }
    if (track.width && track.height && track.width <= codedWidth && track.height <= codedHeight) {
        g.width = int(track.width);
        g.height = int(track.height);
    }
    if (track.sarNum && track.sarDen) {
        g.sarNum = track.sarNum;
        g.sarDen = track.sarDen;
    }
    return g;
}

// Under frameMutex: the picture's size and pixel aspect for the conversion; true when the size
// the tile shows changed (a VideoSize report is due).
bool setGeometry(Player *p, const Geometry &g)
{
    QSize display(int(std::lround(double(g.width) * g.sarNum / g.sarDen)), g.height);
    if (display.width() <= 0)
        display.setWidth(g.width);
    p->width = g.width;
    p->height = g.height;
    p->fullRange = g.fullRange;
    p->displaySize = display;
    p->pictureShown = false; // the planes may have moved: nothing to redraw yet
    const bool changed = p->reportedSize != display;
    p->reportedSize = display;
    return changed;
}

void reportSize(Player *p)
{
    EngineReport r;
    r.kind = EngineReport::Kind::VideoSize;
    r.playerId = p->id;
    r.width = p->reportedSize.width();
    r.height = p->reportedSize.height();
    p->post(r);
}

// Video output thread, at every (re)start of the picture under libVLC's memory output. Cheap
// and repeatable: it runs several times per start.
unsigned formatCallback(void **opaque, char *chroma, unsigned *width, unsigned *height,
                        unsigned *pitches, unsigned *lines)
{
    auto *p = static_cast<Player *>(*opaque);
    const unsigned codedWidth = *width;
    const unsigned codedHeight = *height;
    const Geometry g = geometryFor(p, codedWidth, codedHeight);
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
        p->shownPlanes[0] = p->planes;
        p->shownPlanes[1] = p->planes + std::size_t(pitches[0]) * lines[0];
        p->shownPlanes[2] = p->shownPlanes[1] + std::size_t(pitches[1]) * lines[1];
        for (int i = 0; i < 3; ++i)
            p->shownPitches[i] = int(pitches[i]);
        p->memoryOutput = true;
        p->codedWidth = codedWidth;
        p->codedHeight = codedHeight;
        sizeChanged = setGeometry(p, g);
    }
    if (sizeChanged)
        reportSize(p);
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

// The part of the I420 picture that `source` (picture fractions) names, in whole pixels:
// an even left edge and top so that the half-size chroma planes start at a whole sample.
QRect cropRect(const QRectF &source, int width, int height)
{
    if (!(source.width() > 0.0 && source.height() > 0.0))
        return QRect(0, 0, width, height);
    int left = int(std::lround(std::clamp(source.left(), 0.0, 1.0) * width)) & ~1;
    int top = int(std::lround(std::clamp(source.top(), 0.0, 1.0) * height)) & ~1;
    int right = int(std::lround(std::clamp(source.right(), 0.0, 1.0) * width));
    int bottom = int(std::lround(std::clamp(source.bottom(), 0.0, 1.0) * height));
    right = std::clamp(right, std::min(left + 2, width), width);
    bottom = std::clamp(bottom, std::min(top + 2, height), height);
    left = std::min(left, std::max(0, right - 2) & ~1);
    top = std::min(top, std::max(0, bottom - 2) & ~1);
    return QRect(left, top, right - left, bottom - top);
}

// The size subtitle text is drawn at (percent of libVLC's own) for a picture shown
// `shownHeight` pixels high on the tile (the whole picture's height, a zoomed one's too):
// libVLC's text is 6.25 % of the picture's height, which on a small tile is a few pixels. The
// text keeps at least kMinimumSubtitleTextPx, and never less than libVLC's own size, nor more
// than kMaximumSubtitleTextScale (lines that fill the picture help no one). libVLC wraps the
// longer lines within the picture's width.
int subtitleTextScale(double shownHeight)
{
    constexpr double kLibVlcTextShare = 0.0625;
    if (!(shownHeight > 0.0))
        return 100;
    const double wanted
        = std::ceil(100.0 * VlcEngine::kMinimumSubtitleTextPx / (kLibVlcTextShare * shownHeight));
    return int(std::clamp(wanted, 100.0, double(VlcEngine::kMaximumSubtitleTextScale)));
}

// Under frameMutex: convert and scale the picture in `planes` into the target's buffer, at
// the size and part the target asks for (bilinear). A zoomed tile gets only the part it
// shows, scaled up from the full picture: sharp, and no dearer than the whole picture.
void convertIntoTarget(Player *p)
{
    if (!p->target || !p->shownPlanes[0] || p->width <= 0 || p->height <= 0)
        return;
    const FrameTarget::Buffer buffer = p->target->beginFrame(p->displaySize);
    if (!buffer.bits || buffer.size.isEmpty())
        return;
    const QRect crop = cropRect(buffer.source, p->width, p->height);
    p->subtitleTextScale.store(
        subtitleTextScale(double(buffer.size.height()) * p->height / crop.height()),
        std::memory_order_relaxed);
    p->sws = sws_getCachedContext(p->sws, crop.width(), crop.height(), AV_PIX_FMT_YUV420P,
                                  buffer.size.width(), buffer.size.height(), AV_PIX_FMT_RGB32,
                                  kScaleFilter, nullptr, nullptr, nullptr);
    if (!p->sws)
        return;
    if (p->swsColourSet != p->sws || p->swsColourFrom != crop.size()
        || p->swsColourTo != buffer.size || p->swsColourFullRange != p->fullRange) {
        // Untagged video: HD pictures use BT.709, smaller ones BT.601 (what encoders assume).
        const int space = p->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        sws_setColorspaceDetails(p->sws, sws_getCoefficients(space), p->fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        p->swsColourSet = p->sws;
        p->swsColourFrom = crop.size();
        p->swsColourTo = buffer.size;
        p->swsColourFullRange = p->fullRange;
    }
    const int *pitch = p->shownPitches;
    const uint8_t *src[4] = {
        p->shownPlanes[0] + std::ptrdiff_t(crop.top()) * pitch[0] + crop.left(),
        p->shownPlanes[1] + std::ptrdiff_t(crop.top() / 2) * pitch[1] + crop.left() / 2,
        p->shownPlanes[2] + std::ptrdiff_t(crop.top() / 2) * pitch[2] + crop.left() / 2,
        nullptr,
    };
    const int srcStride[4] = { pitch[0], pitch[1], pitch[2], 0 };
    uint8_t *dst[4] = { buffer.bits, nullptr, nullptr, nullptr };
    const int dstStride[4] = { buffer.stride, 0, 0, 0 };
    sws_scale(p->sws, src, srcStride, 0, crop.height(), dst, dstStride);
    p->target->endFrame();
}

// A sample of the luma plane (about 2,000 pixels on a grid over the whole picture): two
// displays of one picture give the same value, two pictures almost never do.
std::uint64_t pictureSignature(const Player *p)
{
    if (!p->shownPlanes[0] || p->width <= 0 || p->height <= 0)
        return 0;
    const int rowStep = std::max(1, p->height / 32);
    const int columnStep = std::max(1, p->width / 64);
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (int y = 0; y < p->height; y += rowStep) {
        const uchar *row = p->shownPlanes[0] + std::ptrdiff_t(y) * p->shownPitches[0];
        for (int x = 0; x < p->width; x += columnStep)
            hash = (hash ^ row[x]) * 1099511628211ull;
    }
    return hash;
}

// Video output thread, under frameMutex, when the picture in `shownPlanes` is due.
void showPicture(Player *p)
{
    static const int slice = latencySliceMicroseconds();
    thread_local bool sliceSet = false;
    if (slice > 0 && !sliceSet) { // this output hands each picture on at its time
        setThreadTimeSlice(slice);
        sliceSet = true;
    }
    // A paused output shows its picture again every 80 ms or so (sooner on a loaded machine);
    // a new picture changes the pixels, and one that does not (a still scene) comes sooner
    // than that while the player plays.
    const std::int64_t now = libvlc_clock();
    const std::uint64_t signature = pictureSignature(p);
    if (!p->pictureShown || signature != p->shownSignature
        || (p->playing.load(std::memory_order_relaxed) && now - p->lastDisplayAt < 60000)) {
        {
            std::lock_guard shownLock(p->shownMutex);
            p->newPictureShownAt.store(now, std::memory_order_relaxed);
        }
        p->newPictureShown.notify_all();
    }
    p->shownSignature = signature;
    p->lastDisplayAt = now;
    p->pictureShown = true;
    convertIntoTarget(p);
    pictureShown(p->madePlayer.load(std::memory_order_relaxed));
}

// Video output thread, when the picture libVLC's memory output copied into `planes` is due.
void displayCallback(void *opaque, void *)
{
    auto *p = static_cast<Player *>(opaque);
    std::lock_guard lock(p->frameMutex);
    showPicture(p);
}

// The engine's display (in the engine's module) shows the engine's players without the memory
// output's copy: it calls these on the player's video output thread.
int displayOpen(void *opaque, unsigned width, unsigned height, unsigned sarNum, unsigned sarDen,
                int fullRange)
{
    auto *p = static_cast<Player *>(opaque);
    if (width == 0 || height == 0 || width > 32768 || height > 32768)
        return 0;
    Geometry g;
    g.width = int(width);
    g.height = int(height);
    g.sarNum = sarNum ? sarNum : 1;
    g.sarDen = sarDen ? sarDen : 1;
    g.fullRange = fullRange != 0;
    bool sizeChanged = false;
    {
        std::lock_guard lock(p->frameMutex);
        std::fill(std::begin(p->shownPlanes), std::end(p->shownPlanes), nullptr);
        p->memoryOutput = false;
        sizeChanged = setGeometry(p, g);
    }
    if (sizeChanged)
        reportSize(p);
    return 1;
}

void displayShow(void *opaque, const uint8_t *const planes[3], const int pitches[3])
{
    auto *p = static_cast<Player *>(opaque);
    std::lock_guard lock(p->frameMutex);
    for (int i = 0; i < 3; ++i) {
        p->shownPlanes[i] = planes[i];
        p->shownPitches[i] = pitches[i];
    }
    showPicture(p);
}

int displaySubtitleTextScale(void *opaque)
{
    return static_cast<Player *>(opaque)->subtitleTextScale.load(std::memory_order_relaxed);
}

void displayClose(void *opaque)
{
    auto *p = static_cast<Player *>(opaque);
    std::lock_guard lock(p->frameMutex);
    std::fill(std::begin(p->shownPlanes), std::end(p->shownPlanes), nullptr);
    p->pictureShown = false;
}

// libVLC's event thread: only hands the reading of the track on.
void videoTrackEvent(const libvlc_event_t *event, void *opaque)
{
    auto *p = static_cast<Player *>(opaque);
    if (event->type == libvlc_MediaPlayerESAdded
        && event->u.media_player_es_changed.i_type != libvlc_track_video)
        return;
    if (p->videoTrackChanged)
        p->videoTrackChanged();
}

const PelorinDisplayHooks kDisplayHooks = {
    reinterpret_cast<const void *>(&displayCallback),
    displayOpen,
    displayShow,
    displayClose,
    displaySubtitleTextScale,
};

} // namespace

void attachFramePath(libvlc_media_player_t *mp, VlcEngine::Player *p)
{
    // Before the first player's output opens (once is enough: the hooks hold for every player).
    static const bool displayOffered = offerDisplayHooks(&kDisplayHooks);
    (void)displayOffered;
    libvlc_video_set_callbacks(mp, lockCallback, unlockCallback, displayCallback, p);
    libvlc_video_set_format_callbacks(mp, formatCallback, cleanupCallback);
    // The video track appears (or a new output starts) on libVLC's event thread: a command
    // worker reads it, never the output's own callbacks.
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(mp);
    for (const libvlc_event_type_t type : { libvlc_MediaPlayerESAdded, libvlc_MediaPlayerVout })
        libvlc_event_attach(events, type, videoTrackEvent, p);
}

void readVideoTrack(VlcEngine::Player *p)
{
    libvlc_media_t *media = libvlc_media_player_get_media(p->mp);
    if (!media)
        return;
    Player::VideoTrack found;
    libvlc_media_track_t **tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    for (unsigned i = 0; i < count; ++i) {
        const libvlc_media_track_t *t = tracks[i];
        if (t->i_type != libvlc_track_video || !t->video || !t->video->i_width
            || !t->video->i_height)
            continue;
        found.width = t->video->i_width;
        found.height = t->video->i_height;
        found.sarNum = t->video->i_sar_num;
        found.sarDen = t->video->i_sar_den;
        if (transposes(t->video->i_orientation)) {
            std::swap(found.width, found.height);
            std::swap(found.sarNum, found.sarDen);
        }
        break;
    }
    if (tracks)
        libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(media);
    if (!found.width)
        return;
    {
        std::lock_guard lock(p->mediaMutex);
        p->track = found;
    }
    // The memory output may have set its picture up before the track was known: the visible
    // area within its coded picture applies from the next picture on.
    bool sizeChanged = false;
    {
        std::lock_guard lock(p->frameMutex);
        if (!p->memoryOutput)
            return;
        Geometry g = geometryFor(p, p->codedWidth, p->codedHeight);
        g.fullRange = p->fullRange;
        if (g.width == p->width && g.height == p->height
            && QSize(int(std::lround(double(g.width) * g.sarNum / g.sarDen)), g.height)
                == p->displaySize)
            return;
        const bool shown = p->pictureShown;
        sizeChanged = setGeometry(p, g);
        p->pictureShown = shown; // the planes stay where they are
    }
    if (sizeChanged)
        reportSize(p);
}

void redrawShownPicture(VlcEngine::Player *p)
{
    std::lock_guard lock(p->frameMutex);
    if (p->pictureShown)
        convertIntoTarget(p);
}

} // namespace pelorin
