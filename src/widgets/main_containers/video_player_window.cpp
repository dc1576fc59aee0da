// The tile.
#include "widgets/main_containers/video_player_window.h"

#include "models/unset_field_error.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QVBoxLayout>
#include <exception>

namespace pelorin {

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
    ensureBuilt(); // first show only: a re-parented or re-shown tile keeps its view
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
