// The tile.
#include "widgets/main_containers/video_player_window.h"

#include "models/unset_field_error.h"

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
}

VideoPlayerWindow::~VideoPlayerWindow() = default;

VlcPlayerView *VideoPlayerWindow::playerContainer() const
{
    if (!m_playerContainer)
        throw UnsetFieldError("playerContainer");
    return m_playerContainer;
}

bool VideoPlayerWindow::seekPositionPercentage(double percentage)
{
    Q_UNUSED(percentage);
    if (!m_playerContainer)
        return false;
    return false; // the player view arrives with the media engine work
}

} // namespace pelorin
