// The player's tiles for the benchmarks.
#include "common/tile_grid.h"

#include "app/pelorin_application.h"
#include "media/media_view.h"
#include "media/video_surface.h"
#include "models/deck_store.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <algorithm>
#include <cmath>

namespace pelorin::bench {

// Fills a running player with copies of a clip and collects pointers to each tile's surface and
// player. The constructor adds the items to the deck, runs the event loop while the player lays
// them out, and places the tiles itself if one is still hidden. The pointers are borrowed: the
// deck owns the tiles, and release() empties the lists.
TileGrid::TileGrid(PelorinApplication &pelorin, const QString &clip, int n)
{
    VideoDeck &deck = pelorin.store()->read();
    for (int i = 0; i < n; ++i)
        deck.add(VideoItem { clip, 0 });
    // Let the store rebuild the grid, which places and so builds the tiles.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    for (DeckTile *t : deck.VideoWidgets())
        m_tiles.push_back(static_cast<VideoPlayerWindow *>(t));
    if (std::any_of(m_tiles.begin(), m_tiles.end(), [](auto *t) { return !t->isVisible(); }))
        placeNearSquare(pelorin);
    for (VideoPlayerWindow *t : m_tiles) {
        // Surface and player are pushed together, so one index means the same tile in both lists.
        // TileWatch pairs them that way.
        t->ensureBuilt();
        MediaView *view = t->playerContainer()->targetVideo();
        m_surfaces.push_back(view->surface());
        m_players.push_back(view->player());
    }
}

void TileGrid::placeNearSquare(PelorinApplication &pelorin)
{
    m_placedByBench = true;
    QWidget *window = pelorin.window();
    auto *area = new QWidget(window);
    area->setGeometry(0, 35, window->width(), window->height() - 35);
    auto *grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    const int n = int(m_tiles.size());
    // Five tiles give ceil(2.24) = 3 columns, so rows of 3 and 2.
    const int columns = int(std::ceil(std::sqrt(double(n))));
    for (int i = 0; i < n; ++i)
        grid->addWidget(m_tiles[i], i / columns, i % columns);
    area->show();
}

std::vector<QRect> TileGrid::screenRects() const
{
    std::vector<QRect> rects;
    for (VideoSurface *s : m_surfaces) {
        const qreal dpr = s->devicePixelRatioF();
        // Qt reports logical pixels; a 640x360 surface at a ratio of 1.5 covers 960x540 device
        // pixels.
        const QPoint topLeft = s->mapToGlobal(QPoint(0, 0)) * dpr;
        rects.emplace_back(topLeft, (QSizeF(s->size()) * dpr).toSize());
    }
    return rects;
}

void TileGrid::release()
{
    m_surfaces.clear();
    m_players.clear();
    // addWidget() made the tiles children of the bench's area, and Qt deletes children along with
    // their parent.
    if (m_placedByBench) { // the deck owns the tiles: out of the bench's layout first
        for (VideoPlayerWindow *t : m_tiles)
            t->setParent(nullptr);
    }
    m_tiles.clear();
}

} // namespace pelorin::bench
