// What the decoder module tells the process that loaded it: the symbols it exports besides
// libVLC's entry point. The engine, tests and benches find them with dlopen(RTLD_NOLOAD) on
// the module's file and dlsym; they may be called from any thread.
#include "vlc_plugin/decode_thread_share.h"
#include "vlc_plugin/picture_clock.h"
#include "vlc_plugin/picture_counts.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" __attribute__((visibility("default"))) void pelorin_decoder_thread_share(
    int *streams, int *threadsInUse, int *cores)
{
    const pelorin::DecodeThreadRegistry &registry = pelorin::DecodeThreadRegistry::instance();
    if (streams)
        *streams = registry.streams();
    if (threadsInUse)
        *threadsInUse = registry.threadsInUse();
    if (cores)
        *cores = registry.cores();
}

// The first `n` of PictureCounts' figures, in their order, summed over every stream since the
// module loaded; returns how many it wrote.
extern "C" __attribute__((visibility("default"))) int pelorin_decoder_picture_counts(
    unsigned long long *counts, int n)
{
    pelorin::PictureCounts &all = pelorin::PictureCounts::instance();
    int written = 0;
    for (; counts && written < n && written < pelorin::PictureCounts::FigureCount; ++written)
        counts[written] = all.figures[written].load(std::memory_order_relaxed);
    return written;
}

// The clock the pictures of the stream below `owner` (a libVLC media player) are shown by:
// the newest picture's time in the stream and the moment it is due (both microseconds,
// libVLC's clock), the speed, and the time from one picture to the next. Returns 0 while no picture
// of it is dated (never decoded here, or just flushed by a seek).
extern "C" __attribute__((visibility("default"))) int pelorin_decoder_picture_clock(
    const void *owner, std::int64_t *pts, std::int64_t *displayDate, double *speed,
    std::int64_t *frameDuration)
{
    pelorin::PictureClockReading reading;
    if (!pelorin::PictureClocks::instance().read(owner, &reading))
        return 0;
    if (pts)
        *pts = reading.pts;
    if (displayDate)
        *displayDate = reading.displayDate;
    if (speed)
        *speed = reading.speed;
    if (frameDuration)
        *frameDuration = reading.frameDuration;
    return 1;
}

// After the next seek of the player `owner` (a libVLC media player), its stream hands on no
// picture dated before `pts` (microseconds, the stream's time): see PictureFloors.
extern "C" __attribute__((visibility("default"))) void pelorin_decoder_show_from(const void *owner,
                                                                                 std::int64_t pts)
{
    pelorin::PictureFloors::instance().set(owner, pts);
}

// The video output of the libVLC media player `owner` showed a picture (picture_clock.h:
// the first picture after a start is shown before the next one is handed on).
extern "C" __attribute__((visibility("default"))) void pelorin_decoder_picture_shown(
    const void *owner)
{
    pelorin::PictureClocks::instance().shown(owner);
}

// Waits until the stream below the libVLC media player `owner` is not handing on pictures (at
// most `timeoutUs`): see PictureClocks::setDecoding. 1 when it is not.
extern "C" __attribute__((visibility("default"))) int pelorin_decoder_wait_not_decoding(
    const void *owner, std::int64_t timeoutUs)
{
    return pelorin::PictureClocks::instance().waitNotDecoding(owner, timeoutUs) ? 1 : 0;
}

// Up to `max` of the times (microseconds, the stream's time) of the pictures the stream below
// the libVLC media player `owner` decoded lately, by increasing time, each with the moment it
// was due on screen (libVLC's clock; 0 if it was not dated) and whether the picture before it
// may be missing: see PictureTimes. How many.
extern "C" __attribute__((visibility("default"))) int pelorin_decoder_picture_times(
    const void *owner, std::int64_t *pts, std::int64_t *displayDate, int *gapBefore, int max)
{
    std::vector<pelorin::PictureTime> times(std::size_t(std::max(0, max)));
    const int n = pelorin::PictureTimes::instance().read(owner, times.data(), max);
    for (int i = 0; i < n; ++i) {
        if (pts)
            pts[i] = times[std::size_t(i)].pts;
        if (displayDate)
            displayDate[i] = times[std::size_t(i)].displayDate;
        if (gapBefore)
            gapBefore[i] = times[std::size_t(i)].gapBefore ? 1 : 0;
    }
    return n;
}
