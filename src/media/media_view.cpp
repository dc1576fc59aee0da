// The media view: fill, picture, and (over both) the playback controls.
#include "media/media_view.h"

#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/video_surface.h"

#include "rules/tile_commands.h"

#include <QApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QWheelEvent>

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

    // 4. Focus, zoom and pan. Filters installed last run first: these see the pointer on
    //    the picture (the view, or the controls' empty places) before the controls do.
    if (m_player) {
        installEventFilter(this);
        m_controls->installEventFilter(this);
        TileCommands &commands = TileCommands::instance();
        connect(&commands, &TileCommands::focusChanged, this, &MediaView::focusChanged);
        connect(&commands, &TileCommands::zoomResetRequested, this, [this](MediaPlayer *player) {
            if (player == m_player)
                setZoom({});
        });
    }
}

MediaView::~MediaView()
{
    // Detach before the surface goes: once setFrameTarget returns no frame is in flight.
    if (m_player)
        m_player->setFrameTarget(nullptr);
}

bool MediaView::isFocused() const
{
    return m_player && TileCommands::instance().focusedPlayer() == m_player;
}

QSizeF MediaView::pictureSize() const
{
    // The engine's report, or else what the frames say.
    const QSize reported = m_player ? m_player->videoSize() : QSize();
    return QSizeF(reported.isEmpty() ? m_surface->shownPictureSize() : reported);
}

void MediaView::focusChanged(MediaPlayer *focused)
{
    const bool nowFocused = m_player && focused == m_player;
    if (!nowFocused && !m_wasFocused)
        return;
    m_wasFocused = nowFocused;
    m_pressed = m_dragging = false;
    if (!nowFocused)
        m_zoom.reset(); // back in the grid at 1x
    m_surface->setZoom(m_zoom);
    // The grid lays the tile out in the same turn; a paused picture is made again at the
    // new size once it has.
    QMetaObject::invokeMethod(this, &MediaView::redrawIfPaused, Qt::QueuedConnection);
}

void MediaView::setZoom(const PictureZoom &zoom)
{
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    m_surface->setZoom(m_zoom);
    redrawIfPaused();
}

void MediaView::redrawIfPaused()
{
    if (m_player && !m_player->isPlaying())
        m_player->refreshFrame();
}

bool MediaView::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == this || watched == m_controls) && pointerEvent(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool MediaView::onControl(QPointF position) const
{
    // A control that leaves a press to the overlay (the seek bar's time labels) is still
    // a control, not the picture. Hidden and pass-through parts do not count.
    return m_controls && !m_controls->isHidden()
        && !m_controls->testAttribute(Qt::WA_TransparentForMouseEvents)
        && m_controls->childAt(position.toPoint()) != nullptr;
}

bool MediaView::pointerEvent(QEvent *event)
{
    // The controls cover the view exactly, so positions on either are the same.
    switch (event->type()) {
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_player && !onControl(mouse->position()))
            TileCommands::instance().toggleFocus(*m_player);
        return false; // the controls still see a press
    }
    case QEvent::Wheel: {
        if (!isFocused())
            return false;
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const double notches = wheel->angleDelta().y() / 120.0;
        if (notches == 0.0)
            return true;
        PictureZoom zoom = m_zoom;
        zoom.zoomByNotches(wheel->position(), notches, QSizeF(size()), pictureSize());
        setZoom(zoom);
        return true;
    }
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (isFocused() && mouse->button() == Qt::LeftButton && !onControl(mouse->position())) {
            m_pressed = true;
            m_dragging = false;
            m_pressAt = m_lastDragAt = mouse->position();
        }
        return false;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton) || !isFocused())
            return false;
        if (!m_dragging
            && (mouse->position() - m_pressAt).manhattanLength()
                < QApplication::startDragDistance())
            return false;
        m_dragging = true;
        PictureZoom zoom = m_zoom;
        zoom.panBy(mouse->position() - m_lastDragAt, QSizeF(size()), pictureSize());
        m_lastDragAt = mouse->position();
        setZoom(zoom);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !m_pressed)
            return false;
        const bool dragged = m_dragging;
        m_pressed = m_dragging = false;
        return dragged; // a pan is not a click on the picture
    }
    default:
        return false;
    }
}

void MediaView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back from behind a focused tile: a paused picture that moved meanwhile (a step) was
    // not converted while hidden, so it is made again.
    if (m_surface->takeFramesMissedWhileHidden())
        redrawIfPaused();
}

void MediaView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Overlays are not in layouts: every layer follows the view's full geometry.
    m_surface->setGeometry(rect());
    // The playback controls follow by themselves (they watch this view's resize).
    // A focused paused tile (the window resized) is made again at its new size; grid
    // tiles keep stretching their last frame until they play, as before.
    if (m_wasFocused)
        redrawIfPaused();
}

} // namespace pelorin
