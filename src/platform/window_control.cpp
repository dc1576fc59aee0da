// Window control through Qt's window API (the window manager does the work on X11).
#include "platform/window_control.h"

#include <QWidget>
#include <QWindow>

namespace pelorin {

WindowControl::WindowControl(QWidget *window)
    : m_window(window)
{
}

void WindowControl::ensureInitialized() { }

void WindowControl::waitUntilReadyToShow()
{
    m_window->setWindowState(Qt::WindowNoState);
}

void WindowControl::setTitle(const QString &title)
{
    m_window->setWindowTitle(title);
}

void WindowControl::setTitleBarHidden()
{
    // A frameless top-level that the window manager still treats as a normal window.
    m_window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
}

void WindowControl::showActive()
{
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

void WindowControl::minimize()
{
    m_window->showMinimized();
}
void WindowControl::maximize()
{
    m_window->showMaximized();
}
void WindowControl::restore()
{
    m_window->showNormal();
}
bool WindowControl::isMaximized() const
{
    return m_window->isMaximized();
}
void WindowControl::close()
{
    m_window->close();
}

void WindowControl::startSystemMove()
{
    if (m_window->isFullScreen())
        return;
    if (QWindow *handle = m_window->windowHandle())
        handle->startSystemMove();
}

void WindowControl::setFullScreen(bool fullScreen)
{
    // Only the full-screen flag changes: a maximized window is maximized again afterwards.
    const Qt::WindowStates state = m_window->windowState();
    m_window->setWindowState(fullScreen ? state | Qt::WindowFullScreen
                                        : state & ~Qt::WindowFullScreen);
}

bool WindowControl::isFullScreen() const
{
    return m_window->isFullScreen();
}

void WindowControl::bringToFront()
{
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->activateWindow();
}

} // namespace pelorin
