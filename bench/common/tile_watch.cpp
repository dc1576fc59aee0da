// Watches the player's tiles over the measured window.
#include "common/tile_watch.h"

#include "media/media_player.h"
#include "media/video_surface.h"

#include <algorithm>

namespace pelorin::bench {

constexpr qint64 kStaleReportMs = 1000;

TileWatch::TileWatch(std::vector<VideoSurface *> surfaces, std::vector<MediaPlayer *> players,
                     QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    m_tiles.resize(surfaces.size());
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        m_tiles[i].surface = surfaces[i];
        connect(players[i], &MediaPlayer::positionChanged, this,
                [this, i](std::int64_t positionMs) { positionReported(i, positionMs); });
    }
    m_sampler.setTimerType(Qt::PreciseTimer);
    m_sampler.setInterval(20);
    connect(&m_sampler, &QTimer::timeout, this, &TileWatch::sample);
}

void TileWatch::begin()
{
    m_beginMs = m_clock.elapsed();
    for (Tile &t : m_tiles) {
        t.paintedAtBegin = t.lastPainted = t.surface->framesPainted();
        t.deliveredAtBegin = t.surface->framesDelivered();
        t.lastNewPictureMs = m_beginMs;
        t.longestStallMs = 0;
        t.atBegin = t.latest;
    }
    m_measuring = true;
    m_sampler.start();
}

void TileWatch::end()
{
    sample();
    m_sampler.stop();
    m_measuring = false;
    m_endMs = m_clock.elapsed();
    for (Tile &t : m_tiles) {
        t.paintedAtEnd = t.surface->framesPainted();
        t.deliveredAtEnd = t.surface->framesDelivered();
        t.longestStallMs = std::max(t.longestStallMs, m_endMs - t.lastNewPictureMs);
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
        f.delivered = t.deliveredAtEnd - t.deliveredAtBegin;
        f.fps = seconds > 0 ? double(f.painted) / seconds : 0;
        f.longestStallMs = t.longestStallMs;
        // The clock's advance between the last reports before the window's two ends, over
        // the wall time between their arrivals. A running clock is reported several times
        // a second, so a report older than a second means the clock stood still since.
        const qint64 from = std::max(t.atBegin.atMs, m_beginMs - kStaleReportMs);
        const qint64 to = std::max(t.atEnd.atMs, m_endMs - kStaleReportMs);
        if (t.atBegin.atMs >= 0 && to > from)
            f.clockRate = double(t.atEnd.positionMs - t.atBegin.positionMs) / double(to - from);
        out.push_back(f);
    }
    return out;
}

} // namespace pelorin::bench
