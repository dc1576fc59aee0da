// The engine's video display: see direct_display.h.
#include "vlc_plugin/direct_display.h"

#include "vlc_plugin/picture_counts.h"
#include "vlc_plugin/picture_display_hooks.h"

#include <vlc_picture_pool.h>
#include <vlc_vout_display.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<const PelorinDisplayHooks *> g_hooks { nullptr };

struct DisplaySys
{
    const PelorinDisplayHooks *hooks = nullptr;
    void *opaque = nullptr;
    picture_pool_t *pool = nullptr;
    picture_t *shown = nullptr; // the picture whose planes the engine holds
    vlc_object_t *output = nullptr; // the video output thread this display shows for
    int subtitleTextScale = 0; // last set on the output; 0: not set by this display
    mtime_t farAhead = 0; // a picture dated further ahead than this is dated by a stale clock
};

bool wanted()
{
    static const bool on = [] {
        const char *value = std::getenv("PELORIN_DIRECT_DISPLAY");
        return !value || std::strcmp(value, "0") != 0;
    }();
    return on;
}

picture_pool_t *pool(vout_display_t *vd, unsigned count)
{
    auto *sys = reinterpret_cast<DisplaySys *>(vd->sys);
    // Enough for libVLC to let the decoder decode into these pictures (it asks for its own
    // pictures, the decoder's and those it keeps); a picture's memory is touched only once used.
    if (!sys->pool)
        sys->pool = picture_pool_NewFromFormat(&vd->fmt, count);
    return sys->pool;
}

// libVLC's output thread, before it waits for the picture's date. The output shows the first
// picture it gets (a new output's) at once and then waits for that picture's date, taking no
// command meanwhile. A picture the decoder handed on while the input buffered after a seek is
// dated only once buffering ends, by the clock of whatever seek came last: a picture of the
// place before a seek that came meanwhile (a slider dragged) was dated up to 9 s ahead. The
// output slept that long, the decoder's flush for the new seek waited for the output, and the
// input waited for the decoder: the tile stood still, then played on late. No picture of the
// stream is due further ahead than the input reads (its lead), so one that is has its date
// brought to now: it is shown, and the flush that follows takes it away.
void prepare(vout_display_t *vd, picture_t *picture, subpicture_t *)
{
    auto *sys = reinterpret_cast<DisplaySys *>(vd->sys);
    const mtime_t now = mdate();
    if (picture->date > now + sys->farAhead) {
        msg_Dbg(vd, "picture dated %lld ms ahead: shown now",
                (long long)((picture->date - now) / 1000));
        picture->date = now;
    }
}

// libVLC draws subtitle text into the picture at the video's own size (freetype sizes it by
// the picture's height, scaled by the "sub-text-scale" it inherits from the output), and the
// engine then scales the picture to the tile: the engine tells the scale that keeps the text
// readable on the tile, and the output's text renderer reads it for each line it draws.
void followTileSize(vout_display_t *vd)
{
    auto *sys = reinterpret_cast<DisplaySys *>(vd->sys);
    const int scale = sys->hooks->subtitleTextScale(sys->opaque);
    if (scale <= 0 || scale == sys->subtitleTextScale || !sys->output)
        return;
    if (sys->subtitleTextScale == 0)
        var_Create(sys->output, "sub-text-scale", VLC_VAR_INTEGER | VLC_VAR_DOINHERIT);
    var_SetInteger(sys->output, "sub-text-scale", scale);
    sys->subtitleTextScale = scale;
}

void display(vout_display_t *vd, picture_t *picture, subpicture_t *subpicture)
{
    auto *sys = reinterpret_cast<DisplaySys *>(vd->sys);
    const video_format_t &shownFormat = vd->fmt; // the source's, turned upright
    const unsigned x = shownFormat.i_x_offset;
    const unsigned y = shownFormat.i_y_offset;
    const uint8_t *planes[3];
    int pitches[3];
    for (int i = 0; i < 3; ++i) {
        const plane_t &plane = picture->p[i];
        const unsigned shift = i == 0 ? 0 : 1; // 4:2:0: chroma at half the size each way
        planes[i] = plane.p_pixels + std::size_t(y >> shift) * std::size_t(plane.i_pitch)
            + std::size_t(x >> shift);
        pitches[i] = plane.i_pitch;
    }
    sys->hooks->show(sys->opaque, planes, pitches);
    if (vd->source.orientation == ORIENT_NORMAL) // else libVLC turned it into this picture
        pelorin::PictureCounts::instance().add(pelorin::PictureCounts::ShownWithoutCopy);
    if (sys->shown)
        picture_Release(sys->shown);
    sys->shown = picture; // the engine may convert it again (a paused tile resized or zoomed)
    if (subpicture)
        subpicture_Delete(subpicture);
    followTileSize(vd);
}

int control(vout_display_t *, int query, va_list)
{
    switch (query) {
    case VOUT_DISPLAY_CHANGE_DISPLAY_SIZE:
    case VOUT_DISPLAY_CHANGE_DISPLAY_FILLED:
    case VOUT_DISPLAY_CHANGE_ZOOM:
    case VOUT_DISPLAY_CHANGE_SOURCE_ASPECT:
    case VOUT_DISPLAY_CHANGE_SOURCE_CROP:
        return VLC_SUCCESS; // the engine places and scales the picture in the tile itself
    default:
        return VLC_EGENERIC;
    }
}

} // namespace

namespace pelorin {

int openDirectDisplay(vlc_object_t *object)
{
    auto *vd = reinterpret_cast<vout_display_t *>(object);
    const PelorinDisplayHooks *hooks = g_hooks.load(std::memory_order_acquire);
    if (!wanted() || !hooks)
        return VLC_EGENERIC;
    // The engine's players, and only theirs: their video callbacks name the engine's display
    // callback (libvlc_video_set_callbacks keeps it in the player's "vmem-display").
    if (var_InheritAddress(vd, "vmem-display") != hooks->playerDisplayCallback)
        return VLC_EGENERIC;
    void *opaque = var_InheritAddress(vd, "vmem-data");
    const video_format_t &source = vd->source;
    const bool planar420 = source.i_chroma == VLC_CODEC_I420 || source.i_chroma == VLC_CODEC_J420;
    if (!opaque || !planar420 || source.i_visible_width == 0 || source.i_visible_height == 0)
        return VLC_EGENERIC; // libVLC's memory output converts it
    // A picture stored turned (a phone's portrait video) is shown upright: libVLC turns it
    // before this display gets it (a copy, as with its memory output), keeping its range.
    video_format_t upright;
    video_format_ApplyRotation(&upright, &source);
    const unsigned sarNum = upright.i_sar_num ? upright.i_sar_num : 1;
    const unsigned sarDen = upright.i_sar_den ? upright.i_sar_den : 1;
    const bool fullRange = source.i_chroma == VLC_CODEC_J420 || source.b_color_range_full;
    if (!hooks->open(opaque, upright.i_visible_width, upright.i_visible_height, sarNum, sarDen,
                     fullRange ? 1 : 0))
        return VLC_EGENERIC;

    auto *sys = new DisplaySys;
    sys->hooks = hooks;
    sys->opaque = opaque;
    sys->output = vd->obj.parent; // libVLC makes a display as a child of its output thread
    vd->sys = reinterpret_cast<vout_display_sys_t *>(sys);
    // Upright pictures are shown as they are: libVLC puts no converter in front.
    vd->fmt = upright;
    // The input's lead (the engine sets --file-caching) and a second more for jitter and the
    // pictures decoded ahead.
    sys->farAhead = (std::max<int64_t>(var_InheritInteger(vd, "file-caching"), 0) + 1000) * 1000;
    vd->pool = pool;
    vd->prepare = prepare;
    vd->display = display;
    vd->control = control;
    followTileSize(vd); // a new output for a tile shown before starts at the tile's scale
    msg_Dbg(vd, "showing %ux%u pictures%s", upright.i_visible_width, upright.i_visible_height,
            source.orientation == ORIENT_NORMAL ? " without a copy" : " turned upright");
    return VLC_SUCCESS;
}

void closeDirectDisplay(vlc_object_t *object)
{
    auto *vd = reinterpret_cast<vout_display_t *>(object);
    auto *sys = reinterpret_cast<DisplaySys *>(vd->sys);
    sys->hooks->close(sys->opaque); // the engine lets go of the planes first
    if (sys->subtitleTextScale != 0)
        var_Destroy(sys->output, "sub-text-scale");
    if (sys->shown)
        picture_Release(sys->shown);
    if (sys->pool)
        picture_pool_Release(sys->pool);
    delete sys;
}

} // namespace pelorin

// The engine hands over what the display calls (once; later calls replace it).
extern "C" __attribute__((visibility("default"))) void pelorin_display_set_hooks(
    const PelorinDisplayHooks *hooks)
{
    g_hooks.store(hooks, std::memory_order_release);
}
