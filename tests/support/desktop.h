// Driving the built program on a real X display (Xvfb + openbox): start it, find its
// window, read window-manager properties, take screenshots, send pointer input.
#pragma once

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pelorin::testing {

// Runs a command, returns its standard output (trimmed); empty on failure.
QString run(const QString &program, const QStringList &args, int timeoutMs = 10000);

class PlayerProcess
{
public:
    // Starts `executable` (default: the built player) with an optional environment addition.
    explicit PlayerProcess(const QString &executable = QString());
    ~PlayerProcess();

    // The test harness: the player with `files` added at start, as if dropped.
    static QString harness();

    bool start(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
               const QStringList &arguments = {});
    // Waits until a window titled `title` is mapped; returns its X id or 0.
    QString waitForWindow(const QString &title, int timeoutMs = 15000);
    // Asks the window manager to close the window (as a user's close would), waits for
    // the process and returns its exit code; -1 if it crashed or had to be killed.
    int closeAndWait(const QString &windowId, int timeoutMs = 5000);
    // Ends the process with SIGTERM and returns its exit code; -1 as above.
    int finish(int timeoutMs = 5000);
    QProcess &process() { return m_process; }
    QString standardError();
    // Waits for the process to end: its exit code, or -1 (and why, on the test's log: its
    // standard error and, when it did not end, its threads' backtraces) when it crashed or had
    // to be killed.
    int waitForEnd(int timeoutMs);

private:
    QString m_executable;
    QProcess m_process;
    QByteArray m_stderr;
};

// The player installed once per test process with `cmake --install` into a temporary
// prefix: the path of its bin/pelorin-player link, or an empty string if the install failed.
QString installedPlayer();
// The X ids of the mapped windows titled `title`.
QStringList windowsTitled(const QString &title);

// xprop of one property of a window, e.g. "_NET_WM_STATE".
QString windowProperty(const QString &windowId, const QString &property);
// The window's geometry in root coordinates (xdotool getwindowgeometry).
QRect windowGeometry(const QString &windowId);
// A screenshot of the whole screen.
QImage screenshot();

} // namespace pelorin::testing
