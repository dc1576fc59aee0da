// Watches the player's tiles over the measured window.
#include "common/tile_watch.h"

#include "media/media_player.h"
#include "media/video_surface.h"

#include <QEvent>
#include <algorithm>

#ifdef PELORIN_PICTURE_CODE
#include "support/picture_code.h"
#endif

namespace pelorin::bench {

// Measures, for each tile, how many pictures were shown between begin() and end() and how long the
// picture stood still. A timer polls the surfaces' painted counts, an event filter looks at
// pictures as Paint events arrive, and position reports are kept with their arrival time, all on
// one clock. begin() and end() record the counters and figures() works on the differences, so it
// belongs after end(). Once a picture code has been read, counts of whole coded pictures replace
// the painted ones.
constexpr qint64 kStaleReportMs = 1000;

TileWatch::TileWatch(std::vector<VideoSurface *> surfaces, std::vector<MediaPlayer *> players,
                     QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    m_tiles.resize(surfaces.size());
    // Surface i and player i must belong to the same tile, and players must be at least as long as
    // surfaces.
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        m_tiles[i].surface = surfaces[i];
        surfaces[i]->installEventFilter(this);
        connect(players[i], &MediaPlayer::positionChanged, this,
                [this, i](std::int64_t positionMs) { positionReported(i, positionMs); });
    }
    m_sampler.setTimerType(Qt::PreciseTimer);
    // Stalls are found by polling, so their length is only accurate to about this interval.
    m_sampler.setInterval(20);
    connect(&m_sampler, &QTimer::timeout, this, &TileWatch::sample);
}

void TileWatch::begin()
{
    m_beginMs = m_clock.elapsed();
    for (Tile &t : m_tiles) {
        t.paintedAtBegin = t.lastPainted = t.surface->framesPainted();
        t.deliveredAtBegin = t.surface->framesDelivered();
        t.replacedAtBegin = t.surface->framesReplacedUnpainted();
        t.burstAtBegin = t.surface->framesReplacedInBurst();
        // Stalls are timed from the start of the window, so a freeze that began earlier counts
        // only for its part inside.
        t.lastNewPictureMs = m_beginMs;
        t.longestStallMs = 0;
        t.atBegin = t.latest;
        t.wholeNew = t.checked = t.broken = 0;
        t.lastWholeNewMs = m_beginMs;
        t.longestWholeStallMs = 0;
    }
    m_measuring = true;
    m_sampler.start();
}

void TileWatch::end()
{
    // Picks up a picture painted since the last tick; without it the closing stall below would be
    // measured from an older picture.
    sample();
    m_sampler.stop();
    m_measuring = false;
    m_endMs = m_clock.elapsed();
    for (Tile &t : m_tiles) {
        t.paintedAtEnd = t.surface->framesPainted();
        t.deliveredAtEnd = t.surface->framesDelivered();
        t.replacedAtEnd = t.surface->framesReplacedUnpainted();
        t.burstAtEnd = t.surface->framesReplacedInBurst();
        // A stall still running at the end counts too: last new picture at 9200, end at 10000,
        // gives 800 ms.
        t.longestStallMs = std::max(t.longestStallMs, m_endMs - t.lastNewPictureMs);
        t.longestWholeStallMs = std::max(t.longestWholeStallMs, m_endMs - t.lastWholeNewMs);
        t.atEnd = t.latest;
    }
}

void TileWatch::sample()
{
    const qint64 now = m_clock.elapsed();
    for (Tile &t : m_tiles) {
        const quint64 painted = t.surface->framesPainted();
        if (painted == t.lastPainted)
            continue;
        t.longestStallMs = std::max(t.longestStallMs, now - t.lastNewPictureMs);
        t.lastNewPictureMs = now;
        t.lastPainted = painted;
    }
}

bool TileWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint)
        return false;
    for (Tile &t : m_tiles) {
        if (t.surface == watched) {
            // The filter runs before the surface handles the event, so the count here reflects
            // earlier paints. A negative time means no picture has been noted yet.
            if (t.firstPictureMs < 0 && t.surface->framesPainted() > 0)
                t.firstPictureMs = m_clock.elapsed();
            check(t);
            break;
        }
    }
    // Returning true would swallow the paint and leave the surface undrawn.
    return false;
}

void TileWatch::check(Tile &t)
{
#ifdef PELORIN_PICTURE_CODE
    // At a paint, the picture shown until now is complete: read it once.
    const quint64 painted = t.surface->framesPainted();
    // A repaint without a new picture is not read a second time.
    if (painted == t.seenPainted)
        return;
    t.seenPainted = painted;
    const QImage picture = t.surface->shownFrame();
    if (picture.width() < 64 || picture.height() < 64)
        return; // too small to read
    const testing::PictureReading reading = testing::readPictureCode(picture);
    // Set before the measuring test and never cleared here, so a code read during warm-up is
    // enough for figures() to use the coded counts, even if every picture in the window is broken.
    m_coded = m_coded || reading.whole;
    if (!m_measuring)
        return;
    ++t.checked;
    if (!reading.whole) {
        ++t.broken;
        return;
    }
    // The same number again is a repeated picture, not a new one: 41, 42, 42, 43 adds two after
    // the 41.
    if (reading.number != t.lastNumber) {
        const qint64 now = m_clock.elapsed();
        ++t.wholeNew;
        t.longestWholeStallMs = std::max(t.longestWholeStallMs, now - t.lastWholeNewMs);
        t.lastWholeNewMs = now;
        t.lastNumber = reading.number;
    }
#else
    (void)t;
#endif
}

void TileWatch::positionReported(std::size_t tile, std::int64_t positionMs)
{
    m_tiles[tile].latest = { positionMs, m_clock.elapsed() };
}

std::vector<TileFigures> TileWatch::figures() const
{
    const double seconds = windowSeconds();
    std::vector<TileFigures> out;
    for (const Tile &t : m_tiles) {
        TileFigures f;
        f.painted = t.paintedAtEnd - t.paintedAtBegin;
        f.replaced = t.replacedAtEnd - t.replacedAtBegin;
        f.replacedInBurst = t.burstAtEnd - t.burstAtBegin;
        f.delivered = t.deliveredAtEnd - t.deliveredAtBegin;
        f.firstPictureMs = t.firstPictureMs;
        f.fps = seconds > 0 ? double(f.painted) / seconds : 0;
        f.longestStallMs = t.longestStallMs;
        if (m_coded) { // painted: whole pictures with a new frame number
            f.painted = t.wholeNew;
            f.fps = seconds > 0 ? double(f.painted) / seconds : 0;
            f.longestStallMs = t.longestWholeStallMs;
            f.checked = t.checked;
            f.broken = t.broken;
        }
        // The clock's advance between the last reports before the window's two ends, over
        // the wall time between their arrivals. A running clock is reported several times
        // a second, so a report older than a second means the clock stood still since.
        const qint64 from = std::max(t.atBegin.atMs, m_beginMs - kStaleReportMs);
        // Say the window is 5000 to 15000 and the last report before it came at 4900 with position
        // 2000. If the clock then stops at 10000 with position 7100, this end becomes 14000 and
        // the rate is 5100 / 9100, about 0.56. With reports up to 14900 and position 12000 it is
        // 1.
        const qint64 to = std::max(t.atEnd.atMs, m_endMs - kStaleReportMs);
        // Without a report before the window there is no starting position, and clockRate keeps
        // its default.
        if (t.atBegin.atMs >= 0 && to > from)
            f.clockRate = double(t.atEnd.positionMs - t.atBegin.positionMs) / double(to - from);
        out.push_back(f);
    }
    return out;
}

} // namespace pelorin::bench
