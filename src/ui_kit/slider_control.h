// What the program's three sliders (the tile's seek bar and volume panel, the footer's
// master slider) do with the pointer and the keys: a left press starts a drag at the value
// under the pointer, moves with the button held follow it, the release ends it; Escape, a
// hide and a loss of focus may end it early. Each slider keeps its own painting, its own
// signal and what a value means; this base only tells it which value the user picked.
#pragma once

#include "ui_kit/slider_track.h"

#include <QWidget>

namespace pelorin {

class SliderControl : public QWidget
{
    Q_OBJECT
public:
    // When a drag hands its value on.
    enum class Picks {
        WhileDragging, // on the press and on every move to another value
        OnRelease, // once, when the button is released; an ended drag picks nothing
    };

    struct Behaviour
    {
        Qt::Orientation orientation = Qt::Horizontal; // the pointer coordinate that counts
        Picks picks = Picks::WhileDragging;
        // The values at the track's two ends: a share s of the track is
        // minimum + s * (maximum - minimum).
        double minimum = 0.0;
        double maximum = 1.0;
        // A press on the value the slider shows picks it again (WhileDragging only); when
        // false a press there picks nothing until the pointer moves to another value.
        bool pressRepeatsShownValue = true;
        // Escape during a drag ends it (a focused slider only; otherwise the key goes on).
        bool escapeEndsDrag = false;
        // Losing the focus during a drag (another window, a pop-up) ends it.
        bool focusLossEndsDrag = false;
        // The arrow keys (left/down less, right/up more), Page Up/Down and Home/End pick the
        // shown value moved by these, clamped; 0 leaves the keys to the parent.
        double singleStep = 0.0;
        double pageStep = 0.0;
    };

    bool isDragging() const { return m_dragging; }
    // Ends a drag without picking anything more (Escape, hidden, focus lost).
    void cancelDrag();

protected:
    SliderControl(const Behaviour &behaviour, QWidget *parent);

    // The slider's track in this widget's coordinates along its orientation.
    virtual SliderTrack track() const = 0;
    // The value the slider shows now (the last report or stored value): the keys step from
    // it, and a press on it may pick nothing (see pressRepeatsShownValue).
    virtual double shownValue() const = 0;
    // The user picked `value` (within minimum..maximum).
    virtual void valuePicked(double value) = 0;
    // Whether a left press at `position` starts a drag; one that does not is left to the
    // parent. Every press by default.
    virtual bool takesPressAt(QPointF) const { return true; }
    // A drag started or ended, or its thumb moved (OnRelease): repaints by default. A drag
    // that picks while dragging shows what its owner gives back, not the pointer.
    virtual void dragChanged() { update(); }

    const Behaviour &behaviour() const { return m_behaviour; }
    // The value under a coordinate along the track (clamped to its ends), and back.
    double valueAtCoordinate(double coordinate) const;
    double coordinateOfValue(double value) const;
    // Where the pointer holds the thumb during a drag.
    double dragValue() const { return m_dragValue; }

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    double coordinateOf(QPointF position) const;
    void pick(double value);
    void endDrag();

    Behaviour m_behaviour;
    bool m_dragging = false;
    double m_dragValue = 0.0;
    double m_lastPicked = 0.0; // within one drag, to skip moves that change nothing
};

} // namespace pelorin
