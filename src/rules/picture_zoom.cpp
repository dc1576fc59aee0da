// The zoom arithmetic: see picture_zoom.h.
#include "rules/picture_zoom.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// The centre on one axis: the visible share `shown` of the picture (1 or less) stays
// inside it, or the picture sits in the middle when it is smaller than the area.
double clampAxis(double centre, double zoomedLength, double areaLength)
{
    if (zoomedLength <= areaLength || zoomedLength <= 0.0)
        return 0.5;
    const double half = areaLength / zoomedLength / 2.0;
    return std::clamp(centre, half, 1.0 - half);
}

} // namespace

QSizeF PictureZoom::fitSize(QSizeF picture, QSizeF area)
{
    if (picture.isEmpty() || area.isEmpty())
        return {};
    const double scale = std::min(area.width() / picture.width(), area.height() / picture.height());
    return picture * scale;
}

QPointF PictureZoom::clampedCentre(QSizeF area, QSizeF picture) const
{
    const QSizeF zoomed = fitSize(picture, area) * m_factor;
    return { clampAxis(m_centre.x(), zoomed.width(), area.width()),
             clampAxis(m_centre.y(), zoomed.height(), area.height()) };
}

QPointF PictureZoom::pictureAt(QPointF pointer, QSizeF area, QSizeF picture) const
{
    const QSizeF zoomed = fitSize(picture, area) * m_factor;
    if (zoomed.isEmpty())
        return { 0.5, 0.5 };
    const QPointF c = clampedCentre(area, picture);
    // The zoomed picture's top-left corner in the area puts point c at the area's middle.
    const QPointF topLeft(area.width() / 2.0 - c.x() * zoomed.width(),
                          area.height() / 2.0 - c.y() * zoomed.height());
    return { (pointer.x() - topLeft.x()) / zoomed.width(),
             (pointer.y() - topLeft.y()) / zoomed.height() };
}

void PictureZoom::zoomAbout(QPointF pointer, double factor, QSizeF area, QSizeF picture)
{
    const QSizeF fit = fitSize(picture, area);
    if (fit.isEmpty() || !std::isfinite(factor))
        return;
    const QPointF held = pictureAt(pointer, area, picture);
    m_factor = std::clamp(factor, kMinFactor, kMaxFactor);
    const QSizeF zoomed = fit * m_factor;
    // The new top-left corner keeps `held` under the pointer; the centre follows from it.
    const QPointF topLeft(pointer.x() - held.x() * zoomed.width(),
                          pointer.y() - held.y() * zoomed.height());
    m_centre = QPointF((area.width() / 2.0 - topLeft.x()) / zoomed.width(),
                       (area.height() / 2.0 - topLeft.y()) / zoomed.height());
    m_centre = clampedCentre(area, picture);
    if (m_factor == kMinFactor)
        m_centre = QPointF(0.5, 0.5);
}

void PictureZoom::zoomByNotches(QPointF pointer, double notches, QSizeF area, QSizeF picture)
{
    zoomAbout(pointer, m_factor * std::pow(kNotchFactor, notches), area, picture);
}

void PictureZoom::panBy(QPointF delta, QSizeF area, QSizeF picture)
{
    const QSizeF zoomed = fitSize(picture, area) * m_factor;
    if (zoomed.isEmpty())
        return;
    // Start from where the picture shows now, so that a pan past an edge is not stored.
    m_centre = clampedCentre(area, picture);
    m_centre -= QPointF(delta.x() / zoomed.width(), delta.y() / zoomed.height());
    m_centre = clampedCentre(area, picture);
}

QRectF PictureZoom::sourceRect(QSizeF area, QSizeF picture) const
{
    const QSizeF zoomed = fitSize(picture, area) * m_factor;
    if (zoomed.isEmpty())
        return {};
    const QPointF c = clampedCentre(area, picture);
    const double w = std::min(1.0, area.width() / zoomed.width());
    const double h = std::min(1.0, area.height() / zoomed.height());
    return { c.x() - w / 2.0, c.y() - h / 2.0, w, h };
}

QRectF PictureZoom::targetRect(QSizeF area, QSizeF picture) const
{
    const QSizeF zoomed = fitSize(picture, area) * m_factor;
    if (zoomed.isEmpty())
        return {};
    const double w = std::min(area.width(), zoomed.width());
    const double h = std::min(area.height(), zoomed.height());
    return { (area.width() - w) / 2.0, (area.height() - h) / 2.0, w, h };
}

} // namespace pelorin
