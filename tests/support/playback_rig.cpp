// The playing part of the window for engine tests, and the UI thread's gap probe.
#include "support/playback_rig.h"

#include "media/media_view.h"
#include "media/video_surface.h"
#include "models/deck_store.h"
#include "rules/report_router.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "support/picture_code.h"
#include "widgets/main_containers/drag_drop_container.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace pelorin::testing {

// Runs videos in a real window for engine tests and measures how long the UI thread stalls
// meanwhile. PlaybackRig feeds dropped paths to a deck store whose factory builds a tile on the
// shared engine, then finds each tile's view and waits for it to show pictures. The frame number
// functions read the barcode off those pictures to tell when they stop changing. The waits run the
// event loop, so the probe's timer keeps firing during them.
UiGapProbe::UiGapProbe(QObject *parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, this, &UiGapProbe::tick);
    restart();
}

void UiGapProbe::restart()
{
    m_clock.start();
    m_lastMs = 0;
    m_largestGapMs = 0;
    m_largestGapEndMs = 0;
    m_timer.start();
}

// A stall is counted when the first tick after it arrives: ticks at 10, 20 and 250 ms give a
// largest gap of 230 ending at 250. One still going on is not in the figures yet.
void UiGapProbe::tick()
{
    const qint64 now = m_clock.elapsed();
    if (now - m_lastMs > m_largestGapMs) {
        m_largestGapMs = now - m_lastMs;
        m_largestGapEndMs = now;
    }
    if (m_trace && now - m_lastMs > 100)
        qInfo("UI gap %lld ms ending at %lld ms", now - m_lastMs, now);
    m_lastMs = now;
}

qint64 uiGapLimitMs()
{
    bool ok = false;
    const qint64 limit = qEnvironmentVariableIntValue("PELORIN_UI_GAP_LIMIT_MS", &ok);
    // Unset, non-numeric, zero and negative values all fall back to 200.
    return ok && limit > 0 ? limit : 200;
}

PlaybackRig::PlaybackRig(QSize windowSize)
{
    MediaEngine *engine = EngineRig::engine();
    m_store = std::make_unique<DeckStore>([engine](const VideoItem &item) {
        return std::make_unique<VideoPlayerWindow>(item, engine);
    });
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_area = new PelorinDragDropContainer(*m_store, m_window.get());
    layout->addWidget(m_area);
    m_window->setFixedSize(windowSize);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("the rig window was not exposed");
}

PlaybackRig::~PlaybackRig()
{
    // The deck (and the tiles, which release their players) go after the window.
    m_window.reset();
    m_store.reset();
}

bool PlaybackRig::dropAndWait(const QStringList &paths, int timeoutMs)
{
    // wait() counts signals that arrive after it is called, so it relies on the rebuild coming
    // from the event loop and not from inside addDroppedPaths().
    QSignalSpy rounds(m_store.get(), &DeckStore::rebuilt);
    m_area->addDroppedPaths(paths);
    return rounds.wait(timeoutMs);
}

int PlaybackRig::tileCount() const
{
    return int(m_store->read().VideoWidgets().size());
}

VideoPlayerWindow *PlaybackRig::tile(int i) const
{
    // `i` must be below tileCount(); the cast gives null for a widget of another type.
    return dynamic_cast<VideoPlayerWindow *>(m_store->read().VideoWidgets().at(i));
}

MediaPlayer *PlaybackRig::player(std::int64_t id) const
{
    return EngineRig::router().playerFor(id);
}

MediaView *PlaybackRig::view(int i) const
{
    VideoPlayerWindow *t = tile(i);
    if (!t || !t->hasPlayerContainer() || !t->playerContainer()->hasTargetVideo())
        return nullptr;
    return t->playerContainer()->targetVideo();
}

QList<MediaView *> PlaybackRig::playingViews(int count, bool readable) const
{
    QList<MediaView *> views;
    const bool ready = QTest::qWaitFor(
        [&] {
            // Each poll starts afresh, so the result comes from a single pass in which all the
            // tiles were ready together. A pass that fails midway leaves a partial list, which is
            // why a timeout returns a new empty one.
            views.clear();
            for (int i = 0; i < count; ++i) {
                MediaView *v = view(i);
                if (!v || !v->player()->isPlaying() || v->surface()->shownFrame().isNull()
                    || (readable && shownFrameNumber(v) < 0))
                    return false;
                views.append(v);
            }
            return true;
        },
        20000);
    return ready ? views : QList<MediaView *>();
}

int shownFrameNumber(MediaView *view)
{
    const QImage frame = view ? view->surface()->shownFrame() : QImage();
    return frame.isNull() ? -1 : readFrameNumber(frame);
}

QList<int> settledFrameNumbers(const QList<MediaView *> &views, int quietMs, int timeoutMs)
{
    QElapsedTimer clock, quiet;
    clock.start();
    quiet.start();
    QList<int> last;
    while (clock.elapsed() < timeoutMs) {
        QList<int> now;
        for (MediaView *view : views)
            now.append(shownFrameNumber(view));
        // `last` starts empty, so the first reading counts as a change and starts the quiet
        // period. With quietMs 1000, numbers first seen at 300 ms are returned at about 1300 ms if
        // they hold.
        if (now != last) {
            last = now;
            // An unreadable picture (-1) blocks the return however long it stays; once it reads,
            // the list changes and the quiet period starts over.
            quiet.restart();
        } else if (!now.contains(-1) && quiet.elapsed() >= quietMs) {
            return now;
        }
        QTest::qWait(20);
    }
    return {};
}

} // namespace pelorin::testing
