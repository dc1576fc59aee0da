// Closing the window while players start, seek or fail: the program exits with code 0, and
// within 2 seconds (printed here; asserted by bench/run_shutdown_loop.sh, 50 rounds). Each
// round starts the player with valid clips and files that cannot play, has the harness sweep
// the master slider, and closes the window (as the window manager's close does) at a
// different moment.
#include "support/desktop.h"
#include "support/fixtures.h"
#include "support/hostile_fixtures.h"
#include "support/requirement.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

using namespace pelorin::testing;

class TestShutdownLoop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PELORIN_REQUIRE(!qEnvironmentVariableIsEmpty("DISPLAY"),
                        "needs an X display (run through ./test.sh)");
    }

    void closingAtAnyMomentExitsCleanly()
    {
        QStringList files { testClip(30), testClip(20, QStringLiteral("mkv")), missingFile(),
                            textFile() };
        for (const HostileFixture &f : hostileFixtures()) {
            if (f.name == QLatin1String("truncated at 50%") || f.name == QLatin1String("4K")
                || f.name == QLatin1String("every frame undecodable"))
                files << f.path;
        }
        files.removeAll(QString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELORIN_HARNESS_SEEK_STORM"), QStringLiteral("1"));
        const int rounds = qEnvironmentVariableIntValue("PELORIN_SHUTDOWN_ROUNDS") > 0
            ? qEnvironmentVariableIntValue("PELORIN_SHUTDOWN_ROUNDS")
            : 10;
        qint64 slowest = 0;
        int slow = 0;
        for (int round = 0; round < rounds; ++round) {
            PlayerProcess player(PlayerProcess::harness());
            QVERIFY(player.start(env, files));
            const QString id = player.waitForWindow(QStringLiteral("Pelorin Player!"));
            QVERIFY2(!id.isEmpty(), qPrintable(player.standardError()));
            QThread::msleep(std::uint64_t(round % 5) * 250); // while starting ... while playing
            QElapsedTimer closing;
            closing.start();
            const int code = player.closeAndWait(id, 10000);
            const qint64 took = closing.elapsed();
            slowest = std::max(slowest, took);
            slow += took >= 2000 ? 1 : 0;
            QVERIFY2(code == 0,
                     qPrintable(QStringLiteral("round %1: exit code %2\n%3")
                                    .arg(round)
                                    .arg(code)
                                    .arg(player.standardError())));
            // The 2-second figure is printed here and asserted by the long loop in bench/
            // (PELORIN_SHUTDOWN_STRICT): on a loaded 2-core machine a close now and then
            // takes longer (5.3 s seen once in CI's suite).
            if (qEnvironmentVariableIsSet("PELORIN_SHUTDOWN_STRICT")) {
                QVERIFY2(took < 2000,
                         qPrintable(
                             QStringLiteral("round %1: closing took %2 ms").arg(round).arg(took)));
            }
        }
        qInfo("%d rounds, slowest close %lld ms, %d took 2 s or more", rounds, slowest, slow);
    }
};

QTEST_MAIN(TestShutdownLoop)
#include "tst_shutdown_loop.moc"
