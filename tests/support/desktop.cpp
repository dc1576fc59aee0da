// Desktop driving through xdotool, xprop and ImageMagick's import.
#include "support/desktop.h"

#include "support/fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace pelorin::testing {

// Runs desktop tools as child processes and drives one player process from start to exit. The
// window searches, property reads, screenshots and stack dumps pass through run(), which blocks
// until the tool ends and looks at neither its exit code nor its standard error. A tool that fails
// to start, times out or prints nothing therefore gives the same empty string. A PlayerProcess is
// started, looked up by window title and then ended through closeAndWait() or finish(), which
// share waitForEnd() for the exit code.
QString run(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

PlayerProcess::PlayerProcess(const QString &executable)
    : m_executable(executable.isEmpty()
                       ? QDir(binDirectory()).filePath(QStringLiteral("pelorin-player"))
                       : executable)
{
}

// Kills without asking first, so a test that returns early leaves no player behind.
PlayerProcess::~PlayerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString PlayerProcess::harness()
{
    return QDir(binDirectory()).filePath(QStringLiteral("pelorin-test-harness"));
}

bool PlayerProcess::start(const QProcessEnvironment &env, const QStringList &arguments)
{
    QProcessEnvironment e = env;
    // A value such as offscreen would leave no X11 window for xdotool to find.
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_process.setProcessEnvironment(e);
    m_process.start(m_executable, arguments);
    return m_process.waitForStarted(5000);
}

QString PlayerProcess::waitForWindow(const QString &title, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // xdotool takes the name as a regular expression. Escaping and anchoring make it match the
        // whole title, so "a.b" finds neither "axb" nor "a.b 2".
        const QString ids = run(
            QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
              QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$") });
        if (!ids.isEmpty())
            return ids.split(QLatin1Char('\n')).first();
        if (m_process.state() == QProcess::NotRunning)
            return {};
        QThread::msleep(100);
    }
    return {};
}

QString PlayerProcess::standardError()
{
    // Reading drains the process's buffer, so the text is gathered in m_stderr and each call
    // returns everything read so far.
    m_stderr += m_process.readAllStandardError();
    return QString::fromLocal8Bit(m_stderr);
}

int PlayerProcess::closeAndWait(const QString &windowId, int timeoutMs)
{
    // Asks the window manager to close the window, so the player runs its own close handling;
    // finish() sends a terminate request instead.
    run(QStringLiteral("wmctrl"), { QStringLiteral("-i"), QStringLiteral("-c"), windowId });
    return waitForEnd(timeoutMs);
}

int PlayerProcess::finish(int timeoutMs)
{
    if (m_process.state() != QProcess::NotRunning)
        m_process.terminate();
    return waitForEnd(timeoutMs);
}

// Returns the player's exit code, or -1 for both a timeout and a crash; the warning tells them
// apart.
int PlayerProcess::waitForEnd(int timeoutMs)
{
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs)) {
        // Where it waits, when a debugger is at hand, before it is killed.
        QString threads;
        // The stacks can only be read while the process lives. With gdb present, a hang may take
        // up to a minute longer than timeoutMs.
        if (!QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
            threads = run(QStringLiteral("gdb"),
                          { QStringLiteral("-p"), QString::number(m_process.processId()),
                            QStringLiteral("-batch"), QStringLiteral("-ex"),
                            QStringLiteral("thread apply all bt") },
                          60000);
        m_process.kill();
        m_process.waitForFinished(3000);
        qWarning("the player did not end within %d ms\n%s\n%s", timeoutMs,
                 qPrintable(standardError().right(4000)), qPrintable(threads.right(20000)));
        return -1;
    }
    standardError();
    if (m_process.exitStatus() == QProcess::NormalExit)
        return m_process.exitCode();
    qWarning("the player crashed\n%s", qPrintable(standardError().right(4000)));
    return -1;
}

QString installedPlayer()
{
    static QTemporaryDir *prefix = nullptr;
    static QString player;
    // The install is tried once per process. After a failure prefix stays set, so later calls
    // return the empty path without trying again.
    if (!prefix) {
        prefix = new QTemporaryDir; // lives as long as the process
        QProcess install;
        install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        install.start(QStringLiteral("cmake"),
                      { QStringLiteral("--install"), QDir(binDirectory()).filePath(".."),
                        QStringLiteral("--prefix"), prefix->path() });
        if (install.waitForFinished(60000) && install.exitStatus() == QProcess::NormalExit
            && install.exitCode() == 0)
            player = QDir(prefix->path()).filePath(QStringLiteral("bin/pelorin-player"));
    }
    return player;
}

QStringList windowsTitled(const QString &title)
{
    const QString ids
        = run(QStringLiteral("xdotool"),
              { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$") });
    // Splitting an empty string would give a list holding one empty id.
    return ids.isEmpty() ? QStringList {} : ids.split(QLatin1Char('\n'));
}

QString windowProperty(const QString &windowId, const QString &property)
{
    return run(QStringLiteral("xprop"), { QStringLiteral("-id"), windowId, property });
}

QRect windowGeometry(const QString &windowId)
{
    const QString out
        = run(QStringLiteral("xdotool"),
              { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), windowId });
    // Moving keeps the size, so the order of the lines doesn't matter: X=10, Y=20, WIDTH=324,
    // HEIGHT=184 gives QRect(10, 20, 324, 184). Other keys are ignored, and empty output leaves a
    // null rectangle.
    QRect r;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const auto kv = line.split(QLatin1Char('='));
        if (kv.size() != 2)
            continue;
        const int v = kv[1].toInt();
        if (kv[0] == QLatin1String("X"))
            r.moveLeft(v);
        else if (kv[0] == QLatin1String("Y"))
            r.moveTop(v);
        else if (kv[0] == QLatin1String("WIDTH"))
            r.setWidth(v);
        else if (kv[0] == QLatin1String("HEIGHT"))
            r.setHeight(v);
    }
    return r;
}

QImage screenshot()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    run(QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), path },
        20000);
    // The image is loaded into memory before dir deletes the file on return; if no file was
    // written, the result is a null image.
    return QImage(path);
}

} // namespace pelorin::testing
