// One mpv process playing a clip in its own borderless window at a given rectangle of the
// screen, and its JSON IPC socket, from which the benchmark reads properties.
#pragma once

#include <QLocalSocket>
#include <QProcess>
#include <QRect>
#include <QString>
#include <optional>

namespace pelorin::bench {

class MpvTile
{
public:
    // Starts `mpv --no-config --vo=x11 --hwdec=no --ao=pulse --loop` on `clip` in `rect`.
    MpvTile(const QString &clip, QRect rect, const QString &socketPath);
    ~MpvTile(); // quits mpv (kills it when it does not go)

    // Connects to the IPC socket, which mpv makes shortly after it starts.
    bool connectIpc(int timeoutMs);
    // A numeric property (`get_property`), or nothing when mpv cannot give it.
    std::optional<double> property(const char *name);
    qint64 pid() const { return m_process.processId(); }
    // Why mpv or its socket is not there, for the message of a failed run.
    QString failure() const;

private:
    QProcess m_process;
    QLocalSocket m_ipc;
    QString m_socketPath;
    int m_nextRequest = 1;
};

} // namespace pelorin::bench
