// The title bar's menu bar: File and Help, whose entries only show a short notification
// at the bottom of the window. Presses on its empty part go on to the title bar, so the
// window can be dragged and maximized from there.
#pragma once

#include <QMenuBar>

namespace pelorin {

class PelorinMenuBar : public QMenuBar
{
    Q_OBJECT
public:
    static constexpr int kHeight = 28;

    explicit PelorinMenuBar(QWidget *parent = nullptr);

    QMenu *fileMenu() const { return m_fileMenu; }
    QMenu *helpMenu() const { return m_helpMenu; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void addEntry(QMenu *menu, const QString &label, const QString &notification);
    bool isEmptyPlace(const QPoint &pos) const;

    QMenu *m_fileMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    bool m_pressOnEmptyPlace = false; // the title bar owns this press and its drag
};

} // namespace pelorin
