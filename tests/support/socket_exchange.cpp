// Raw connections to the player's local socket.
#include "support/socket_exchange.h"

#include "platform/hand_over_message.h"
#include "platform/instance_channel.h"

#include <QLocalSocket>
#include <QTest>
#include <QtEndian>

#include <chrono>
#include <future>

namespace pelorin::testing {

char exchange(const QString &name, const QByteArray &bytes, AfterSending after)
{
    // The thread works on its own copies of the arguments, and the socket is created, used and
    // destroyed inside it.
    auto answer = std::async(std::launch::async, [=] {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (!socket.waitForConnected(3000))
            return '?';
        socket.write(bytes);
        socket.waitForBytesWritten(3000);
        if (after == AfterSending::Close) {
            socket.disconnectFromServer();
            return char(0);
        }
        if (!socket.bytesAvailable())
            socket.waitForReadyRead(InstanceChannel::kConnectionTimeoutMs + 3000);
        // Stays 0 when no byte can be read, which is the result for a missing answer.
        char c = 0;
        socket.getChar(&c);
        return c;
    });
    // Every wait of the connection is bounded: this one only keeps the events going.
    (void)QTest::qWaitFor(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        20000);
    // Blocks until the thread is done, even if the wait above ran out.
    return answer.get();
}

// The length is written big-endian and not checked against anything: 5 gives the bytes 00 00 00
// 05, whether or not a payload follows.
QByteArray handOverHeader(quint32 length)
{
    char bytes[4];
    qToBigEndian(length, bytes);
    return QByteArray(hand_over::kMagic, 4) + QByteArray(bytes, 4);
}

} // namespace pelorin::testing
