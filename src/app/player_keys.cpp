// The player keys: an event filter on the main window, which sees a key only when the
// focused widget and its parents left it.
#include "app/player_keys.h"

#include "media/media_view.h"
#include "media/tile_snapshots.h"
#include "models/deck_store.h"
#include "platform/window_control.h"
#include "rules/tile_commands.h"
#include "rules/tile_tracks.h"
#include "widgets/main_containers/window_grid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>

namespace pelorin {

PlayerKeys::PlayerKeys(DeckStore &store, WindowControl &windowControl, QAbstractButton *addButton,
                       QWidget *window)
    : QObject(window)
    , m_store(store)
    , m_windowControl(windowControl)
    , m_addButton(addButton)
    , m_window(window)
{
    window->installEventFilter(this);
    // The window itself holds the focus, so that on activation Qt does not hand it to the
    // first focusable control (the master slider, which would then take the arrows); a
    // click on a tile or the body takes it back from a control clicked before.
    window->setFocusPolicy(Qt::ClickFocus);
    window->setFocus(Qt::OtherFocusReason);
}

bool PlayerKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::KeyPress
        && !QApplication::activePopupWidget() && handle(*static_cast<QKeyEvent *>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

bool PlayerKeys::handle(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier) {
        switch (event.key()) {
        case Qt::Key_O:
            m_addButton->click();
            return true;
        case Qt::Key_Q:
            QCoreApplication::quit();
            return true;
        default:
            return false;
        }
    }
    if (modifiers == Qt::AltModifier) {
        switch (event.key()) {
        case Qt::Key_Period:
        case Qt::Key_Comma:
            // While locked: the tile under the pointer one picture later / earlier against
            // the group. Held down, the key repeats: one picture per repeat.
            if (MediaPlayer *player = playerUnderPointer())
                commands().nudge(*player, event.key() == Qt::Key_Period ? 1 : -1);
            return true;
        default:
            return false;
        }
    }
    if (modifiers != Qt::NoModifier)
        return false;
    switch (event.key()) {
    case Qt::Key_Space:
        commands().playOrPauseAll();
        return true;
    case Qt::Key_Left:
        commands().jumpAllBack();
        return true;
    case Qt::Key_Right:
        commands().jumpAllForward();
        return true;
    case Qt::Key_M:
        commands().toggleMuteAll();
        return true;
    case Qt::Key_R:
        commands().toggleLoopAll();
        return true;
    case Qt::Key_L:
        commands().toggleLock();
        return true;
    case Qt::Key_A:
        // The tile under the pointer is the reference, else the first tile.
        commands().alignBySound(playerUnderPointer());
        return true;
    case Qt::Key_Period:
    case Qt::Key_Comma:
        // Held down, the key repeats: one step per repeat.
        step(event.key() == Qt::Key_Period ? 1 : -1);
        return true;
    case Qt::Key_V:
    case Qt::Key_B:
        // The tile under the pointer only: its next subtitle track (Off among them) or
        // its next sound track.
        if (MediaPlayer *player = playerUnderPointer()) {
            if (event.key() == Qt::Key_V)
                commands().tracks().cycleSubtitles(*player);
            else
                commands().tracks().cycleSound(*player);
        }
        return true;
    case Qt::Key_F:
    case Qt::Key_F11:
        m_windowControl.setFullScreen(!m_windowControl.isFullScreen());
        return true;
    case Qt::Key_Escape:
        // An alignment on its way stops first; then a focused tile goes back to the grid;
        // the next Esc leaves full screen.
        if (commands().cancelAlignment())
            return true;
        if (commands().leaveFocus())
            return true;
        if (!m_windowControl.isFullScreen())
            return false;
        m_windowControl.setFullScreen(false);
        return true;
    case Qt::Key_0:
        return commands().resetZoom(); // while a tile is focused, or every tile while locked
    case Qt::Key_BracketLeft:
        commands().slowDownAll();
        return true;
    case Qt::Key_BracketRight:
        commands().speedUpAll();
        return true;
    case Qt::Key_S:
        saveSnapshots();
        return true;
    case Qt::Key_Backspace:
        commands().resetSpeed();
        return true;
    default:
        return false;
    }
}

TileCommands &PlayerKeys::commands() const
{
    return TileCommands::instance();
}

MediaView *PlayerKeys::viewUnderPointer() const
{
    for (QWidget *w = QApplication::widgetAt(QCursor::pos()); w; w = w->parentWidget()) {
        if (auto *view = qobject_cast<MediaView *>(w))
            return view;
        if (w == m_window)
            break;
    }
    return nullptr;
}

MediaPlayer *PlayerKeys::playerUnderPointer() const
{
    MediaView *view = viewUnderPointer();
    return view ? view->player() : nullptr;
}

void PlayerKeys::saveSnapshots()
{
    // The grid as it looks now (its tiles' last painted frames and controls), and every
    // tile's picture at its video's own size.
    QImage grid;
    if (auto *area = m_window->findChild<WindowGrid *>())
        grid = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    TileSnapshots::instance().save(commands().players(), grid);
}

void PlayerKeys::step(int frames)
{
    // The tile under the pointer, if any, else every paused tile.
    if (MediaView *view = viewUnderPointer()) {
        if (MediaPlayer *player = view->player())
            commands().stepFrame(*player, frames);
        return;
    }
    commands().stepAllPaused(frames);
}

} // namespace pelorin
