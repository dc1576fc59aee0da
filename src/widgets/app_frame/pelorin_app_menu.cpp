// Menu bar entries, look and the hand-over of empty-place presses to the title bar.
#include "widgets/app_frame/pelorin_app_menu.h"

#include "widgets/app_frame/notification_bar.h"

#include <QMouseEvent>

namespace pelorin {

namespace {
// The frame's button look: black, green 0xFF0DAC20 text, padding 12 across and 2 down.
// Hovered and keyboard-selected entries get a faint green shade so the keyboard user
// sees where they are.
const char *const kStyleSheet = R"(
QMenuBar { background: black; border: none; }
QMenuBar::item { background: black; color: #0DAC20; padding: 2px 12px; }
QMenuBar::item:selected, QMenuBar::item:pressed { background: #0A2A0E; }
QMenu { background: black; border: 1px solid #0A2A0E; padding: 0px; }
QMenu::item { background: black; color: #0DAC20; padding: 2px 12px; }
QMenu::item:selected { background: #0A2A0E; }
)";
} // namespace

PelorinMenuBar::PelorinMenuBar(QWidget *parent)
    : QMenuBar(parent)
{
    setObjectName(QStringLiteral("menuBar"));
    setNativeMenuBar(false); // it lives inside the title bar, never in a desktop's global menu
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QString::fromLatin1(kStyleSheet));

    m_fileMenu = addMenu(tr("&File"));
    addEntry(m_fileMenu, tr("&Save Play List"), tr("Play List Saved!"));
    addEntry(m_fileMenu, tr("&Open Play List"), tr("Quit!"));
    m_helpMenu = addMenu(tr("&Help"));
    addEntry(m_helpMenu, tr("&About"), tr("About!"));
    addEntry(m_helpMenu, tr("Upgrade"), tr("Upgrade!"));

    // Qt lays the titles out from the top; padding of half the spare height puts them in
    // the middle of the 28 pixels, level with the title bar's glyphs.
    ensurePolished();
    const int itemHeight = actionGeometry(m_fileMenu->menuAction()).height();
    const int margin = qMax(0, (kHeight - itemHeight) / 2);
    setStyleSheet(QString::fromLatin1(kStyleSheet)
                  + QStringLiteral("QMenuBar { padding: %1px 0px; }").arg(margin));
}

void PelorinMenuBar::addEntry(QMenu *menu, const QString &label, const QString &notification)
{
    // The menu closes itself on a choice; the entry does nothing but notify.
    QAction *action = menu->addAction(label);
    connect(action, &QAction::triggered, this,
            [this, notification] { NotificationBar::of(this)->showNotification(notification); });
}

bool PelorinMenuBar::isEmptyPlace(const QPoint &pos) const
{
    return actionAt(pos) == nullptr;
}

// Presses on the empty place are ignored here so that Qt hands them, and the moves and
// release that follow, to the title bar.
void PelorinMenuBar::mousePressEvent(QMouseEvent *event)
{
    m_pressOnEmptyPlace = isEmptyPlace(event->position().toPoint());
    if (m_pressOnEmptyPlace) {
        event->ignore();
        return;
    }
    QMenuBar::mousePressEvent(event);
}

void PelorinMenuBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressOnEmptyPlace && event->buttons() != Qt::NoButton) {
        event->ignore();
        return;
    }
    QMenuBar::mouseMoveEvent(event);
}

void PelorinMenuBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressOnEmptyPlace) {
        m_pressOnEmptyPlace = false;
        event->ignore();
        return;
    }
    QMenuBar::mouseReleaseEvent(event);
}

void PelorinMenuBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_pressOnEmptyPlace = isEmptyPlace(event->position().toPoint());
    if (m_pressOnEmptyPlace) {
        event->ignore();
        return;
    }
    QMenuBar::mouseDoubleClickEvent(event);
}

} // namespace pelorin
