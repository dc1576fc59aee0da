// The channel between starts of the player on one display: the first player listens on
// a local socket private to the user and the display; a later start with files hands them
// over and ends, and the running player opens them as if picked in its add dialog.
// Each hand-over is delivered exactly once: the running player answers only after it has
// taken the files, a start that sent its files never opens them itself, and one that could
// not deliver them opens them in its own window only when no player will ever read them.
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
        Unavailable, // neither (no safe place for the socket, or no lock): play on alone
    };

    enum class Delivery {
        Delivered, // the running player took the files
        NotDelivered, // no player read them, and none ever will: open them here
        Unanswered, // sent, but no answer in time: the player may still open them
    };

    // How long a connection may take to deliver its message to the running player.
    static constexpr int kConnectionTimeoutMs = 3000;
    // How long a start waits for the running player to take its files. A busy player (a
    // large drop being started) answers late; a start that sent its files never opens them
    // itself, so it waits long before it gives up.
    static constexpr int kAnswerTimeoutMs = 30000;
    // How long claim() waits for another start to finish its own claim.
    static constexpr int kLockTimeoutMs = 5000;

    // The socket of this user on this display: in $XDG_RUNTIME_DIR (the user's own folder)
    // when there is one, else in a folder of the user's own (0700) in the temporary folder.
    static QString defaultName();

    explicit InstanceChannel(const QString &name = defaultName(), QObject *parent = nullptr);
    ~InstanceChannel() override;

    QString name() const { return m_name; }

    // Listens unless a running player already does. The socket's folder must be the user's
    // alone (checked without following a symbolic link). A socket left behind by a player
    // that ended without removing it (a crash) is replaced; a live player is never taken for
    // a dead one because it is slow to answer. Starts racing each other are kept apart by a
    // lock beside the socket that is really held, or the start plays on alone.
    Role claim(int lockTimeoutMs = kLockTimeoutMs);

    // Hands `paths` (absolute) to the running player and waits up to `answerTimeoutMs` for
    // its answer. Blocks: only for a start that has no window yet, or a worker thread.
    Delivery handOver(const QStringList &paths, int answerTimeoutMs = kAnswerTimeoutMs) const;

    // Stops listening (a player that cannot play takes nothing, and one that ends takes no
    // more): connections whose files were not taken yet are closed unanswered.
    void close();
    bool isListening() const { return m_server.isListening(); }

signals:
    // A later start asked to open these files, in this order: only the paths that are
    // readable regular files now. Emitted before the start is answered.
    void openRequested(const QStringList &paths);

private:
    void acceptConnections();

    QString m_name;
    QLocalServer m_server;
};

} // namespace pelorin
