// The window frame's icon buttons: a glyph drawn from our own painter paths, with the
// padding, colours and glyph size the title bar gives it. Not focusable: a title bar's
// buttons are for the pointer, the menus take the keyboard.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QPainterPath>

namespace pelorin {

class FrameButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Glyph { AddCircle, QuestionMark, Minimize, Maximize, Close };

    // The glyphs are drawn in a 24-unit box and scaled to the glyph size.
    static constexpr int kGlyphBox = 24;

    explicit FrameButton(Glyph glyph, QWidget *parent = nullptr);

    Glyph glyph() const { return m_glyph; }
    int glyphSize() const { return m_glyphSize; }
    void setGlyphSize(int size);
    QMargins padding() const { return m_padding; }
    void setPadding(const QMargins &padding);
    // An invalid colour means the palette's button text colour.
    QColor glyphColor() const;
    void setGlyphColor(const QColor &color);
    // An invalid colour means no background of its own (the bar shows through).
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The outline to stroke (and, for the question mark's dot, to fill) in the glyph box.
    static QPainterPath strokePath(Glyph glyph);
    static QPainterPath fillPath(Glyph glyph);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Glyph m_glyph;
    int m_glyphSize = 14;
    QMargins m_padding { 8, 8, 8, 8 };
    QColor m_glyphColor;
    QColor m_background;
    bool m_hovered = false;
};

} // namespace pelorin
