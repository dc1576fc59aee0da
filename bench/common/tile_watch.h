// Watches the player's tiles over the measured window, on the UI thread: frames painted,
// the longest time each tile went without a new picture (its painted counter is read every
// 20 ms), and how far each tile's media clock (its player's position reports) advanced
// against the wall clock, and when each tile painted its first picture (from the watch's
// start, made as soon as the grid holds the tiles). Where the clip carries its frame number (the
// bench's own clip), every painted picture is read: only whole pictures with a new number count as
// painted, and broken ones (a barcode that does not read, a band at the wrong phase) are counted
// apart.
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
    quint64 replaced = 0; // replaced in the surface before a paint took them in
    quint64 replacedInBurst = 0; // ... because the next came right after (a late output)
    qint64 longestStallMs = 0; // longest time without a new painted picture
    double clockRate = 0; // media-clock advance / wall time; 1 is real time
    quint64 checked = 0; // painted pictures read (0: the clip carries no frame number)
    quint64 broken = 0; // of those, not whole
    qint64 firstPictureMs = -1; // first picture painted, from the watch's start; -1: none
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
    // Whether the pictures carry their frame number (seen on at least one whole picture).
    bool picturesChecked() const { return m_coded; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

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
        quint64 replacedAtBegin = 0, replacedAtEnd = 0, burstAtBegin = 0, burstAtEnd = 0;
        quint64 lastPainted = 0;
        qint64 lastNewPictureMs = 0;
        qint64 longestStallMs = 0;
        PositionReport latest, atBegin, atEnd;
        quint64 seenPainted = 0;
        int lastNumber = -1;
        quint64 wholeNew = 0, checked = 0, broken = 0; // over the measured window
        qint64 lastWholeNewMs = 0;
        qint64 longestWholeStallMs = 0;
        qint64 firstPictureMs = -1;
    };
    void check(Tile &t); // a paint of t's surface: read the picture shown until now

    void sample(); // the 20 ms tick: who painted a new picture since the last one
    void positionReported(std::size_t tile, std::int64_t positionMs);

    std::vector<Tile> m_tiles;
    QTimer m_sampler;
    QElapsedTimer m_clock;
    qint64 m_beginMs = 0;
    qint64 m_endMs = 0;
    bool m_measuring = false;
    bool m_coded = false;
};

} // namespace pelorin::bench
