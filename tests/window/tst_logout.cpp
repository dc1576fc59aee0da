// A logout while videos play, again and again: the player gets SIGTERM while its X server,
// its window manager and its sound server go away at the same moment, with an .mp4, an
// .mkv and an .avi tile playing with sound, or .mkv tiles only (the Matroska demuxer's
// plugin registers exit handlers of its own when it loads). Every round the player ends by
// itself with exit code 0 (the requested end won) or 1 (the lost display won), never by a
// signal. A third case loses the display while the tiles are still opening (the first
// seconds after the start): the player ends with exit code 1. Each round has its own Xvfb,
// openbox and PulseAudio daemon, so that they can be ended with it. PELORIN_LOGOUT_ROUNDS
// sets the number of rounds per case (20 by default).
#include "support/desktop.h"
#include "support/fixtures.h"
#include "support/requirement.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>

using namespace pelorin::testing;

namespace {

// A program of the session, ended with `signal` at logout.
struct SessionPart
{
    QProcess process;
    bool start(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        process.setProcessEnvironment(env);
        process.start(program, args);
        return process.waitForStarted(10000);
    }
    void end(int signal)
    {
        if (process.state() != QProcess::NotRunning)
            ::kill(pid_t(process.processId()), signal);
    }
    ~SessionPart()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
};

// Runs `program` in `env` to its end; its standard output, or a null string if it failed.
QString runIn(const QProcessEnvironment &env, const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

} // namespace

class TestLogout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PELORIN_REQUIRE(
            !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
                && !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty(),
            "needs Xvfb and pulseaudio (scripts/setup.sh --test installs them)");
    }

    void loggingOutEndsCleanly_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("whilePlaying"); // else: while the tiles open
        const QString mkv = testClip(30, QStringLiteral("mkv"));
        QTest::newRow("mp4, mkv and avi, playing")
            << QStringList { testClip(30), mkv, testClip(30, QStringLiteral("avi")) } << true;
        QTest::newRow("mkv only, playing") << QStringList { mkv, mkv, mkv, mkv } << true;
        QTest::newRow("mkv and mp4, opening") << QStringList { mkv, testClip(30), mkv } << false;
    }
    void loggingOutEndsCleanly()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, whilePlaying);
        QVERIFY(!files.contains(QString()));
        const int rounds = qEnvironmentVariableIntValue("PELORIN_LOGOUT_ROUNDS") > 0
            ? qEnvironmentVariableIntValue("PELORIN_LOGOUT_ROUNDS")
            : 20;
        std::map<int, int> codes;
        QElapsedTimer all;
        all.start();
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir runtime;
            QVERIFY(runtime.isValid());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
            env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime.path() + "/pulse");
            env.remove(QStringLiteral("PULSE_SERVER"));
            // The master slider seeks every tile every 40 ms: players in the middle of a seek
            // are the slowest to stop (2-3 s seen), which is when the end used to crash.
            env.insert(QStringLiteral("PELORIN_HARNESS_SEEK_STORM"), QStringLiteral("1"));

            SessionPart x;
            QVERIFY(x.start(QStringLiteral("Xvfb"),
                            { QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1280x720x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp") },
                            env));
            QTRY_VERIFY_WITH_TIMEOUT(x.process.canReadLine(), 10000);
            env.insert(QStringLiteral("DISPLAY"),
                       QLatin1Char(':') + QString::fromLatin1(x.process.readLine().trimmed()));
            SessionPart wm;
            QVERIFY(wm.start(QStringLiteral("openbox"), {}, env));
            SessionPart sound;
            QVERIFY(sound.start(QStringLiteral("pulseaudio"),
                                { QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                                  QStringLiteral("--exit-idle-time=-1"),
                                  QStringLiteral("--load=module-native-protocol-unix"),
                                  QStringLiteral("--load=module-null-sink sink_name=logout") },
                                env));
            QTRY_VERIFY_WITH_TIMEOUT(
                !runIn(env, QStringLiteral("pactl"), { QStringLiteral("info") }).isNull(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(
                !runIn(env, QStringLiteral("xprop"),
                       { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") })
                     .contains(QLatin1String("not found")),
                10000);

            PlayerProcess player(PlayerProcess::harness());
            QVERIFY(player.start(env, files));
            SessionPart *session[] = { &x, &wm, &sound };
            if (whilePlaying) {
                // They play with sound: the sound server holds the player's one stream.
                QTRY_VERIFY2_WITH_TIMEOUT(runIn(env, QStringLiteral("pactl"),
                                                { QStringLiteral("list"), QStringLiteral("short"),
                                                  QStringLiteral("sink-inputs") })
                                                  .count(QLatin1Char('\n'))
                                              == 1,
                                          qPrintable(player.standardError()), 30000);
                // The logout: everything at once, in an order that changes from round to
                // round.
                const int playerAt = round % 4;
                for (int i = 0; i < 4; ++i) {
                    if (i == playerAt)
                        ::kill(pid_t(player.process().processId()), SIGTERM);
                    else
                        session[i < playerAt ? i : i - 1]->end(i % 2 ? SIGKILL : SIGTERM);
                }
            } else {
                // The display goes at a moment of the first seconds that moves from round to
                // round, from the window's first showing on: while players are made, while
                // they open, as they start to play.
                QTRY_VERIFY2_WITH_TIMEOUT(
                    !runIn(env, QStringLiteral("xdotool"),
                           { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"), QStringLiteral("^Pelorin Player!$") })
                         .trimmed()
                         .isEmpty(),
                    qPrintable(player.standardError()), 20000);
                QTest::qWait(150 * (round % 12));
                for (int i = 0; i < 3; ++i)
                    session[i]->end(round % 2 ? SIGKILL : SIGTERM);
            }
            if (!player.process().waitForFinished(30000)) {
                player.waitForEnd(1); // its threads and standard error, then it is killed
                QFAIL(qPrintable(QStringLiteral("round %1: the player did not end").arg(round)));
            }
            const QString err = player.standardError();
            QVERIFY2(
                player.process().exitStatus() == QProcess::NormalExit,
                qPrintable(QStringLiteral("round %1: died of a signal\n%2").arg(round).arg(err)));
            const int code = player.process().exitCode();
            // 3: a libVLC call did not return within 20 s and the player ended without it.
            QVERIFY2(
                code == 1 || code == 3 || (whilePlaying && code == 0),
                qPrintable(
                    QStringLiteral("round %1: exit code %2\n%3").arg(round).arg(code).arg(err)));
            ++codes[code];
        }
        qInfo("%d rounds in %lld ms: %d ended with 0 (requested end), %d with 1 (display lost), "
              "%d with 3 (a libVLC call hung)",
              rounds, all.elapsed(), codes[0], codes[1], codes[3]);
    }
};

QTEST_GUILESS_MAIN(TestLogout)
#include "tst_logout.moc"
