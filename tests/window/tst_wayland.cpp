// The player on Wayland: a private headless weston (pixman renderer, desktop shell, debug
// protocols for its screenshooter) and the harness on Qt's wayland platform, with the
// client's protocol log (WAYLAND_DEBUG). The window is frameless and titled, a clip given at
// start plays, the bar's buttons and double click ask the compositor to maximize, restore
// and minimize, and Close ends the program with 0. The headless compositor has no seat (no
// pointer): the harness presses its own widgets, and an interactive move cannot start.
// Skipped where weston or Qt's wayland platform is not installed.
#include "support/desktop.h"
#include "support/fixtures.h"
#include "support/picture_compare.h"
#include "support/requirement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace pelorin::testing;

namespace {

const QString kSocket = QStringLiteral("pelorin-wayland");

using pelorin::testing::differingPixels;

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;
    QProcess m_weston;
    QProcessEnvironment m_env;

    // A screenshot of the compositor's output, written by weston-screenshooter.
    QImage screenshot()
    {
        QDir dir(m_runtime.path());
        for (const QString &old : dir.entryList({ QStringLiteral("*.png") }))
            dir.remove(old);
        QProcess shooter;
        shooter.setProcessEnvironment(m_env);
        shooter.setWorkingDirectory(dir.path());
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        shooter.waitForFinished(10000);
        const QStringList shots = dir.entryList({ QStringLiteral("*.png") });
        return shots.isEmpty() ? QImage() : QImage(dir.filePath(shots.first()));
    }

private slots:
    void initTestCase()
    {
        const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath)
            + QStringLiteral("/platforms/libqwayland-generic.so");
        PELORIN_REQUIRE(!QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()
                            && QFile::exists(plugin),
                        "needs weston and Qt's wayland platform (scripts/setup.sh --test)");
        QVERIFY(m_runtime.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocket);
        m_env.remove(QStringLiteral("DISPLAY")); // nothing may reach the X server
        m_weston.setProcessEnvironment(m_env);
        m_weston.setProcessChannelMode(QProcess::MergedChannels);
        m_weston.start(QStringLiteral("weston"),
                       { QStringLiteral("--backend=headless-backend.so"),
                         QStringLiteral("--use-pixman"), QStringLiteral("--width=1600"),
                         QStringLiteral("--height=900"), QStringLiteral("--socket=") + kSocket,
                         QStringLiteral("--debug"), QStringLiteral("--shell=desktop-shell.so"),
                         QStringLiteral("--idle-time=0") });
        QVERIFY(m_weston.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_runtime.filePath(kSocket)), 15000);
    }

    void playsFramelessTitledAndTakesTheWindowButtons()
    {
        const QString clip = testClip(20);
        QVERIFY(!clip.isEmpty());
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
        env.insert(QStringLiteral("PELORIN_HARNESS_COMMANDS"), QStringLiteral("1"));
        PlayerProcess player(PlayerProcess::harness());
        QVERIFY(
            player.start(env, { QStringLiteral("-platform"), QStringLiteral("wayland"), clip }));
        QProcess &process = player.process();
        QString out;
        auto command = [&](const char *line) {
            process.write(QByteArray(line) + '\n');
            process.waitForBytesWritten(1000);
        };
        auto stateSeen = [&](const QString &pattern) {
            out += QString::fromLocal8Bit(process.readAllStandardOutput());
            return out.contains(QRegularExpression(pattern));
        };

        // The toplevel: exactly the title, and a window geometry without decoration margins
        // at the window's size once the compositor has configured it.
        QTRY_VERIFY_WITH_TIMEOUT(player.standardError().contains(QRegularExpression(
                                     QStringLiteral("xdg_surface@\\d+\\.ack_configure"))),
                                 30000);
        const QString log = player.standardError();
        QVERIFY(log.contains(QLatin1String(".set_title(\"Pelorin Player!\")")));
        QVERIFY2(log.contains(QLatin1String(".set_window_geometry(0, 0, 1280, 760)")),
                 qPrintable(log.right(2000)));

        // The clip plays: the compositor's picture keeps changing.
        QImage earlier;
        QTRY_VERIFY_WITH_TIMEOUT(!(earlier = screenshot()).isNull(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(differingPixels(screenshot(), earlier) > 1000, 20000);

        // Maximize: asked of the compositor, which configures the window to fill its output.
        command("maximize");
        QTRY_VERIFY_WITH_TIMEOUT(stateSeen(QStringLiteral("state maximized")), 10000);
        QVERIFY(player.standardError().contains(QLatin1String(".set_maximized()")));
        QTRY_VERIFY_WITH_TIMEOUT(
            player.standardError().contains(QRegularExpression(
                QStringLiteral("xdg_toplevel@\\d+\\.configure\\(1600, \\d+, array\\[4\\]\\)"))),
            10000);
        command("state");
        QTRY_VERIFY_WITH_TIMEOUT(stateSeen(QStringLiteral("state maximized 1600x\\d+")), 10000);

        // A double click on the bar of the maximized window asks for the restore.
        out.clear();
        command("doubleclick");
        QTRY_VERIFY_WITH_TIMEOUT(stateSeen(QStringLiteral("state normal")), 10000);
        QVERIFY(player.standardError().contains(QLatin1String(".unset_maximized()")));

        // A drag on the bar cannot start the compositor's move without a seat: nothing
        // happens, and the program goes on.
        command("drag");
        command("minimize");
        QTRY_VERIFY_WITH_TIMEOUT(player.standardError().contains(QLatin1String(".set_minimized()")),
                                 10000);
        QVERIFY(!player.standardError().contains(
            QRegularExpression(QStringLiteral("xdg_toplevel@\\d+\\.move\\("))));
        QCOMPARE(process.state(), QProcess::Running);

        command("close");
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    void cleanupTestCase()
    {
        if (m_weston.state() != QProcess::NotRunning) {
            m_weston.terminate();
            if (!m_weston.waitForFinished(5000))
                m_weston.kill();
            m_weston.waitForFinished(2000);
        }
    }
};

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
