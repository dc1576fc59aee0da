// The channel between starts of the player on one display: the first player listens on
// a local socket private to the user and the display; a later start with files hands them
// over and ends, and the running player opens them as if picked in its add dialog.
// The running side never waits: every connection is read as its bytes arrive, bounded in
// size and time, and dropped at the first malformed byte. UI thread only.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace pelorin {

class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        Listening, // this process now receives the hand-overs
        OtherIsListening, // a running player receives them
        Unavailable, // neither (no place for the socket): play on alone
    };

    // How long a connection may take to deliver its message.
    static constexpr int kConnectionTimeoutMs = 3000;

    // The socket of this user on this display: in $XDG_RUNTIME_DIR (the user's own folder)
    // when there is one, else in the temporary folder under the user's id.
    static QString defaultName();

    explicit InstanceChannel(const QString &name = defaultName(), QObject *parent = nullptr);
    ~InstanceChannel() override;

    QString name() const { return m_name; }

    // Listens unless a running player already does. A socket left behind by a player that
    // ended without removing it (a crash) is replaced. Starts racing each other are kept
    // apart by a lock file beside the socket.
    Role claim();

    // Hands `paths` (absolute) to the running player and waits up to `timeoutMs` for its
    // answer. True when it took them. Blocks: only for a start that has no window yet.
    bool handOver(const QStringList &paths, int timeoutMs = 3000) const;

    // Stops listening (a player that cannot play takes nothing).
    void close();
    bool isListening() const { return m_server.isListening(); }

signals:
    // A later start asked to open these files, in this order.
    void openRequested(const QStringList &paths);

private:
    void acceptConnections();

    QString m_name;
    QLocalServer m_server;
};

} // namespace pelorin
