// HarnessCommands: widgets are pressed with events sent straight to them, as Qt would
// deliver a real pointer's. UI thread only.
#include "support/harness_commands.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace pelorin::testing {

namespace {

void sendMouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    // `buttons` is the state after the event, so a press passes the left button and a release
    // passes none. A move has no button of its own, only held ones. sendEvent returns after the
    // widget has handled the event, so an event on the stack is enough.
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

HarnessCommands::HarnessCommands(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    m_window->installEventFilter(this);
    // The notifier fires from the event loop, so commands run on the UI thread between other
    // events and need no locking.
    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, &HarnessCommands::readCommand);
}

bool HarnessCommands::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends this event after the state has changed, so printState() reads the new one. The
    // event is only observed: the base class returns false and the window still gets it.
    if (watched == m_window && event->type() == QEvent::WindowStateChange)
        printState();
    return QObject::eventFilter(watched, event);
}

void HarnessCommands::printState()
{
    if (!m_window)
        return;
    const Qt::WindowStates s = m_window->windowState();
    // The flags can be combined, so the order decides: a maximized window that is then minimized
    // carries both and prints "minimized".
    const char *name = s & Qt::WindowMinimized ? "minimized"
        : s & Qt::WindowMaximized              ? "maximized"
        : s & Qt::WindowFullScreen             ? "fullscreen"
                                               : "normal";
    std::printf("state %s %dx%d\n", name, m_window->width(), m_window->height());
    // Standard output to a pipe is block-buffered, so without the flush a waiting test would not
    // see the line in time.
    std::fflush(stdout);
}

void HarnessCommands::readCommand()
{
    char line[256];
    const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
    // At end of input the descriptor stays readable, so the notifier would fire without end if it
    // were left enabled.
    if (n <= 0) {
        m_stdin->setEnabled(false);
        return;
    }
    line[n] = '\0';
    const QStringList commands
        = QString::fromLatin1(line).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Without a window or its "topBar" the lines just read are dropped, "state" included.
    auto *bar = m_window ? m_window->findChild<QWidget *>(QStringLiteral("topBar")) : nullptr;
    if (!bar)
        return;
    // The bar's empty middle, right of the menus and left of the window buttons.
    const QPoint middle(bar->width() / 2, bar->height() / 2);
    for (const QString &command : commands) {
        if (command == QLatin1String("state")) {
            printState();
        } else if (command == QLatin1String("doubleclick")) {
            // Qt delivers a double click as press, release, double-click, release: the third event
            // takes the place of the second press.
            sendMouse(bar, QEvent::MouseButtonPress, middle, Qt::LeftButton);
            sendMouse(bar, QEvent::MouseButtonRelease, middle, Qt::NoButton);
            sendMouse(bar, QEvent::MouseButtonDblClick, middle, Qt::LeftButton);
            sendMouse(bar, QEvent::MouseButtonRelease, middle, Qt::NoButton);
        } else if (command == QLatin1String("drag")) {
            // The moves go from (10, 5) to (50, 25) from the middle, with the button held, and the
            // release falls on the last point.
            sendMouse(bar, QEvent::MouseButtonPress, middle, Qt::LeftButton);
            for (int step = 1; step <= 5; ++step)
                sendMouse(bar, QEvent::MouseMove, middle + QPoint(10 * step, 5 * step),
                          Qt::LeftButton);
            sendMouse(bar, QEvent::MouseButtonRelease, middle + QPoint(50, 25), Qt::NoButton);
        } else if (auto *button
                   = bar->findChild<QAbstractButton *>(command + QLatin1String("Button"))) {
            // The command names the button, so "maximize" finds "maximizeButton"; a command that
            // matches no button does nothing.
            button->click();
        }
    }
}

} // namespace pelorin::testing
