// VolumePanel: drawing and slider input. UI thread only.
#include "media/volume_panel.h"

#include "ui_kit/theme_tokens.h"

#include <QPainter>

#include <algorithm>

namespace pelorin {

namespace {
const QColor kPanelColour(0x42, 0x42, 0x42); // dark grey
const QColor kInactiveTrackColour(0x9E, 0x9E, 0x9E); // grey
} // namespace

namespace {
SliderControl::Behaviour volumeBehaviour()
{
    SliderControl::Behaviour b;
    b.orientation = Qt::Vertical;
    b.pressRepeatsShownValue = false; // a drag sends every new value once
    return b;
}
} // namespace

VolumePanel::VolumePanel(QWidget *parent)
    : SliderControl(volumeBehaviour(), parent)
{
    // Hover moves are delivered and ignored so that they reach the overlay.
    setMouseTracking(true);
    resize(kWidth, kHeight);
}

void VolumePanel::setVolume(double volume)
{
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == m_volume)
        return;
    m_volume = volume;
    update();
}

void VolumePanel::setOpacity(double opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

SliderTrack VolumePanel::track() const
{
    // From 0 at the bottom to 1 at the top, kTrackInset from either end.
    return { height() - kTrackInset, height() - 2 * kTrackInset, true };
}

double VolumePanel::valueAt(double y) const
{
    return valueAtCoordinate(y);
}

double VolumePanel::yOf(double value) const
{
    return coordinateOfValue(value);
}

void VolumePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPanelColour);
    const QRectF panel = rect();
    const double radius = std::min({ kCornerRadius, panel.width() / 2, panel.height() / 2 });
    painter.drawRoundedRect(panel, radius, radius);

    const double x = panel.width() / 2;
    const double thumbY = yOf(m_volume);
    QPen track(kInactiveTrackColour, kTrackWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(track);
    painter.drawLine(QPointF(x, yOf(1.0)), QPointF(x, thumbY));
    track.setColor(theme::accentGreen());
    painter.setPen(track);
    painter.drawLine(QPointF(x, thumbY), QPointF(x, yOf(0.0)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::accentGreen());
    painter.drawEllipse(QPointF(x, thumbY), kThumbRadius, kThumbRadius);
}

} // namespace pelorin
