// The volume panel: a 60 x 250 dark-grey pill holding a vertical slider from 0 (bottom) to
// 1 (top). Dumb: it shows the volume given to setVolume() (the engine's report) and emits
// volumeRequested() for every new value that a press or a drag picks (a press on the shown
// volume picks nothing). A hide ends a drag.
#pragma once

#include "ui_kit/slider_control.h"

namespace pelorin {

class VolumePanel : public SliderControl
{
    Q_OBJECT
public:
    static constexpr int kWidth = 60;
    static constexpr int kHeight = 250;
    static constexpr double kCornerRadius = 100.0; // larger than half the width: round ends
    // The slider's track keeps this distance from the panel's ends.
    static constexpr double kTrackInset = 24.0;
    static constexpr double kTrackWidth = 4.0;
    static constexpr double kThumbRadius = 10.0;

    explicit VolumePanel(QWidget *parent);

    void setVolume(double volume);
    double volume() const { return m_volume; }
    // The panel's own fade times the overlay's.
    void setOpacity(double opacity);

    // The slider value at a vertical position in this widget, and back.
    double valueAt(double y) const;
    double yOf(double value) const;

signals:
    void volumeRequested(double volume);

protected:
    void paintEvent(QPaintEvent *event) override;
    SliderTrack track() const override;
    double shownValue() const override { return m_volume; }
    // The display waits for the engine's report.
    void valuePicked(double volume) override { emit volumeRequested(volume); }

private:
    double m_volume = 1.0;
    double m_opacity = 1.0;
};

} // namespace pelorin
