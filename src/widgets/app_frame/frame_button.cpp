// Frame buttons: our own glyph paths, stroked with round caps like an outlined icon set.
#include "widgets/app_frame/frame_button.h"

#include <QPainter>

namespace pelorin {

FrameButton::FrameButton(Glyph glyph, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
{
    setFocusPolicy(Qt::NoFocus);
    // A widget without a cursor of its own shows its parent's, so a resize cursor set on the bar
    // or window would otherwise appear over the button.
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FrameButton::setGlyphSize(int size)
{
    m_glyphSize = size;
    setIconSize(QSize(size, size)); // what tests and accessibility read
    // The glyph size is part of sizeHint(), so the layout has to be told as well as the button
    // repainted.
    updateGeometry();
    update();
}

void FrameButton::setPadding(const QMargins &padding)
{
    m_padding = padding;
    updateGeometry();
    update();
}

QColor FrameButton::glyphColor() const
{
    // Resolved at every call rather than stored, so a button without its own colour follows
    // changes of the palette.
    return m_glyphColor.isValid() ? m_glyphColor : palette().color(QPalette::ButtonText);
}

void FrameButton::setGlyphColor(const QColor &color)
{
    m_glyphColor = color;
    update();
}

void FrameButton::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

QSize FrameButton::sizeHint() const
{
    // With the default glyph size of 14 and padding of 8 this is 14 + 8 + 8 = 30 each way.
    return QSize(m_glyphSize + m_padding.left() + m_padding.right(),
                 m_glyphSize + m_padding.top() + m_padding.bottom());
}

QPainterPath FrameButton::strokePath(Glyph glyph)
{
    QPainterPath path;
    switch (glyph) {
    case Glyph::AddCircle:
        path.addEllipse(QPointF(12, 12), 9, 9);
        // moveTo() starts a new subpath; without it a line would join the circle to the cross.
        path.moveTo(12, 7.5);
        path.lineTo(12, 16.5);
        path.moveTo(7.5, 12);
        path.lineTo(16.5, 12);
        break;
    case Glyph::QuestionMark:
        // The hook: from its left end over the top and round to below the centre, then
        // the short stem.
        path.moveTo(8, 8);
        // The arc starts at 180 degrees, which is the point (8, 8) just moved to, so no extra line
        // appears. The negative sweep runs clockwise over the top and past the right side, ending
        // at about (14.8, 10.8), where the curve to the stem takes over.
        path.arcTo(QRectF(8, 4, 8, 8), 180, -225);
        path.quadTo(12, 12, 12, 14.5);
        break;
    case Glyph::Minimize:
        path.moveTo(6, 18);
        path.lineTo(18, 18);
        break;
    case Glyph::Maximize:
        path.addRoundedRect(QRectF(5, 5, 14, 14), 1, 1);
        break;
    case Glyph::Close:
        path.moveTo(6, 6);
        path.lineTo(18, 18);
        path.moveTo(18, 6);
        path.lineTo(6, 18);
        break;
    }
    return path;
}

QPainterPath FrameButton::fillPath(Glyph glyph)
{
    QPainterPath path;
    // The dot's top is at 17.1 and the stem's round cap ends at 15.5, which leaves a visible gap.
    // Other glyphs get an empty path, and drawing it paints nothing.
    if (glyph == Glyph::QuestionMark)
        path.addEllipse(QPointF(12, 18.5), 1.4, 1.4);
    return path;
}

void FrameButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (m_background.isValid())
        p.fillRect(area, m_background);

    // Hover and press shade the button lightly in its glyph's colour.
    const QColor glyph
        = isEnabled() ? glyphColor() : palette().color(QPalette::Disabled, QPalette::ButtonText);
    // Drawn over the background and under the glyph. A press shades twice as strongly as hover and
    // wins when both apply.
    if (isDown() || m_hovered) {
        QColor shade = glyph;
        shade.setAlphaF(isDown() ? 0.24 : 0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(area.adjusted(1, 1, -1, -1), 4, 4);
    }

    // The box is placed by the padding, not centred, so the glyph is in the middle only while the
    // button has its hinted size and even padding; the Fixed size policy keeps layouts to that
    // size.
    const QRectF box(m_padding.left(), m_padding.top(), m_glyphSize, m_glyphSize);
    p.translate(box.topLeft());
    p.scale(box.width() / kGlyphBox, box.height() / kGlyphBox);
    // The width is in glyph units and is scaled with the painter: at glyph size 14 the factor is
    // 14 / 24, so the stroke is about 1.2 pixels wide.
    QPen pen(glyph, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(strokePath(m_glyph));
    // Outline and dot need opposite settings: a brush during the stroke would fill the circle and
    // the hook, and a pen during the fill would make the dot larger by half the stroke's width all
    // round.
    p.setPen(Qt::NoPen);
    p.setBrush(glyph);
    p.drawPath(fillPath(m_glyph));
}

void FrameButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FrameButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace pelorin
