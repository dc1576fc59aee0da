// The tile.
#include "widgets/main_containers/video_player_window.h"

#include "models/unset_field_error.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <deque>
#include <exception>

namespace pelorin {

namespace {

// Building a tile makes its player view, its overlay and its engine player (the engine
// only queues libVLC's work; the widgets are the UI thread's own).
// A drop of hundreds of files shows hundreds of tiles in one turn of the event loop, so
// tiles shown after the first 100 ms of building in one turn are built on later turns, one
// batch per turn, in the order they were shown: the window keeps answering while they
// start. UI thread only.
class BuildQueue
{
public:
    static constexpr qint64 kBudgetMs = 100;

    static BuildQueue &instance()
    {
        // Never destroyed: its timer must not outlive the application's event loop in a
        // static destructor.
        static BuildQueue *queue = new BuildQueue;
        return *queue;
    }

    // Builds `tile` now if this turn's budget allows and nothing waits before it.
    void request(VideoPlayerWindow *tile)
    {
        startTurn();
        if (m_pending.empty() && m_turn.elapsed() < kBudgetMs) {
            tile->ensureBuilt();
            return;
        }
        m_pending.emplace_back(tile);
        if (!m_timer.isActive())
            m_timer.start();
    }

private:
    BuildQueue()
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { runBatch(); });
    }

    // The budget counts from the first build of a turn; a zero timer ends the turn.
    void startTurn()
    {
        if (m_turnOpen)
            return;
        m_turnOpen = true;
        m_turn.start();
        QTimer::singleShot(0, &m_timer, [this] { m_turnOpen = false; });
    }

    void runBatch()
    {
        startTurn();
        do {
            QPointer<VideoPlayerWindow> tile = m_pending.front();
            m_pending.pop_front();
            if (tile && tile->isVisible())
                tile->ensureBuilt(); // a hidden one builds when it is shown again
        } while (!m_pending.empty() && m_turn.elapsed() < kBudgetMs);
        if (!m_pending.empty())
            m_timer.start();
    }

    std::deque<QPointer<VideoPlayerWindow>> m_pending;
    QTimer m_timer;
    QElapsedTimer m_turn;
    bool m_turnOpen = false;
};

} // namespace

VideoPlayerWindow::VideoPlayerWindow(const VideoItem &item, MediaEngine *engine, QWidget *parent)
    : QWidget(parent)
    , m_videoItem(item)
    , m_engine(engine)
{
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setContentsMargins(kInset, kInset, kInset, kInset);
    auto *layout = new QVBoxLayout(this); // lays out inside the 2-pixel inset
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

VideoPlayerWindow::~VideoPlayerWindow() = default;

VlcPlayerView *VideoPlayerWindow::playerContainer() const
{
    if (!m_playerContainer)
        throw UnsetFieldError("playerContainer");
    return m_playerContainer;
}

void VideoPlayerWindow::ensureBuilt()
{
    if (m_playerContainer || !m_engine)
        return;
    auto *view = new VlcPlayerView(m_videoItem, *m_engine, this);
    m_playerContainer = view;
    layout()->addWidget(view);
    // Shown here rather than by the layout's posted show: showing a child of a visible widget
    // asks the X server where the pointer is (a round trip, milliseconds on a busy server),
    // and here it counts against the build queue's budget instead of piling up, hundreds at
    // once, in one later turn.
    view->show();
    try {
        view->build();
    } catch (const std::exception &) {
        // A fresh view cannot already hold its targetVideo; whatever else failed leaves a
        // black tile rather than reaching Qt's event loop.
    }
}

void VideoPlayerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // First show only: a re-parented or re-shown tile keeps its view.
    if (!m_playerContainer && m_engine)
        BuildQueue::instance().request(this);
}

bool VideoPlayerWindow::seekPositionPercentage(double percentage)
{
    if (!m_playerContainer)
        return false;
    try {
        m_playerContainer->seekPositionPercentage(percentage);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace pelorin
