// OverlayButton: painting and hover. UI thread only.
#include "media/overlay_button.h"

#include <QEvent>
#include <QPainter>

namespace pelorin {

OverlayButton::OverlayButton(int iconSize, IconPainter iconPainter, QWidget *parent)
    : QAbstractButton(parent)
    , m_iconSize(iconSize)
    , m_iconPainter(std::move(iconPainter))
{
    // Moves without a button are delivered and then ignored by QAbstractButton, so they
    // travel on to the overlay, which reveals itself on every such move.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    resize(kHitSize, kHitSize);
}

void OverlayButton::setOpacity(double opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

void OverlayButton::setIconOffset(QPointF offset)
{
    m_iconOffset = offset;
    update();
}

bool OverlayButton::event(QEvent *event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
        update(); // the hover disc
    return QAbstractButton::event(event);
}

void OverlayButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center() + m_iconOffset;
    if (underMouse() || isDown()) {
        // A faint disc behind the icon, as icon buttons show under the pointer.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, isDown() ? 60 : 30));
        painter.drawEllipse(centre, kHitSize / 2.0 - 1, kHitSize / 2.0 - 1);
    }
    const QRectF box(centre.x() - m_iconSize / 2.0, centre.y() - m_iconSize / 2.0, m_iconSize,
                     m_iconSize);
    if (m_iconPainter)
        m_iconPainter(painter, box);
}

} // namespace pelorin
