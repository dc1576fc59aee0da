// The master slider: a continuous slider from 0 to 100 drawn across the footer. It is a
// dumb control: every value the user picks is emitted as progressRequested(), and the
// value it shows is only what its owner stores back with setSliderValue().
#pragma once

#include "ui_kit/slider_control.h"

#include <QColor>
#include <QPointer>

namespace pelorin {

class MainProgressBar : public SliderControl
{
    Q_OBJECT
public:
    static constexpr double kMinimum = 0.0;
    static constexpr double kMaximum = 100.0;
    static constexpr double kTrackHeight = 3.0;
    static constexpr double kThumbRadius = 6.0;
    static constexpr double kThumbElevation = 3.0;
    static constexpr double kPressedThumbElevation = 2.0;
    static constexpr double kHaloRadius = 12.0;
    // Keyboard steps, as a Qt slider over 0..100 takes them.
    static constexpr double kSingleStep = 1.0;
    static constexpr double kPageStep = 10.0;

    static QColor activeColor() { return QColor::fromRgba(0xFF9DA699); }
    static QColor inactiveColor() { return QColor::fromRgba(0xFF326A4A); }

    explicit MainProgressBar(QWidget *parent = nullptr);
    ~MainProgressBar() override;

    // `_sliderValue`: the value last stored by the owner, 0.0 until one is stored.
    double sliderValue() const { return m_sliderValue; }
    // Stores and shows `value` (clamped to 0..100) without requesting anything.
    void setSliderValue(double value);

    // The label of a value: rounded to the nearest whole number, halves away from zero.
    static QString labelFor(double value);
    QString label() const { return labelFor(m_sliderValue); }

    // The value under a point of the widget (clamped to the track's ends), and back.
    double valueAt(double x) const;
    double thumbCenterX(double value) const;

    // True while the value indicator (the label above the thumb) is shown.
    bool isValueIndicatorShown() const;
    QString valueIndicatorText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user picked `value`: on the press of a click or drag, on every move of a drag
    // that changes the value, on every slider key.
    void progressRequested(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    SliderTrack track() const override;
    double shownValue() const override { return m_sliderValue; }
    void valuePicked(double value) override { emit progressRequested(value); }
    void dragChanged() override;

private:
    void updateValueIndicator();
    void hideValueIndicator();
    double trackLeft() const;
    double trackWidth() const;

    double m_sliderValue = 0.0; // `_sliderValue`
    bool m_hovered = false;
    bool m_keyboardFocus = false;
    QPointer<QWidget> m_valueIndicator; // a child of the top-level window, over the tiles
};

} // namespace pelorin
