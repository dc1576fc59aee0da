// OverlayProgressBar: time labels, drawing and the drag. UI thread only.
#include "media/overlay_progress_bar.h"

#include "ui_kit/theme_tokens.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {
// Draws a seek bar between two time labels and turns a finished drag into a seek request. The
// setters store what they are given and ask for a repaint when it differs. No geometry is stored:
// the bar's ends are worked out from the current label texts and font at each call, and painting,
// the press test and the track handed to the base class build on the same methods, so they agree.
// SliderControl runs the drag in shares of the track from 0 to 1, and valuePicked() turns the
// final share into milliseconds.
const QColor kBaseColour(255, 255, 255, qRound(0.24 * 255));
const QColor kGlowColour(0x03, 0xA9, 0xF4, qRound(0.20 * 255)); // light blue at 20 %
} // namespace

QString formatTimeLabel(std::int64_t ms)
{
    const std::int64_t totalSeconds = std::max<std::int64_t>(ms, 0) / 1000;
    const std::int64_t hours = totalSeconds / 3600;
    // 3,725,000 ms is 3725 s: 62 whole minutes, less the full hour, leave 2, so the label reads
    // "1:02:05".
    const std::int64_t minutes = totalSeconds / 60 % 60;
    const std::int64_t seconds = totalSeconds % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(seconds, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

QString formatPreciseTimeLabel(std::int64_t ms)
{
    // The clamp is repeated because the remainder of a negative time would be negative. 65,033 ms
    // gives "1:05" and 33, padded to "033".
    return QStringLiteral("%1.%2")
        .arg(formatTimeLabel(ms))
        .arg(std::max<std::int64_t>(ms, 0) % 1000, 3, 10, QLatin1Char('0'));
}

namespace {
SliderControl::Behaviour seekBarBehaviour()
{
    SliderControl::Behaviour b;
    b.picks = SliderControl::Picks::OnRelease; // one seek, where the drag ends
    b.escapeEndsDrag = true;
    b.focusLossEndsDrag = true;
    return b;
}
} // namespace

OverlayProgressBar::OverlayProgressBar(QWidget *parent)
    : SliderControl(seekBarBehaviour(), parent)
{
    // Hover moves are delivered and ignored so that they reach the overlay.
    setMouseTracking(true);
    // A press takes the focus, so that Escape can cancel the drag and a loss of focus
    // (another window, a pop-up) ends it without a seek.
    setFocusPolicy(Qt::ClickFocus);
}

void OverlayProgressBar::setProgress(std::int64_t positionMs, std::int64_t lengthMs)
{
    if (positionMs == m_positionMs && lengthMs == m_lengthMs)
        return;
    m_positionMs = positionMs;
    m_lengthMs = lengthMs;
    update();
}

void OverlayProgressBar::setOpacity(double opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

void OverlayProgressBar::setGroupOffset(double offsetMs)
{
    // Rounded before the test for zero, so an offset of 0.4 ms shows no text, while 1250 ms gives
    // "+1.250 s".
    const qint64 ms = qRound64(offsetMs);
    const QString text = ms == 0 ? QString()
                                 : QStringLiteral("%1%2 s")
                                       .arg(ms > 0 ? QLatin1Char('+') : QLatin1Char('-'))
                                       .arg(double(std::abs(ms)) / 1000.0, 0, 'f', 3);
    // Comparing the texts rather than the offsets avoids a repaint for changes below a
    // millisecond.
    if (text == m_offsetText)
        return;
    m_offsetText = text;
    update();
}

void OverlayProgressBar::setPrecise(bool precise)
{
    if (precise == m_precise)
        return;
    m_precise = precise;
    update();
}

int OverlayProgressBar::boxHeight() const
{
    return std::max(kMinBoxHeight, fontMetrics().height());
}

int OverlayProgressBar::widestLabelWidth() const
{
    return fontMetrics().horizontalAdvance(QStringLiteral("0:00:00"));
}

void OverlayProgressBar::setLabelsShown(bool shown)
{
    if (shown == m_labelsShown)
        return;
    m_labelsShown = shown;
    update();
}

double OverlayProgressBar::barStart() const
{
    if (!m_labelsShown)
        return kThumbRadius; // the thumb stays inside the widget
    // The bar starts where the position label ends, so a longer label (an added hour, milliseconds
    // or group offset) shortens the track.
    return fontMetrics().horizontalAdvance(positionText()) + kLabelGap;
}

double OverlayProgressBar::barEnd() const
{
    if (!m_labelsShown)
        return width() - kThumbRadius;
    return width() - fontMetrics().horizontalAdvance(lengthText()) - kLabelGap;
}

double OverlayProgressBar::usableLength() const
{
    // The line's round caps reach half its width beyond both ends. Without labels, a 300-pixel
    // widget has its bar from 8 to 292 and a usable length of 281, from 9.5 to 290.5. Labels that
    // meet give 0, not a negative length.
    return std::max(0.0, barEnd() - barStart() - kLineWidth);
}

double OverlayProgressBar::lineY() const
{
    return kPadding + boxHeight() / 2.0;
}

double OverlayProgressBar::reportedShare() const
{
    // Without a known length the thumb rests at the start, and the division by zero is avoided.
    if (m_lengthMs <= 0)
        return 0.0;
    return std::clamp(double(m_positionMs) / double(m_lengthMs), 0.0, 1.0);
}

double OverlayProgressBar::playedEndX() const
{
    return track().coordinateOf(reportedShare());
}

double OverlayProgressBar::thumbX() const
{
    // During a drag the thumb leaves the end of the played part, which stays at the reported
    // position.
    return track().coordinateOf(isDragging() ? dragValue() : reportedShare());
}

SliderTrack OverlayProgressBar::track() const
{
    return { usableStart(), usableLength() };
}

void OverlayProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF box(0, kPadding, width(), boxHeight());
    if (m_labelsShown) {
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, positionText());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, lengthText());
    }

    // Checked after the labels are drawn, so they remain when the bar has no room.
    if (barEnd() - barStart() < kLineWidth)
        return; // no room for the bar between the labels
    const double y = lineY();
    const double start = usableStart();
    QPen line(kBaseColour, kLineWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(line);
    painter.drawLine(QPointF(start, y), QPointF(start + usableLength(), y));
    line.setColor(theme::accentGreen());
    painter.setPen(line);
    painter.drawLine(QPointF(start, y), QPointF(playedEndX(), y));

    painter.setPen(Qt::NoPen);
    const QPointF thumb(thumbX(), y);
    // The glow is drawn first so that the thumb lies on top of it.
    if (isDragging()) {
        painter.setBrush(kGlowColour);
        painter.drawEllipse(thumb, kGlowRadius, kGlowRadius);
    }
    painter.setBrush(theme::accentGreen());
    painter.drawEllipse(thumb, kThumbRadius, kThumbRadius);
}

bool OverlayProgressBar::takesPressAt(QPointF position) const
{
    // The bar takes presses in its hit box between the labels, with the thumb's reach
    // beyond its ends; a press on a label is left to the overlay beneath.
    const double x = position.x();
    // Of the 13-pixel gap beside a label, the 8 pixels next to the bar take presses and the 5 next
    // to the label do not.
    return x >= barStart() - kThumbRadius && x <= barEnd() + kThumbRadius
        && hitBox().contains(position.toPoint());
}

void OverlayProgressBar::valuePicked(double share)
{
    // A share of 0.25 in a 200,000 ms video asks for 50,000 ms.
    emit seekRequested(std::llround(share * double(m_lengthMs)));
}

} // namespace pelorin
