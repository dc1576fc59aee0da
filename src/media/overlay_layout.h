// Where a tile's controls go at a given tile size, and which of them are shown. Pure
// geometry, no widgets: the control overlay applies it on every resize.
#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>

#include <array>

namespace pelorin {

class OverlayLayout
{
public:
    enum class Button { Back, PlayPause, Forward, Volume, Device };
    static constexpr int kButtonCount = 5;

    // What the seek bar's font gives: the height of its box (labels and bar) and the width
    // of the widest time label it is likely to show ("0:00:00").
    struct BarMetrics
    {
        int boxHeight = 16;
        int labelWidth = 0;
    };

    // The controls in the order they give way on smaller tiles, once tighter spacing has
    // not made them fit: the time labels first, then both jump buttons, the device button,
    // the volume button, play/pause, and the seek bar last.
    enum class Step { All, NoLabels, NoJumps, NoDevice, NoVolume, BarOnly, PlayPauseOnly, None };

    // The seek bar needs this much usable length to be worth showing.
    static constexpr double kMinBarLength = 40.0;
    // Below this height the volume panel does not open; the volume button still mutes.
    static constexpr int kMinPanelHeight = 96;
    // Tight spacing: the least room between controls, and between them and the edges.
    static constexpr int kTightGap = 8;
    // The tight vertical margin of the button row.
    static constexpr int kTightRowBottom = 4;

    static OverlayLayout compute(QSize size, BarMetrics bar);

    Step step() const { return m_step; }
    // The button row holds the seek bar too (short tiles).
    bool isCompact() const { return m_compact; }

    bool isShown(Button button) const { return m_shown[index(button)]; }
    // Exact top-left of a button's 48 x 48 hit box; it may fall between pixels.
    QPointF buttonPosition(Button button) const { return m_positions[index(button)]; }
    // The hit box in whole pixels: the exact position rounded to the nearest pixel.
    QRect buttonRect(Button button) const;

    bool isBarShown() const { return m_barShown; }
    bool areLabelsShown() const { return m_labelsShown; }
    // The seek bar widget, with the glow's padding above and below its box.
    QRect barGeometry() const { return m_bar; }
    // Where the bar takes presses: its widget less the padding below its box.
    static QRect barHitBox(const QRect &barGeometry, int boxHeight);

    // The volume panel above the volume button; opens only when it is available.
    bool isPanelAvailable() const { return m_panelAvailable; }
    QRect panelGeometry() const { return m_panel; }

private:
    static int index(Button button) { return int(button); }
    // Places the controls of `step` with the given spacing; whether they fit is checked after.
    void arrange(QSize size, BarMetrics metrics, bool tightHorizontal, bool tightVertical);
    bool fits(QSize size, BarMetrics metrics) const;

    Step m_step = Step::None;
    bool m_compact = false;
    std::array<bool, kButtonCount> m_shown {};
    std::array<QPointF, kButtonCount> m_positions {};
    bool m_barShown = false;
    bool m_labelsShown = false;
    QRect m_bar;
    bool m_panelAvailable = false;
    QRect m_panel;
};

} // namespace pelorin
