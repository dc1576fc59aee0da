// Encoding and checking of the hand-over message.
#include "platform/hand_over_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelorin::hand_over {

namespace {

// Used by both encode() and decode(), so the two sides keep the same rule. A NUL inside a path
// would be read back as the end of one path and the start of another.
bool acceptable(const QString &path)
{
    return !path.isEmpty() && QDir::isAbsolutePath(path) && !path.contains(QChar(0));
}

} // namespace

QByteArray encode(const QStringList &paths)
{
    if (paths.isEmpty() || paths.size() > kMaxPaths)
        return {};
    QByteArray payload;
    for (const QString &path : paths) {
        if (!acceptable(path))
            return {};
        payload += path.toUtf8();
        payload += '\0';
        // Counts the closing NULs too, and is tested after each path so that an oversized list
        // stops growing early.
        if (payload.size() > kMaxPayloadBytes)
            return {};
    }
    QByteArray message(kMagic, 4);
    char length[4];
    // For "/a" and "/b" the payload is 6 bytes, the length field 00 00 00 06 and the whole message
    // 14 bytes.
    qToBigEndian(quint32(payload.size()), length);
    message.append(length, 4);
    return message + payload;
}

Decoded decode(const QByteArray &buffer)
{
    using Status = Decoded::Status;
    Decoded result;
    // A wrong first byte is wrong at once: no need to wait for the rest.
    const qsizetype magicSeen = std::min<qsizetype>(buffer.size(), 4);
    // An empty buffer compares equal here and stays Incomplete; "PLX" is refused after three
    // bytes.
    if (buffer.left(magicSeen) != QByteArray(kMagic, magicSeen)) {
        result.status = Status::Malformed;
        return result;
    }
    if (buffer.size() < kHeaderBytes)
        return result;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData() + 4);
    // Refused before waiting for the payload, so a huge announced length never keeps the reader
    // collecting bytes.
    if (length == 0 || length > quint32(kMaxPayloadBytes)) {
        result.status = Status::Malformed;
        return result;
    }
    if (buffer.size() < kHeaderBytes + qsizetype(length))
        return result;

    const QByteArray payload = buffer.mid(kHeaderBytes, length);
    // Set ahead of the checks, so each early return below rejects the message.
    result.status = Status::Malformed;
    if (!payload.endsWith('\0'))
        return result;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The last NUL is cut off first; otherwise split() would add an empty path at the end, which
    // acceptable() refuses.
    const QString text = utf8.decode(payload.chopped(1));
    if (utf8.hasError())
        return result;
    const QStringList paths = text.split(QChar(0));
    if (paths.size() > kMaxPaths)
        return result;
    for (const QString &path : paths) {
        if (!acceptable(path))
            return result;
    }
    result.status = Status::Complete;
    result.paths = paths;
    // Bytes after the message are not an error here; the caller compares this count with its
    // buffer.
    result.messageBytes = kHeaderBytes + length;
    return result;
}

QStringList openableFiles(const QStringList &paths)
{
    QStringList openable;
    for (const QString &path : paths) {
#ifdef Q_OS_UNIX
        const QByteArray native = QFile::encodeName(path);
        struct stat info = {};
        // stat() and access() look at the file without opening it, so a FIFO cannot block here.
        if (::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode)
            && ::access(native.constData(), R_OK) == 0)
            openable << path;
#else
        const QFileInfo info(path);
        if (info.isFile() && info.isReadable())
            openable << path;
#endif
    }
    return openable;
}

} // namespace pelorin::hand_over
