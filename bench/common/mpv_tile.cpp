// One mpv window of the peer benchmark and its IPC socket.
#include "common/mpv_tile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace pelorin::bench {

// Runs one mpv process from launch to exit. The constructor starts it, connectIpc() retries until
// its socket answers, property() sends one request and waits for the matching reply, and the
// destructor ends the process. property() needs a connectIpc() that returned true. The waits block
// the calling thread up to a limit.
MpvTile::MpvTile(const QString &clip, QRect rect, const QString &socketPath)
    : m_socketPath(socketPath)
{
    QFile::remove(socketPath);
    const QString geometry = QStringLiteral("--geometry=%1x%2+%3+%4")
                                 .arg(rect.width())
                                 .arg(rect.height())
                                 .arg(rect.x())
                                 .arg(rect.y());
    m_process.setProgram(QStringLiteral("mpv"));
    // The "--" ends the options, so a clip whose name starts with a dash is still read as a file.
    m_process.setArguments({ "--no-config", "--vo=x11", "--hwdec=no", "--ao=pulse", "--loop",
                             "--input-ipc-server=" + socketPath, geometry, "--no-border",
                             "--msg-level=all=error", "--", clip });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start();
}

MpvTile::~MpvTile()
{
    if (m_ipc.state() == QLocalSocket::ConnectedState) {
        m_ipc.write("{\"command\":[\"quit\"]}\n");
        m_ipc.flush();
    } else {
        m_process.terminate();
    }
    // mpv gets 5 seconds to leave by itself. The wait after kill() reaps it before the QProcess
    // member is destroyed.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    QFile::remove(m_socketPath);
}

bool MpvTile::connectIpc(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        m_ipc.connectToServer(m_socketPath);
        if (m_ipc.waitForConnected(500))
            return true;
        // Once mpv has exited its socket will not appear, so waiting out the timeout would be
        // pointless.
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(100);
    }
    return false;
}

QString MpvTile::failure() const
{
    if (m_process.state() == QProcess::NotRunning)
        return QStringLiteral("mpv %1 (exit code %2; is mpv installed?)")
            .arg(m_process.errorString())
            .arg(m_process.exitCode());
    return m_ipc.errorString();
}

std::optional<double> MpvTile::property(const char *name)
{
    // A fresh number for each request keeps a late reply to one that timed out from being taken
    // for this one.
    const int request = m_nextRequest++;
    const QJsonObject command { { "command", QJsonArray { "get_property", name } },
                                { "request_id", request } };
    m_ipc.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_ipc.flush();
    // Replies and mpv's own events share the socket: skip lines until ours comes.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000) {
        if (!m_ipc.canReadLine() && !m_ipc.waitForReadyRead(500))
            continue;
        while (m_ipc.canReadLine()) {
            const QJsonObject reply = QJsonDocument::fromJson(m_ipc.readLine()).object();
            // A line without a request_id reads as -1, which matches no request because the
            // numbers start at 1.
            if (reply.value("request_id").toInt(-1) != request)
                continue;
            if (reply.value("error").toString() != QLatin1String("success"))
                return std::nullopt;
            // Data that is not a number comes back as 0, not as nullopt.
            return reply.value("data").toDouble();
        }
    }
    return std::nullopt;
}

} // namespace pelorin::bench
