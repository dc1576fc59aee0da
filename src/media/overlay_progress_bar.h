// The overlay's seek bar: position label, bar with played part and thumb, length label.
// Dumb: it shows what setProgress() gives it and emits seekRequested() when a drag ends.
#pragma once

#include "ui_kit/slider_control.h"

#include <cstdint>

namespace pelorin {

// m:ss under one hour, h:mm:ss from one hour on; every unit cut off, never rounded up.
QString formatTimeLabel(std::int64_t ms);
// The same with the milliseconds: "1:05.033", "1:02:05.100".
QString formatPreciseTimeLabel(std::int64_t ms);

class OverlayProgressBar : public SliderControl
{
    Q_OBJECT
public:
    static constexpr int kMinBoxHeight = 16;
    static constexpr double kLabelGap = 13.0;
    static constexpr double kLineWidth = 3.0;
    static constexpr double kThumbRadius = 8.0;
    static constexpr double kGlowRadius = 15.0;
    // Room above and below the bar's box so that the glow is not clipped.
    static constexpr int kPadding = 8;

    explicit OverlayProgressBar(QWidget *parent);

    // The engine's last report. During a drag it moves the labels and the played part only.
    void setProgress(std::int64_t positionMs, std::int64_t lengthMs);
    // The overlay's fade.
    void setOpacity(double opacity);
    // The position label to the millisecond (a paused tile stepped frame by frame).
    void setPrecise(bool precise);
    bool isPrecise() const { return m_precise; }
    // A locked tile's offset to its group, shown after its position ("+1.250 s"); 0 hides it.
    void setGroupOffset(double offsetMs);
    QString positionLabel() const { return positionText(); }

    // The box of the bar and its labels: kMinBoxHeight, or the labels' height if more.
    int boxHeight() const;
    // The widest label the bar is likely to show ("0:00:00"), for laying out small tiles.
    int widestLabelWidth() const;
    // Narrow tiles hide the time labels; the bar then runs the widget's whole width.
    void setLabelsShown(bool shown);
    bool areLabelsShown() const { return m_labelsShown; }
    // Where a press may start a drag: the whole width, from the top down to the box's
    // bottom (the padding below may lie over the overlay's buttons).
    QRect hitBox() const { return QRect(0, 0, width(), kPadding + boxHeight()); }
    // Geometry in this widget's coordinates (the box starts kPadding below the top).
    double barStart() const; // left end of the bar, kLabelGap right of the position label
    double barEnd() const; // right end, kLabelGap left of the length label
    double usableStart() const { return barStart() + kLineWidth / 2; }
    double usableLength() const;
    double lineY() const;
    double playedEndX() const;
    double thumbX() const;

    // The drag (SliderControl): a press in the hit box starts it, the thumb follows the
    // pointer, the release seeks once; Escape, a hide or a loss of focus end it without a
    // seek (cancelDrag()), and the thumb goes back to the reported position.

signals:
    void seekRequested(std::int64_t positionMs);

protected:
    void paintEvent(QPaintEvent *event) override;
    // The drag's value is the thumb's share of the usable length.
    SliderTrack track() const override;
    double shownValue() const override { return reportedShare(); }
    bool takesPressAt(QPointF position) const override;
    void valuePicked(double share) override;

private:
    double reportedShare() const;
    QString positionText() const
    {
        const QString time
            = m_precise ? formatPreciseTimeLabel(m_positionMs) : formatTimeLabel(m_positionMs);
        return m_offsetText.isEmpty() ? time : time + QLatin1Char(' ') + m_offsetText;
    }
    QString lengthText() const { return formatTimeLabel(m_lengthMs); }

    std::int64_t m_positionMs = 0;
    std::int64_t m_lengthMs = 0;
    double m_opacity = 1.0;
    bool m_labelsShown = true;
    bool m_precise = false;
    QString m_offsetText;
};

} // namespace pelorin
