// Icon drawings of the control overlay. Each function maps the 24-unit design grid onto the
// given box and fills white shapes; the painter's opacity is left as the caller set it.
#include "media/overlay_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pelorin::overlay_icons {

namespace {

constexpr double kGrid = 24.0;

// Maps the 24-unit grid onto `box` (uniformly, centred) for the lifetime of the object.
class GridPainter
{
public:
    GridPainter(QPainter &painter, const QRectF &box)
        : m_painter(painter)
    {
        m_painter.save();
        const double side = std::min(box.width(), box.height());
        m_painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
        m_painter.scale(side / kGrid, side / kGrid);
        m_painter.setRenderHint(QPainter::Antialiasing);
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(Qt::white);
    }
    ~GridPainter() { m_painter.restore(); }
    QPainter *operator->() { return &m_painter; }

private:
    QPainter &m_painter;
};

QPointF lerp(QPointF a, QPointF b, double t)
{
    return a + (b - a) * t;
}

QPainterPath quad(const QPointF (&points)[4])
{
    QPainterPath path;
    path.moveTo(points[0]);
    for (int i = 1; i < 4; ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    return path;
}

// The speaker's body (a box and its cone), shared by the volume icons.
QPainterPath speakerBody()
{
    QPainterPath path;
    path.moveTo(3, 9);
    path.lineTo(7, 9);
    path.lineTo(12, 4);
    path.lineTo(12, 20);
    path.lineTo(7, 15);
    path.lineTo(3, 15);
    path.closeSubpath();
    return path;
}

// One sound wave: a ring segment around the cone's mouth.
QPainterPath wave(double radius, double thickness)
{
    const QPointF centre(12, 12);
    const double sweep = 100.0;
    QPainterPath path;
    const QRectF outer(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    const double inner = radius - thickness;
    const QRectF innerRect(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    path.arcMoveTo(outer, -sweep / 2);
    path.arcTo(outer, -sweep / 2, sweep);
    path.arcTo(innerRect, sweep / 2, -sweep);
    path.closeSubpath();
    return path;
}

} // namespace

VolumeIcon volumeIconFor(double volume)
{
    if (volume > 0.5)
        return VolumeIcon::Loud;
    if (volume > 0.0)
        return VolumeIcon::Soft;
    return VolumeIcon::Muted;
}

void paintPlayPause(QPainter &painter, const QRectF &box, double progress)
{
    const double t = std::clamp(progress, 0.0, 1.0);
    GridPainter p(painter, box);
    // The triangle is split at its middle into two quads that each become one bar.
    const QPointF playLeft[4] = { { 7, 4 }, { 13, 7.8 }, { 13, 16.2 }, { 7, 20 } };
    const QPointF playRight[4] = { { 13, 7.8 }, { 19.6, 12 }, { 19.6, 12 }, { 13, 16.2 } };
    const QPointF pauseLeft[4] = { { 6, 5 }, { 10, 5 }, { 10, 19 }, { 6, 19 } };
    const QPointF pauseRight[4] = { { 14, 5 }, { 18, 5 }, { 18, 19 }, { 14, 19 } };
    // Quads list their corners in the same order (top-left first, clockwise), so the morph
    // moves each corner straight to its counterpart.
    QPointF left[4];
    QPointF right[4];
    for (int i = 0; i < 4; ++i) {
        left[i] = lerp(playLeft[i], pauseLeft[i], t);
        right[i] = lerp(playRight[i], pauseRight[i], t);
    }
    QPainterPath path = quad(left);
    path.addPath(quad(right));
    path.setFillRule(Qt::WindingFill);
    p->drawPath(path);
}

void paintJump(QPainter &painter, const QRectF &box, bool forward)
{
    GridPainter p(painter, box);
    if (forward) {
        // The forward arrow is the back arrow mirrored; the digits are drawn unmirrored below.
        p->translate(kGrid, 0);
        p->scale(-1, 1);
    }
    // An open ring from the top, round anticlockwise, ending a little right of the top.
    const QPointF centre(12, 13);
    const double radius = 8.0;
    QPen ring(Qt::white, 2.0, Qt::SolidLine, Qt::FlatCap);
    p->setPen(ring);
    p->setBrush(Qt::NoBrush);
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    p->drawArc(circle, 90 * 16, 300 * 16);
    // The arrow head at the top of the ring, pointing left (back).
    p->setPen(Qt::NoPen);
    p->setBrush(Qt::white);
    QPainterPath head;
    head.moveTo(8.2, 5);
    head.lineTo(12.6, 1.6);
    head.lineTo(12.6, 8.4);
    head.closeSubpath();
    p->drawPath(head);
    if (forward) {
        p->scale(-1, 1);
        p->translate(-kGrid, 0);
    }
    // "10" in the ring's middle, as a path so that it scales with the icon.
    QFont font;
    font.setPixelSize(7);
    font.setBold(true);
    QPainterPath digits;
    digits.addText(0, 0, font, QStringLiteral("10"));
    const QRectF bounds = digits.boundingRect();
    digits.translate(centre - bounds.center());
    p->drawPath(digits);
}

void paintVolume(QPainter &painter, const QRectF &box, VolumeIcon icon)
{
    GridPainter p(painter, box);
    QPainterPath path = speakerBody();
    if (icon == VolumeIcon::Soft || icon == VolumeIcon::Loud)
        path.addPath(wave(4.5, 2.0));
    if (icon == VolumeIcon::Loud)
        path.addPath(wave(9.0, 2.0));
    path.setFillRule(Qt::WindingFill);
    if (icon == VolumeIcon::Muted) {
        // A slash across the speaker, with a thin gap cut around it so that it reads on white.
        QPainterPath slash;
        slash.moveTo(3, 3);
        slash.lineTo(21, 21);
        QPainterPathStroker gap;
        gap.setWidth(4.0);
        gap.setCapStyle(Qt::RoundCap);
        path = path.subtracted(gap.createStroke(slash));
        QPainterPathStroker line;
        line.setWidth(2.0);
        line.setCapStyle(Qt::RoundCap);
        path.addPath(line.createStroke(slash));
    }
    p->drawPath(path);
}

void paintSpeaker(QPainter &painter, const QRectF &box)
{
    GridPainter p(painter, box);
    QPainterPath cabinet;
    cabinet.addRoundedRect(QRectF(5, 2, 14, 20), 2, 2);
    // Woofer and tweeter cut out of the cabinet, with their cones drawn inside.
    cabinet.addEllipse(QPointF(12, 15), 4.2, 4.2);
    cabinet.addEllipse(QPointF(12, 6.5), 2.0, 2.0);
    cabinet.addEllipse(QPointF(12, 15), 2.4, 2.4);
    cabinet.setFillRule(Qt::OddEvenFill);
    p->drawPath(cabinet);
}

} // namespace pelorin::overlay_icons
