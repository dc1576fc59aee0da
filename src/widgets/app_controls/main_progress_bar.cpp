// The master slider's drawing and input. UI thread only.
#include "widgets/app_controls/main_progress_bar.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace pelorin {

namespace {

// The small bubble with the value's label that stands above the thumb while the user
// drags. It lives in the top-level window so that it can rise above the footer band.
class ValueIndicator : public QWidget
{
public:
    // Both the height of the arrow and half its base, so the arrow is 10 wide and 5 tall.
    // setText() adds it to the widget's height and paintEvent() takes it off again for the bubble;
    // the two must agree.
    static constexpr int kArrow = 5;

    explicit ValueIndicator(QWidget *parent)
        : QWidget(parent)
    {
        // The bubble is a child of the window and may lie over other widgets, so mouse events have
        // to pass through it to whatever is underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("valueIndicator"));
    }

    // Sizes the widget to the text, so it has to run before anyone reads width() or height() to
    // place the bubble, as updateValueIndicator() does.
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        const QFontMetrics metrics(font());
        // The width of "100" is the floor, which keeps the bubble from changing width as the label
        // goes from "9" to "10". The extra 12 leaves 6 pixels on either side of the centred text.
        const int w = qMax(metrics.horizontalAdvance(QStringLiteral("100")),
                           metrics.horizontalAdvance(m_text))
            + 12;
        resize(w, metrics.height() + 4 + kArrow);
        update();
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bubble(0, 0, width(), height() - kArrow);
        QPainterPath path;
        path.addRoundedRect(bubble, 4, 4);
        const double mid = width() / 2.0;
        QPolygonF arrow;
        // The arrow's base sits half a pixel inside the bubble so that antialiasing leaves no seam
        // between the two shapes.
        arrow << QPointF(mid - kArrow, bubble.bottom() - 0.5)
              << QPointF(mid + kArrow, bubble.bottom() - 0.5) << QPointF(mid, height());
        path.addPolygon(arrow);
        // The default odd-even rule would leave a hole where arrow and bubble overlap. Both
        // outlines run clockwise, so the winding rule fills the overlap.
        path.setFillRule(Qt::WindingFill);
        painter.fillPath(path, MainProgressBar::activeColor());
        painter.setPen(Qt::black);
        painter.drawText(bubble, Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// A function because the base class takes its settings in its constructor, before the body of
// MainProgressBar's own constructor can run.
SliderControl::Behaviour masterBehaviour()
{
    SliderControl::Behaviour b;
    b.minimum = MainProgressBar::kMinimum;
    b.maximum = MainProgressBar::kMaximum;
    b.singleStep = MainProgressBar::kSingleStep;
    b.pageStep = MainProgressBar::kPageStep;
    return b;
}

} // namespace

MainProgressBar::MainProgressBar(QWidget *parent)
    : SliderControl(masterBehaviour(), parent)
{
    setObjectName(QStringLiteral("masterSlider"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

MainProgressBar::~MainProgressBar()
{
    // The bubble's parent is the top-level window, not this slider, so it would outlive the slider
    // without this. If the window has already destroyed it, the QPointer is null and the delete
    // does nothing.
    delete m_valueIndicator.data();
}

void MainProgressBar::setSliderValue(double value)
{
    // NaN compares unequal even to itself, so it would defeat the check below and end up in the
    // drawing coordinates; it becomes 0. Other values are clamped: 130 is stored as 100, -5 as 0.
    value = std::isnan(value) ? kMinimum : qBound(kMinimum, value, kMaximum);
    if (value == m_sliderValue)
        return;
    m_sliderValue = value;
    // During a drag the owner stores the picked value back through here, and this is what makes
    // the bubble follow. Outside a drag the call returns at once.
    updateValueIndicator();
    update();
}

QString MainProgressBar::labelFor(double value)
{
    // std::round rounds halves away from zero: 0.4 -> 0, 49.5 -> 50, 99.5 -> 100.
    return QString::number(qint64(std::round(value)));
}

double MainProgressBar::trackLeft() const
{
    // The halo must fit at both ends, so the track stops one halo radius short of the edge.
    return kHaloRadius;
}

double MainProgressBar::trackWidth() const
{
    // A widget 200 wide gets a track of 176, from x = 12 to 188. The floor of 1 keeps the width
    // positive when the widget is narrower than the two halo radii.
    return qMax(1.0, width() - 2 * kHaloRadius);
}

SliderTrack MainProgressBar::track() const
{
    return { trackLeft(), trackWidth() };
}

double MainProgressBar::valueAt(double x) const
{
    return valueAtCoordinate(x);
}

double MainProgressBar::thumbCenterX(double value) const
{
    return coordinateOfValue(value);
}

bool MainProgressBar::isValueIndicatorShown() const
{
    return m_valueIndicator && m_valueIndicator->isVisible();
}

QString MainProgressBar::valueIndicatorText() const
{
    // The cast holds because updateValueIndicator() stores nothing but a ValueIndicator here.
    // Hiding the bubble does not clear its text, so the last label can still be read after a drag.
    return m_valueIndicator ? static_cast<ValueIndicator *>(m_valueIndicator.data())->text()
                            : QString();
}

QSize MainProgressBar::sizeHint() const
{
    return QSize(200, 28);
}

QSize MainProgressBar::minimumSizeHint() const
{
    // 48 by 24: one halo fits in the height, and at this width 24 pixels of track are left between
    // the two margins.
    return QSize(int(4 * kHaloRadius), int(2 * kHaloRadius));
}

void MainProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double cy = height() / 2.0;
    const double left = trackLeft();
    const double right = left + trackWidth();
    const double thumbX = thumbCenterX(m_sliderValue);
    const double radius = kTrackHeight / 2;

    painter.setPen(Qt::NoPen);
    painter.setBrush(inactiveColor());
    painter.drawRoundedRect(QRectF(left, cy - radius, right - left, kTrackHeight), radius, radius);
    painter.setBrush(activeColor());
    // Painted over the full-length inactive bar, so it has to come second.
    painter.drawRoundedRect(QRectF(left, cy - radius, thumbX - left, kTrackHeight), radius, radius);

    if (isDragging() || m_hovered || m_keyboardFocus) {
        QColor halo = activeColor();
        // A drag wins over hover and focus: its halo has alpha 61 of 255, against 31 for the other
        // two.
        halo.setAlpha(isDragging() ? 0x3D : 0x1F);
        painter.setBrush(halo);
        painter.drawEllipse(QPointF(thumbX, cy), kHaloRadius, kHaloRadius);
    }

    // A soft shadow under the thumb whose spread and offset follow its elevation.
    const double elevation = isDragging() ? kPressedThumbElevation : kThumbElevation;
    const QPointF shadowCenter(thumbX, cy + elevation / 2);
    // Translucent discs are stacked from the largest to the smallest, so the shadow is darkest
    // near the thumb. At elevation 3 the radii are 7.5, 7 and 6.5 with an offset of 1.5; while
    // pressed, at 2, they are 7 and 6.5 with an offset of 1. The thumb is painted last and covers
    // the middle.
    for (int ring = int(std::ceil(elevation)); ring >= 1; --ring) {
        painter.setBrush(QColor(0, 0, 0, 36));
        painter.drawEllipse(shadowCenter, kThumbRadius + ring * 0.5, kThumbRadius + ring * 0.5);
    }
    painter.setBrush(activeColor());
    painter.drawEllipse(QPointF(thumbX, cy), kThumbRadius, kThumbRadius);
}

void MainProgressBar::dragChanged()
{
    if (isDragging())
        updateValueIndicator();
    else
        hideValueIndicator();
    // Halo and shadow both depend on isDragging(), so a repaint is needed even when the value has
    // not changed.
    update();
}

void MainProgressBar::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void MainProgressBar::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// Coming back to the window gives focus with a different reason, so a halo set by Tab does not
// return after the user switches away and back.
void MainProgressBar::focusInEvent(QFocusEvent *event)
{
    // The halo marks keyboard focus, not the focus a click leaves behind.
    m_keyboardFocus
        = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    SliderControl::focusInEvent(event);
}

void MainProgressBar::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    update();
    SliderControl::focusOutEvent(event);
}

void MainProgressBar::updateValueIndicator()
{
    // Values the owner stores outside a drag, such as ordinary progress, must not bring the bubble
    // up.
    if (!isDragging())
        return;
    QWidget *top = window();
    if (top == this)
        return; // a slider on its own has no room above itself
    // If the slider has been moved into another window, the old bubble belongs to the wrong one:
    // it is deleted and a new one made in the current window.
    if (!m_valueIndicator || m_valueIndicator->parentWidget() != top) {
        delete m_valueIndicator.data();
        m_valueIndicator = new ValueIndicator(top);
    }
    auto *indicator = static_cast<ValueIndicator *>(m_valueIndicator.data());
    indicator->setText(label());
    // The top of the halo above the thumb's centre, in window coordinates. In a slider 28 high
    // that is y = 14 - 12 = 2 of the slider.
    const QPoint thumb = mapTo(
        top,
        QPoint(int(std::lround(thumbCenterX(m_sliderValue))), int(height() / 2.0 - kHaloRadius)));
    // The bubble is centred on that point and its arrow's tip touches it. With the thumb at x =
    // 100 and a bubble 40 wide, its left edge is at 80. This relies on setText() having set the
    // size above.
    indicator->move(thumb.x() - indicator->width() / 2, thumb.y() - indicator->height());
    indicator->show();
    // Sibling widgets created or raised later would otherwise cover the bubble.
    indicator->raise();
}

void MainProgressBar::hideValueIndicator()
{
    // Hidden rather than deleted, so the next drag in the same window reuses it.
    if (m_valueIndicator)
        m_valueIndicator->hide();
}

} // namespace pelorin
