// Watches the player's tiles over the measured window, on the UI thread: frames painted,
// the longest time each tile went without a new picture (its painted counter is read every
// 20 ms), and how far each tile's media clock (its player's position reports) advanced
// against the wall clock.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <vector>

namespace pelorin {
class MediaPlayer;
class VideoSurface;
} // namespace pelorin

namespace pelorin::bench {

struct TileFigures
{
    double fps = 0; // new pictures painted per second
    quint64 painted = 0;
    quint64 delivered = 0; // pictures the engine handed to the surface
    qint64 longestStallMs = 0; // longest time without a new painted picture
    double clockRate = 0; // media-clock advance / wall time; 1 is real time
};

class TileWatch : public QObject
{
public:
    TileWatch(std::vector<VideoSurface *> surfaces, std::vector<MediaPlayer *> players,
              QObject *parent = nullptr);

    void begin(); // the measured window starts
    void end(); // ... and ends; the figures cover begin() to end()
    double windowSeconds() const { return double(m_endMs - m_beginMs) / 1000.0; }
    std::vector<TileFigures> figures() const;

private:
    struct PositionReport
    {
        std::int64_t positionMs = -1;
        qint64 atMs = -1; // when it arrived, on m_clock
    };
    struct Tile
    {
        VideoSurface *surface = nullptr;
        quint64 paintedAtBegin = 0, paintedAtEnd = 0;
        quint64 deliveredAtBegin = 0, deliveredAtEnd = 0;
        quint64 lastPainted = 0;
        qint64 lastNewPictureMs = 0;
        qint64 longestStallMs = 0;
        PositionReport latest, atBegin, atEnd;
    };

    void sample(); // the 20 ms tick: who painted a new picture since the last one
    void positionReported(std::size_t tile, std::int64_t positionMs);

    std::vector<Tile> m_tiles;
    QTimer m_sampler;
    QElapsedTimer m_clock;
    qint64 m_beginMs = 0;
    qint64 m_endMs = 0;
    bool m_measuring = false;
};

} // namespace pelorin::bench
