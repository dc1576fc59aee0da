// The instance channel over QLocalServer / QLocalSocket.
#include "platform/instance_channel.h"

#include "platform/hand_over_message.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace pelorin {

namespace {

// The display this session shows its windows on, as a file-name part.
QString displayPart()
{
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = QStringLiteral("none");
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    return display.replace(unsafe, QStringLiteral("_"));
}

// Another user's socket under our name (in a shared temporary folder) is neither
// connected to nor replaced.
bool ownedByAnotherUser(const QString &path)
{
#ifdef Q_OS_UNIX
    const QFileInfo info(path);
    return info.exists() && info.ownerId() != ::getuid();
#else
    Q_UNUSED(path);
    return false;
#endif
}

// One accepted connection: gathers the bytes of one message, answers and closes.
void serve(QLocalSocket *socket, InstanceChannel *channel,
           const std::function<void(const QStringList &)> &deliver)
{
    socket->setParent(channel);
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that connects and goes quiet is dropped after a while.
    QTimer::singleShot(InstanceChannel::kConnectionTimeoutMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, deliver] {
        // Never more than one message's worth is kept.
        const qsizetype room = hand_over::kHeaderBytes + hand_over::kMaxPayloadBytes + 1;
        *buffer += socket->read(room - buffer->size());
        hand_over::Decoded decoded = hand_over::decode(*buffer);
        if (decoded.status == hand_over::Decoded::Status::Incomplete)
            return;
        if (decoded.status == hand_over::Decoded::Status::Complete
            && (buffer->size() > decoded.messageBytes || socket->bytesAvailable() > 0))
            decoded.status = hand_over::Decoded::Status::Malformed; // one message per connection
        QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
        const bool accepted = decoded.status == hand_over::Decoded::Status::Complete;
        socket->putChar(accepted ? hand_over::kAccepted : hand_over::kRejected);
        socket->disconnectFromServer(); // after the answer is written; never waits here
        buffer->clear();
        if (accepted)
            deliver(decoded.paths);
    });
}

} // namespace

QString InstanceChannel::defaultName()
{
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()
        && !ownedByAnotherUser(runtime))
        return QDir(runtime).filePath(QStringLiteral("pelorin-player-%1").arg(displayPart()));
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("pelorin-player-%1-%2").arg(::getuid()).arg(displayPart()));
#else
    // A pipe name; the user-only access option keeps other users out.
    QString user = qEnvironmentVariable("USERNAME");
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    return QStringLiteral("pelorin-player-%1-%2")
        .arg(user.replace(unsafe, QStringLiteral("_")), displayPart());
#endif
}

InstanceChannel::InstanceChannel(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
}

InstanceChannel::~InstanceChannel() = default;

InstanceChannel::Role InstanceChannel::claim()
{
    // Two starts at once would both find the old socket dead and both replace it.
    QLockFile lock(m_name + QStringLiteral(".lock"));
    lock.tryLock(2000); // a lock that cannot be had in time: go on without it

    if (ownedByAnotherUser(m_name))
        return Role::Unavailable;
    {
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            return Role::OtherIsListening;
        }
    }
    // Nobody answers: whatever is left under the name is a dead player's socket.
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name) ? Role::Listening : Role::Unavailable;
}

bool InstanceChannel::handOver(const QStringList &paths, int timeoutMs) const
{
    const QByteArray message = hand_over::encode(paths);
    if (message.isEmpty() || ownedByAnotherUser(m_name))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == hand_over::kAccepted;
}

void InstanceChannel::close()
{
    m_server.close();
}

void InstanceChannel::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection())
        serve(socket, this, [this](const QStringList &paths) { emit openRequested(paths); });
}

} // namespace pelorin
