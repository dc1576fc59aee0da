// How long the grid takes to lay out many tiles: one drop of 300 files (a single coalesced
// rebuild), a window resize, and one more tile. Tiles here are plain widgets, so the
// figures are the grid's own cost, without any player being built. Prints figures only.
#include "models/deck_store.h"
#include "widgets/main_containers/drag_drop_container.h"
#include "widgets/main_containers/window_grid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QVBoxLayout>
#include <cstdio>

using namespace pelorin;

namespace {

class PlainTile : public QWidget, public DeckTile
{
public:
    explicit PlainTile(const VideoItem &item)
        : m_item(item)
    {
        // Qt fills the tile's whole rectangle, so the paint figures include some drawing for each
        // tile.
        setAutoFillBackground(true);
    }
    const VideoItem &videoItem() const override { return m_item; }
    bool seekPositionPercentage(double) override { return true; }

private:
    VideoItem m_item;
};

// Runs an event loop until the store's next rebuilt signal, then paints, and returns the
// milliseconds both took. Call it while a rebuild is still pending: it connects only here, so a
// signal sent earlier is missed and the loop goes on waiting.
double waitForRebuild(DeckStore &store, QWidget &window)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    // With the loop as receiver, the connection ends when this call returns.
    QObject::connect(&store, &DeckStore::rebuilt, &loop, &QEventLoop::quit);
    loop.exec();
    // Paints at once instead of queueing an update, so the painting falls inside the measured
    // time.
    window.repaint();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed; a value
    // already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int tiles = argc > 1 ? std::atoi(argv[1]) : 300;

    DeckStore store([](const VideoItem &item) { return std::make_unique<PlainTile>(item); });
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *area = new PelorinDragDropContainer(store, &window);
    layout->addWidget(area);
    window.resize(1280, 725);
    window.show();
    // Handles the first show and layout now, to keep them out of the drop's figures.
    QApplication::processEvents();

    QStringList paths;
    for (int i = 0; i < tiles; ++i)
        paths << QStringLiteral("/videos/clip %1.mp4").arg(i);
    QElapsedTimer timer;
    timer.start();
    area->addDroppedPaths(paths);
    const double addMs = timer.nsecsElapsed() / 1e6;
    // Times from after the adds, so the two figures don't overlap.
    const double layoutMs = waitForRebuild(store, window);
    std::printf("drop of %d files: adds %.2f ms, layout and paint %.2f ms (%d columns)\n", tiles,
                addMs, layoutMs, WindowGrid::layoutColumnCount(tiles));

    timer.restart();
    window.resize(1920, 1045);
    // Delivers the events the resize posted before the repaint.
    QApplication::processEvents();
    window.repaint();
    std::printf("resize with %d tiles: %.2f ms\n", tiles, timer.nsecsElapsed() / 1e6);

    timer.restart();
    area->addDroppedPaths({ QStringLiteral("/videos/one more.mkv") });
    const double oneMs = waitForRebuild(store, window);
    std::printf("one more tile (%d): %.2f ms\n", tiles + 1, oneMs);
    return 0;
}
