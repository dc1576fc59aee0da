// Files that a user's folder may hold and that must never crash, hang or freeze the
// player: empty, mislabelled, truncated, corrupt, odd-sized, odd-timed and odd-shaped
// media. Made here with ffmpeg and a few bytes of our own; nothing is downloaded.
#pragma once

#include <QList>
#include <QString>

namespace pelorin::testing {

struct HostileFixture
{
    QString name; // what it is, for test row names
    QString path; // empty when it could not be made on this machine
};

// Every hostile fixture, made on first use in the fixtures folder.
QList<HostileFixture> hostileFixtures();

} // namespace pelorin::testing
