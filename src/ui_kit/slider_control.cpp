// SliderControl: the sliders' pointer and key input. UI thread only.
#include "ui_kit/slider_control.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace pelorin {

// Turns mouse and key input into values for valuePicked(), with dragChanged() called when a drag
// starts or ends. A left press starts the drag and moves update its value; release or hiding ends
// it, as do Escape and focus loss where the behaviour says so. The behaviour also decides whether
// values go out during the drag or once on release, in which case a cancelled drag delivers none.
// The last value sent is kept so that moves which change nothing are not passed on.
SliderControl::SliderControl(const Behaviour &behaviour, QWidget *parent)
    : QWidget(parent)
    , m_behaviour(behaviour)
{
}

double SliderControl::valueAtCoordinate(double coordinate) const
{
    return m_behaviour.minimum
        + track().shareAt(coordinate) * (m_behaviour.maximum - m_behaviour.minimum);
}

double SliderControl::coordinateOfValue(double value) const
{
    // The maximum must differ from the minimum, as their distance is the divisor. From 0 to 200,
    // the value 50 is a share of 0.25.
    return track().coordinateOf((value - m_behaviour.minimum)
                                / (m_behaviour.maximum - m_behaviour.minimum));
}

double SliderControl::coordinateOf(QPointF position) const
{
    return m_behaviour.orientation == Qt::Horizontal ? position.x() : position.y();
}

void SliderControl::pick(double value)
{
    m_lastPicked = value;
    valuePicked(value);
}

void SliderControl::endDrag()
{
    // Cleared first, so dragChanged() already finds the drag over.
    m_dragging = false;
    dragChanged();
}

void SliderControl::cancelDrag()
{
    if (m_dragging)
        endDrag();
}

void SliderControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !takesPressAt(event->position())) {
        event->ignore();
        return;
    }
    m_dragging = true;
    m_dragValue = valueAtCoordinate(coordinateOf(event->position()));
    if (m_behaviour.picks == Picks::WhileDragging) {
        // A click on the track is one value.
        if (m_behaviour.pressRepeatsShownValue) {
            pick(m_dragValue);
        } else {
            // Starts from what is shown, not from the last drag's value, so a press on the shown
            // value sends nothing and later moves compare against it.
            m_lastPicked = shownValue();
            if (m_dragValue != m_lastPicked)
                pick(m_dragValue);
        }
    }
    dragChanged();
}

void SliderControl::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        event->ignore(); // a hover move: the parent may want it
        return;
    }
    m_dragValue = valueAtCoordinate(coordinateOf(event->position()));
    if (m_behaviour.picks == Picks::OnRelease) {
        dragChanged();
        return;
    }
    // Every move of the drag that lands on another value is passed on at once.
    if (m_dragValue != m_lastPicked)
        pick(m_dragValue);
}

void SliderControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The drag is over before the value goes out. That value is from the last press or move; the
    // release position is not read.
    endDrag();
    if (m_behaviour.picks == Picks::OnRelease)
        valuePicked(m_dragValue);
}

void SliderControl::keyPressEvent(QKeyEvent *event)
{
    if (m_behaviour.escapeEndsDrag && m_dragging && event->key() == Qt::Key_Escape) {
        cancelDrag();
        return;
    }
    // Without a single step, all keys go to the base class, Home, End and the page keys included.
    if (m_behaviour.singleStep <= 0.0) {
        QWidget::keyPressEvent(event);
        return;
    }
    double value = shownValue();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        value -= m_behaviour.singleStep;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        value += m_behaviour.singleStep;
        break;
    case Qt::Key_PageDown:
        value -= m_behaviour.pageStep;
        break;
    case Qt::Key_PageUp:
        value += m_behaviour.pageStep;
        break;
    case Qt::Key_Home:
        value = m_behaviour.minimum;
        break;
    case Qt::Key_End:
        value = m_behaviour.maximum;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // From 0 to 1 with a step of 0.05, Right at 0.98 gives 1. The value is sent even when the
    // clamp leaves it at the one shown.
    pick(std::clamp(value, m_behaviour.minimum, m_behaviour.maximum));
}

void SliderControl::hideEvent(QHideEvent *event)
{
    // A hidden widget gets no release: the drag ends here.
    cancelDrag();
    QWidget::hideEvent(event);
}

void SliderControl::focusOutEvent(QFocusEvent *event)
{
    if (m_behaviour.focusLossEndsDrag)
        cancelDrag();
    QWidget::focusOutEvent(event);
}

} // namespace pelorin
