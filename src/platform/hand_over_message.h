// The message one start of the player sends to the player already running on the same
// display: a list of absolute file paths to open there, in order. Framed as the 4-byte
// magic "PLR1", a 4-byte big-endian payload length, then the paths in UTF-8, each ended by
// a NUL byte (a path can hold any byte but NUL). The reader checks everything: a bounded
// length, valid UTF-8, one to kMaxPaths paths, every path absolute and non-empty. What it
// then opens is only what is a readable regular file at that moment (openableFiles()).
#pragma once

#include <QByteArray>
#include <QStringList>

namespace pelorin::hand_over {

inline constexpr char kMagic[] = "PLR1";
inline constexpr int kHeaderBytes = 8;
// About 4000 paths of 250 bytes: more than a file manager hands over at once. A longer
// list is opened in a window of its own instead.
inline constexpr int kMaxPayloadBytes = 1 << 20;
// More paths than a file manager hands over at once; a longer list is opened in a window of
// its own, as a list too long in bytes is.
inline constexpr int kMaxPaths = 1000;
// The reply of the running player: one byte.
inline constexpr char kAccepted = 'A';
inline constexpr char kRejected = 'R';

// The framed message, or an empty array when the paths do not fit a message (too long, too
// many, none, or one that is not absolute or holds a NUL).
QByteArray encode(const QStringList &paths);

struct Decoded
{
    enum class Status { Incomplete, Complete, Malformed };
    Status status = Status::Incomplete;
    QStringList paths; // when Complete
    qsizetype messageBytes = 0; // when Complete: the bytes of the buffer it used
};

// Reads the message at the start of `buffer`, which may hold only its first bytes so far.
Decoded decode(const QByteArray &buffer);

// The receiver's own check of what a message names, in order: only paths that are, now, a
// regular file (after symbolic links) this process may read. A folder, a FIFO (reading one
// would block), a device file, a socket or a missing file is left out.
QStringList openableFiles(const QStringList &paths);

} // namespace pelorin::hand_over
