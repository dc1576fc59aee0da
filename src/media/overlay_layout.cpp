// OverlayLayout: tries the arrangements from the fullest to the barest, each first with the
// specified spacing and then tighter, and keeps the first whose controls all lie inside the
// tile without overlapping. Runs on the UI thread, on every resize of a tile.
#include "media/overlay_layout.h"

#include "media/control_overlay.h"
#include "media/overlay_button.h"
#include "media/overlay_progress_bar.h"
#include "media/volume_panel.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

using Button = OverlayLayout::Button;
using Step = OverlayLayout::Step;

constexpr double kHit = OverlayButton::kHitSize;

struct Spacing
{
    bool tightHorizontal = false;
    bool tightVertical = false;
};

// The specified spacing first, then tighter across, then tighter down, then both.
constexpr Spacing kSpacings[]
    = { { false, false }, { true, false }, { false, true }, { true, true } };

struct Candidate
{
    Step step;
    bool compact; // the bar in the button row instead of above it
};

// From the fullest to the barest. A compact row is tried after the stacked layout of the
// same controls: it only rearranges them.
constexpr Candidate kCandidates[] = {
    { Step::All, false },           { Step::NoLabels, false }, { Step::NoJumps, false },
    { Step::NoJumps, true },        { Step::NoDevice, false }, { Step::NoDevice, true },
    { Step::NoVolume, false },      { Step::NoVolume, true },  { Step::BarOnly, false },
    { Step::PlayPauseOnly, false },
};

double usableBarLength(int barWidth, bool labels, int labelWidth)
{
    const double ends = labels ? 2 * (labelWidth + OverlayProgressBar::kLabelGap)
                               : 2 * OverlayProgressBar::kThumbRadius;
    return barWidth - ends - OverlayProgressBar::kLineWidth;
}

} // namespace

QRect OverlayLayout::buttonRect(Button button) const
{
    const QPointF p = m_positions[index(button)];
    const QPoint whole(int(std::floor(p.x() + 0.5)), int(std::floor(p.y() + 0.5)));
    return QRect(whole, QSize(OverlayButton::kHitSize, OverlayButton::kHitSize));
}

// The same box as OverlayProgressBar::hitBox(), in the overlay's coordinates.
QRect OverlayLayout::barHitBox(const QRect &barGeometry, int boxHeight)
{
    return QRect(barGeometry.topLeft(),
                 QSize(barGeometry.width(), OverlayProgressBar::kPadding + boxHeight));
}

OverlayLayout OverlayLayout::compute(QSize size, BarMetrics metrics)
{
    if (size.isEmpty())
        return {};
    for (const Candidate &candidate : kCandidates) {
        for (const Spacing &spacing : kSpacings) {
            if (candidate.compact && !spacing.tightHorizontal)
                continue; // a compact row is a tight arrangement by nature
            OverlayLayout l;
            l.m_step = candidate.step;
            l.m_compact = candidate.compact;
            const Step s = candidate.step;
            l.m_labelsShown = s == Step::All;
            l.m_shown[index(Button::Back)] = s <= Step::NoLabels;
            l.m_shown[index(Button::Forward)] = s <= Step::NoLabels;
            l.m_shown[index(Button::Device)] = s <= Step::NoJumps;
            l.m_shown[index(Button::Volume)] = s <= Step::NoDevice;
            l.m_shown[index(Button::PlayPause)] = s <= Step::NoVolume || s == Step::PlayPauseOnly;
            l.m_barShown = s <= Step::NoVolume || s == Step::BarOnly;
            l.arrange(size, metrics, spacing.tightHorizontal, spacing.tightVertical);
            if (l.fits(size, metrics))
                return l;
        }
    }
    return {};
}

void OverlayLayout::arrange(QSize size, BarMetrics metrics, bool tightHorizontal,
                            bool tightVertical)
{
    using O = ControlOverlay;
    const double w = size.width();
    const double h = size.height();
    const int pad = OverlayProgressBar::kPadding;
    const int box = metrics.boxHeight;
    const int side = tightHorizontal ? kTightGap : O::kBarSideMargin;
    const double inner = tightHorizontal ? kTightGap : O::kTransportInnerGap;
    const double outer = tightHorizontal ? kTightGap : O::kTransportOuterGap;
    const double soundRight = tightHorizontal ? kTightGap : O::kSoundRightMargin;
    const double rowBottom = tightVertical ? kTightRowBottom : O::kTransportBottomMargin;
    const double soundBottom = tightVertical ? kTightRowBottom : O::kSoundBottomMargin;
    const int barBottom
        = tightVertical ? kTightRowBottom + OverlayButton::kHitSize : O::kBarBottomMargin;
    const double rowTop = h - rowBottom - kHit;
    // A compact row aligns every button on the row; otherwise the sound buttons keep their
    // own bottom margin.
    const double soundTop = m_compact ? rowTop : h - soundBottom - kHit;

    // The sound buttons from the right edge: the device button, then the volume button.
    double soundLeft = w - soundRight;
    for (Button b : { Button::Device, Button::Volume }) {
        if (isShown(b)) {
            soundLeft -= kHit;
            m_positions[index(b)] = { soundLeft, soundTop };
        }
    }
    const bool anySound = isShown(Button::Device) || isShown(Button::Volume);
    const double rightLimit = anySound ? soundLeft - kTightGap : w - outer;

    if (isShown(Button::Volume)) {
        // The panel stands on the volume button, as tall as it may be up to the tile's top.
        const QRect volume = buttonRect(Button::Volume);
        const double centre = m_positions[index(Button::Volume)].x() + kHit / 2;
        const int height = std::min(VolumePanel::kHeight, volume.top());
        m_panel = QRect(int(std::floor(centre - VolumePanel::kWidth / 2.0)), volume.top() - height,
                        VolumePanel::kWidth, height);
        m_panelAvailable
            = height >= kMinPanelHeight && m_panel.left() >= 0 && m_panel.right() < int(w);
    }

    if (m_compact) {
        // Play/pause at the left, the bar between it and the sound buttons, its box
        // centred on the row.
        m_positions[index(Button::PlayPause)] = { outer, rowTop };
        const int left = int(outer + kHit + kTightGap);
        const int right = int(std::floor(rightLimit));
        const int boxTop = int(std::floor(rowTop + (kHit - box) / 2));
        m_bar = QRect(left, boxTop - pad, std::max(0, right - left), box + 2 * pad);
        return;
    }
    if (m_step == Step::BarOnly) {
        // Alone, the bar sits at the bottom, its glow's padding inside the tile.
        const int boxBottom = int(h - rowBottom) - pad;
        m_bar = QRect(side, boxBottom - box - pad, std::max(0, int(w) - 2 * side), box + 2 * pad);
        return;
    }

    // The transport row, centred; with tight spacing moved left of the sound buttons when
    // centring would put it under them.
    const bool jumps = isShown(Button::Back);
    const double rowWidth = jumps ? 3 * kHit + 2 * inner : kHit;
    double x = (w - rowWidth) / 2;
    if (tightHorizontal && x + rowWidth > rightLimit)
        x = std::max<double>(kTightGap, rightLimit - rowWidth);
    if (jumps) {
        m_positions[index(Button::Back)] = { x, rowTop };
        x += kHit + inner;
    }
    m_positions[index(Button::PlayPause)] = { x, rowTop };
    x += kHit + inner;
    if (jumps)
        m_positions[index(Button::Forward)] = { x, rowTop };

    if (m_barShown)
        m_bar = QRect(side, int(h) - barBottom - box - pad, std::max(0, int(w) - 2 * side),
                      box + 2 * pad);
}

bool OverlayLayout::fits(QSize size, BarMetrics metrics) const
{
    // Every control inside the tile, no two hit boxes overlapping, and a bar long enough to
    // seek with.
    const QRect tile(QPoint(0, 0), size);
    QList<QRect> boxes;
    for (int b = 0; b < kButtonCount; ++b) {
        if (!m_shown[b])
            continue;
        boxes.append(buttonRect(Button(b)));
        if (!tile.contains(boxes.last()))
            return false;
    }
    if (m_barShown) {
        if (!tile.contains(m_bar)
            || usableBarLength(m_bar.width(), m_labelsShown, metrics.labelWidth) < kMinBarLength)
            return false;
        boxes.append(barHitBox(m_bar, metrics.boxHeight));
    }
    for (int i = 0; i < boxes.size(); ++i)
        for (int j = i + 1; j < boxes.size(); ++j)
            if (boxes[i].intersects(boxes[j]))
                return false;
    return true;
}

} // namespace pelorin
