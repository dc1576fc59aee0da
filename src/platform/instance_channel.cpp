// The instance channel over QLocalServer / QLocalSocket; the socket's folder, its lock and
// the probe of a running player are checked with the system's own calls on Unix.
#include "platform/instance_channel.h"

#include "platform/hand_over_message.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

namespace pelorin {

namespace {

// How long a start waits to reach a player whose socket is there: a busy player's queue
// of connections can be full for a moment.
constexpr int kConnectTimeoutMs = 3000;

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

QString folderOf(const QString &name)
{
    return QFileInfo(name).absolutePath();
}

#ifdef Q_OS_UNIX

// A folder that is the user's alone: a real folder (a symbolic link is not followed), owned
// by the user, with no access for anyone else.
bool isPrivateFolder(const QString &folder)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// Makes the folder (0700) if it is not there; true when it is the user's alone.
bool makePrivateFolder(const QString &folder)
{
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(folder);
}

enum class Entry { None, Socket, Folder, Other };

// What is at `path`, without following a symbolic link.
Entry entryAt(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? Entry::None : Entry::Other;
    if (S_ISSOCK(info.st_mode))
        return Entry::Socket;
    return S_ISDIR(info.st_mode) ? Entry::Folder : Entry::Other;
}

// An exclusive lock on a regular file of the user's at `path`, held until the object goes
// (the system releases it if the process dies). A symbolic link planted at the name is
// removed, never followed.
class ClaimLock
{
public:
    ClaimLock(const QString &path, int timeoutMs)
    {
        const QByteArray native = QFile::encodeName(path);
        const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        m_fd = ::open(native.constData(), flags, 0600);
        if (m_fd < 0 && errno == ELOOP && ::unlink(native.constData()) == 0)
            m_fd = ::open(native.constData(), flags, 0600);
        struct stat info = {};
        if (m_fd >= 0
            && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0)
            return;
        const QDeadlineTimer deadline(timeoutMs);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(20);
        }
        m_held = true;
    }
    ~ClaimLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isHeld() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

#else

class ClaimLock
{
public:
    ClaimLock(const QString &path, int timeoutMs)
        : m_lock(path)
    {
        m_held = m_lock.tryLock(timeoutMs);
    }
    bool isHeld() const { return m_held; }

private:
    QLockFile m_lock;
    bool m_held = false;
};

#endif

// One accepted connection: gathers the bytes of one message; once it is whole, hands the
// files over and only then answers, and closes.
void serve(QLocalSocket *socket, InstanceChannel *channel,
           const std::function<void(const QStringList &)> &deliver)
{
    socket->setParent(channel);
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    // Reads what has arrived; true once the connection is answered.
    auto consume = [socket, buffer, deliver]() -> bool {
        if (socket->property("answered").toBool())
            return true;
        // Never more than one message's worth is kept.
        const qsizetype room = hand_over::kHeaderBytes + hand_over::kMaxPayloadBytes + 1;
        *buffer += socket->read(room - buffer->size());
        hand_over::Decoded decoded = hand_over::decode(*buffer);
        if (decoded.status == hand_over::Decoded::Status::Incomplete)
            return false;
        if (decoded.status == hand_over::Decoded::Status::Complete
            && (buffer->size() > decoded.messageBytes || socket->bytesAvailable() > 0))
            decoded.status = hand_over::Decoded::Status::Malformed; // one message per connection
        buffer->clear();
        const bool accepted = decoded.status == hand_over::Decoded::Status::Complete;
        if (accepted) {
            const QStringList files = hand_over::openableFiles(decoded.paths);
            if (!files.isEmpty())
                deliver(files);
        }
        // Answered after the files were taken; written to the system at once, so that the
        // answer is not lost if the player ends right after.
        socket->setProperty("answered", true);
        socket->putChar(accepted ? hand_over::kAccepted : hand_over::kRejected);
        socket->flush();
        socket->disconnectFromServer();
        return true;
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [consume] { consume(); });
    // A peer that connects and goes quiet is dropped after a while; what it sent in time is
    // read first.
    QTimer::singleShot(InstanceChannel::kConnectionTimeoutMs, socket, [socket, consume] {
        if (!consume()) {
            socket->abort();
            socket->deleteLater();
        }
    });
}

} // namespace

QString InstanceChannel::defaultName()
{
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return QDir(runtime).filePath(QStringLiteral("pelorin-player-%1").arg(displayPart()));
    // The shared temporary folder: the socket and its lock go into a folder of the user's
    // own, which claim() makes and checks.
    const QString folder
        = QDir(QDir::tempPath()).filePath(QStringLiteral("pelorin-player-%1").arg(::getuid()));
    return QDir(folder).filePath(displayPart());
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

InstanceChannel::Role InstanceChannel::claim(int lockTimeoutMs)
{
#ifdef Q_OS_UNIX
    if (!makePrivateFolder(folderOf(m_name)))
        return Role::Unavailable;
#endif
    // Two starts at once would both find the old socket dead and both replace it.
    const ClaimLock lock(m_name + QStringLiteral(".lock"), lockTimeoutMs);
    if (!lock.isHeld())
        return Role::Unavailable;

#ifdef Q_OS_UNIX
    switch (entryAt(m_name)) {
    case Entry::Folder:
        return Role::Unavailable;
    case Entry::Socket: {
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(kConnectTimeoutMs)) {
            probe.abort();
            return Role::OtherIsListening;
        }
        // Only a socket nobody listens on is a dead player's. A timeout is a live player
        // that is busy: its socket stays.
        const QLocalSocket::LocalSocketError error = probe.error();
        if (error != QLocalSocket::ConnectionRefusedError
            && error != QLocalSocket::ServerNotFoundError)
            return Role::OtherIsListening;
        break;
    }
    case Entry::Other: // a file or a symbolic link in the user's folder: never connected to
    case Entry::None:
        break;
    }
    // What is left under the name is a dead player's socket, or something that is not one.
    ::unlink(QFile::encodeName(m_name).constData());
#else
    {
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(kConnectTimeoutMs)) {
            probe.abort();
            return Role::OtherIsListening;
        }
        if (probe.error() != QLocalSocket::ServerNotFoundError
            && probe.error() != QLocalSocket::ConnectionRefusedError)
            return Role::OtherIsListening;
    }
#endif
    return m_server.listen(m_name) ? Role::Listening : Role::Unavailable;
}

InstanceChannel::Delivery InstanceChannel::handOver(const QStringList &paths,
                                                    int answerTimeoutMs) const
{
    const QByteArray message = hand_over::encode(paths);
    if (message.isEmpty())
        return Delivery::NotDelivered;
#ifdef Q_OS_UNIX
    if (!isPrivateFolder(folderOf(m_name)) || entryAt(m_name) != Entry::Socket)
        return Delivery::NotDelivered;
#endif
    QDeadlineTimer deadline(answerTimeoutMs);
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(
            int(std::min<qint64>(kConnectTimeoutMs, deadline.remainingTime()))))
        return Delivery::NotDelivered; // nothing was sent
    // Until the whole message is written, the player drops what it got of it.
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
            socket.abort();
            return Delivery::NotDelivered;
        }
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            if (socket.bytesAvailable() > 0)
                break;
            // Closed without an answer: the player did not take them (it ends, or it
            // dropped the message). Still open: it may take them yet.
            return socket.state() == QLocalSocket::ConnectedState ? Delivery::Unanswered
                                                                  : Delivery::NotDelivered;
        }
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == hand_over::kAccepted ? Delivery::Delivered
                                                                     : Delivery::NotDelivered;
}

void InstanceChannel::close()
{
    m_server.close();
    // Connections whose files were not taken are closed unanswered: their starts open the
    // files themselves. An answered one keeps its answer.
    const auto sockets = findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly);
    for (QLocalSocket *socket : sockets) {
        if (!socket->property("answered").toBool())
            socket->abort();
    }
}

void InstanceChannel::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection())
        serve(socket, this, [this](const QStringList &paths) { emit openRequested(paths); });
}

} // namespace pelorin
