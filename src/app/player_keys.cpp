// The player keys: an event filter on the main window, which sees a key only when the
// focused widget and its parents left it.
#include "app/player_keys.h"

#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/media_view.h"
#include "models/deck_store.h"
#include "platform/window_control.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QAbstractButton>
#include <QApplication>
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
    if (modifiers != Qt::NoModifier)
        return false;
    switch (event.key()) {
    case Qt::Key_Space:
        playOrPauseAll();
        return true;
    case Qt::Key_Left:
        for (ControlOverlay *controls : tileControls())
            controls->backPressed();
        return true;
    case Qt::Key_Right:
        for (ControlOverlay *controls : tileControls())
            controls->forwardPressed();
        return true;
    case Qt::Key_M:
        for (ControlOverlay *controls : tileControls())
            controls->volumeButtonPressed();
        return true;
    case Qt::Key_F:
    case Qt::Key_F11:
        m_windowControl.setFullScreen(!m_windowControl.isFullScreen());
        return true;
    case Qt::Key_Escape:
        if (!m_windowControl.isFullScreen())
            return false;
        m_windowControl.setFullScreen(false);
        return true;
    default:
        return false;
    }
}

QList<ControlOverlay *> PlayerKeys::tileControls() const
{
    QList<ControlOverlay *> all;
    for (DeckTile *tile : m_store.read().VideoWidgets()) {
        auto *window = dynamic_cast<VideoPlayerWindow *>(tile);
        if (!window || !window->hasPlayerContainer())
            continue;
        VlcPlayerView *view = window->playerContainer();
        if (view->hasTargetVideo() && view->targetVideo()->controls())
            all << view->targetVideo()->controls();
    }
    return all;
}

void PlayerKeys::playOrPauseAll()
{
    const QList<ControlOverlay *> controls = tileControls();
    // The state is each player's last report, as each tile's own button reads it.
    bool anyPlaying = false;
    auto playing = [](ControlOverlay *tile) {
        return tile->player() && tile->player()->isPlaying();
    };
    for (ControlOverlay *tile : controls)
        anyPlaying = anyPlaying || playing(tile);
    for (ControlOverlay *tile : controls) {
        if (!anyPlaying || playing(tile))
            tile->playPausePressed();
    }
}

} // namespace pelorin
