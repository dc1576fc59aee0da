// Window control of the operating system for the one main window: prepare, title,
// frameless, show active, minimize/maximize/restore, close, system-driven move, full
// screen.
#pragma once

#include <QString>

class QWidget;

namespace pelorin {

class WindowControl
{
public:
    explicit WindowControl(QWidget *window);

    void ensureInitialized();
    // Creates the native window in its normal state (not full screen, maximized or minimized).
    void waitUntilReadyToShow();
    void setTitle(const QString &title);
    void setTitleBarHidden();
    void showActive();

    void minimize();
    void maximize();
    void restore();
    bool isMaximized() const;
    void close();
    // Lets the window manager move the window with the pointer; nothing in full screen.
    void startSystemMove();
    // Full screen on the window's screen; leaving it returns to the state before.
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const;
    // Un-minimizes the window and asks for it to be the active one, in whatever state.
    void bringToFront();

    QWidget *window() const { return m_window; }

private:
    QWidget *m_window;
};

} // namespace pelorin
