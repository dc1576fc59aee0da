// The zoom and pan of a focused tile's picture, as plain arithmetic: how far it is zoomed
// (1x to 8x) and which point of the picture sits at the middle of the tile. From them
// follow the part of the picture that shows and where it shows. Any thread (a value).
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace pelorin {

class PictureZoom
{
public:
    static constexpr double kMinFactor = 1.0;
    static constexpr double kMaxFactor = 8.0;
    // One notch of the wheel (120 units) zooms in or out by this much.
    static constexpr double kNotchFactor = 1.25;

    double factor() const { return m_factor; }
    // The picture point (0..1 each way) at the middle of the area, before clamping.
    QPointF centre() const { return m_centre; }
    bool isIdentity() const { return m_factor == kMinFactor; }
    void reset() { *this = PictureZoom(); }

    // `picture` is the picture's size with square pixels, `area` the tile's. Sets the zoom to
    // `factor` (held to 1..8) so that the picture point under `pointer` stays under it.
    void zoomAbout(QPointF pointer, double factor, QSizeF area, QSizeF picture);
    // Zooms by `notches` of the wheel (positive: in) about `pointer`.
    void zoomByNotches(QPointF pointer, double notches, QSizeF area, QSizeF picture);
    // Moves the picture with the pointer by `delta` area pixels.
    void panBy(QPointF delta, QSizeF area, QSizeF picture);

    // The part of the picture that shows, in picture fractions (0..1 each way). Where the
    // zoomed picture is larger than the area it always covers it (the pan is clamped);
    // where it is smaller it shows whole, centred.
    QRectF sourceRect(QSizeF area, QSizeF picture) const;
    // Where that part shows in the area, in area pixels.
    QRectF targetRect(QSizeF area, QSizeF picture) const;
    // The picture point (in fractions; outside 0..1 over the bars) under `pointer`.
    QPointF pictureAt(QPointF pointer, QSizeF area, QSizeF picture) const;

    // The picture scaled to fit (contain) `area`, unrounded.
    static QSizeF fitSize(QSizeF picture, QSizeF area);

    bool operator==(const PictureZoom &other) const = default;

private:
    // The centre held so that the zoomed picture covers the area on every axis where it is
    // larger, and centred on the others.
    QPointF clampedCentre(QSizeF area, QSizeF picture) const;

    double m_factor = kMinFactor;
    QPointF m_centre { 0.5, 0.5 };
};

} // namespace pelorin
