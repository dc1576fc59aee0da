// What a test needs from the machine (a display, a sound server, a tool). Where it is
// missing, a developer's run skips the test with the reason; where the suite runs for real
// (CI=true) the same is a failure with that reason, so that a machine without a sound
// server never passes a suite that tested no sound.
#pragma once

#include <QTest>

namespace pelorin::testing {

inline bool skipsAreFailures()
{
    const QByteArray ci = qgetenv("CI");
    return !ci.isEmpty() && ci != "0" && ci != "false";
}

} // namespace pelorin::testing

#define PELORIN_REQUIRE(condition, reason)                                                         \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            if (pelorin::testing::skipsAreFailures())                                              \
                QFAIL(reason);                                                                     \
            QSKIP(reason);                                                                         \
        }                                                                                          \
    } while (false)
