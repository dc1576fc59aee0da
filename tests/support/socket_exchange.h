// Raw talk with the running player's local socket, as a later start or a stranger would:
// the unit test of the instance channel and the window test of opening files both use it.
#pragma once

#include <QByteArray>
#include <QString>

namespace pelorin::testing {

// What the connection does once the bytes are written.
enum class AfterSending {
    Answer, // waits for the one-byte answer
    Close, // closes at once (a sender that goes away mid-message)
};

// One connection to the local socket `name`: sends `bytes` and returns the one-byte answer,
// or 0 when the other side closed without one or gave none within the channel's connection
// timeout and 3 s more (0 at once with AfterSending::Close); '?' when it could not connect.
// The connection runs on a thread of its own while this thread goes on with its events, so
// the listening side may live on this very thread.
char exchange(const QString &name, const QByteArray &bytes,
              AfterSending after = AfterSending::Answer);

// The hand-over message's 8-byte header claiming a payload of `length` bytes.
QByteArray handOverHeader(quint32 length);

} // namespace pelorin::testing
