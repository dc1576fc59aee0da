// A round-hover icon button of the control overlay: a 48 x 48 hit box with one white icon
// drawn by a function at its centre. Dumb: it only emits clicked().
#pragma once

#include <QAbstractButton>

#include <functional>

namespace pelorin {

class OverlayButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kHitSize = 48;
    using IconPainter = std::function<void(QPainter &painter, const QRectF &box)>;

    OverlayButton(int iconSize, IconPainter iconPainter, QWidget *parent);

    // The overlay's fade: every pixel of the button is drawn at this opacity.
    void setOpacity(double opacity);
    // Sub-pixel shift of the drawing, for a position that falls between pixels.
    void setIconOffset(QPointF offset);
    int iconSize() const { return m_iconSize; }

    QSize sizeHint() const override { return { kHitSize, kHitSize }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    int m_iconSize = 24;
    IconPainter m_iconPainter;
    double m_opacity = 1.0;
    QPointF m_iconOffset;
};

} // namespace pelorin
