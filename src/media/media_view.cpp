// The media view: fill, picture, and (over both) the playback controls.
#include "media/media_view.h"

#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/video_surface.h"

#include <QResizeEvent>

namespace pelorin {

MediaView::MediaView(MediaPlayer *player, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
{
    // 1. The fill colour over the whole view.
    setAutoFillBackground(true);
    QPalette fill = palette();
    fill.setColor(QPalette::Window, kFillColour);
    setPalette(fill);

    // 2. The picture: the engine scales each frame to the surface's pixel size (contain,
    //    bilinear) on its own thread; the surface centres it on black.
    m_surface = new VideoSurface(this);
    m_surface->setObjectName(QStringLiteral("videoSurface"));
    if (m_player)
        m_player->setFrameTarget(m_surface);

    // 3. The playback controls: a transparent child widget over the whole view, created
    //    here after the surface so that it stacks above it; it follows the view's geometry.
    if (m_player)
        m_controls = new ControlOverlay(*m_player, this);
}

MediaView::~MediaView()
{
    // Detach before the surface goes: once setFrameTarget returns no frame is in flight.
    if (m_player)
        m_player->setFrameTarget(nullptr);
}

void MediaView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Overlays are not in layouts: every layer follows the view's full geometry.
    m_surface->setGeometry(rect());
    // The playback controls follow by themselves (they watch this view's resize).
}

} // namespace pelorin
