// N copies of a clip opened in the player's real window through its deck, as dropped
// videos are, and the parts of each tile the benchmarks watch: its surface and its player.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

namespace pelorin {
class MediaPlayer;
class PelorinApplication;
class VideoPlayerWindow;
class VideoSurface;
} // namespace pelorin

namespace pelorin::bench {

class TileGrid
{
public:
    // Adds `n` copies of `clip` to the deck of a started `pelorin` and waits until the grid
    // has built every tile.
    TileGrid(PelorinApplication &pelorin, const QString &clip, int n);

    const std::vector<VideoSurface *> &surfaces() const { return m_surfaces; }
    const std::vector<MediaPlayer *> &players() const { return m_players; }
    // Each surface's rectangle on the screen, in device pixels.
    std::vector<QRect> screenRects() const;
    // True when the grid did not place the tiles and the bench laid them out itself.
    bool placedByBench() const { return m_placedByBench; }
    // Call before the application closes: gives the tiles back to the deck alone.
    void release();

private:
    void placeNearSquare(PelorinApplication &pelorin);

    std::vector<VideoPlayerWindow *> m_tiles;
    std::vector<VideoSurface *> m_surfaces;
    std::vector<MediaPlayer *> m_players;
    bool m_placedByBench = false;
};

} // namespace pelorin::bench
