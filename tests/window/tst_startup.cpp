// Start-up of the built program on a real X display with a window manager: a frameless,
// normal, mapped window titled "Pelorin Player!" with the dark body; without the engine
// library the window still appears, stays empty, and the reason goes to stderr.
#include "support/desktop.h"
#include "support/fixtures.h"
#include "support/requirement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace pelorin::testing;

class TestStartup : public QObject
{
    Q_OBJECT

    static bool nearColour(QRgb pixel, QRgb expected, int tolerance = 4)
    {
        return qAbs(qRed(pixel) - qRed(expected)) <= tolerance
            && qAbs(qGreen(pixel) - qGreen(expected)) <= tolerance
            && qAbs(qBlue(pixel) - qBlue(expected)) <= tolerance;
    }

private slots:
    void initTestCase()
    {
        PELORIN_REQUIRE(!qEnvironmentVariableIsEmpty("DISPLAY"),
                        "needs an X display (run through ./test.sh)");
    }

    void windowAppearsFramelessNormalAndDark()
    {
        PlayerProcess player;
        QVERIFY(player.start());
        const QString id = player.waitForWindow(QStringLiteral("Pelorin Player!"));
        QVERIFY2(!id.isEmpty(), qPrintable(player.standardError()));

        // The window manager updates its properties a moment after the window maps.
        QTRY_VERIFY_WITH_TIMEOUT(
            windowProperty(id, QStringLiteral("WM_STATE")).contains(QStringLiteral("Normal")),
            5000);
        const QString state = windowProperty(id, QStringLiteral("_NET_WM_STATE"));
        for (const char *bad : { "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                                 "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ" })
            QVERIFY2(!state.contains(QLatin1String(bad)), qPrintable(state));
        // Motif hints with decorations off: the window manager draws no title bar.
        // (flags, functions, decorations, ...): the decorations field is in use and zero.
        const QString motif = windowProperty(id, QStringLiteral("_MOTIF_WM_HINTS"));
        const QStringList hints = motif.section(QLatin1Char('='), 1).split(QLatin1Char(','));
        QVERIFY2(hints.size() >= 3, qPrintable(motif));
        QVERIFY(hints[0].trimmed().toUInt(nullptr, 16) & 0x2);
        QCOMPARE(hints[2].trimmed().toUInt(nullptr, 16), 0u);
        // The title as the task bar shows it, exactly (Qt appends an application display
        // name set on its own).
        QCOMPARE(windowProperty(id, QStringLiteral("_NET_WM_NAME")),
                 QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Pelorin Player!\""));
        const QString type = windowProperty(id, QStringLiteral("_NET_WM_WINDOW_TYPE"));
        QVERIFY2(type.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL")), qPrintable(type));
        // Openbox puts no frame around it: its frame extents are all zero.
        QTRY_VERIFY_WITH_TIMEOUT(windowProperty(id, QStringLiteral("_NET_FRAME_EXTENTS"))
                                     .contains(QStringLiteral("0, 0, 0, 0")),
                                 3000);
        QTRY_COMPARE_WITH_TIMEOUT(
            run(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") }), id, 5000);

        const QRect geometry = windowGeometry(id);
        // Well inside the body: below the 35-pixel bar, away from the empty-state text.
        const QPoint body = geometry.center() + QPoint(0, geometry.height() / 4);
        QImage shot;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (shot = screenshot(), !shot.isNull() && nearColour(shot.pixel(body), 0xFF121212)),
            qPrintable(QString::number(shot.isNull() ? 0 : shot.pixel(body), 16)), 10000);
        // The top bar is black.
        QVERIFY(nearColour(shot.pixel(geometry.center().x(), geometry.top() + 17), 0xFF000000));

        QCOMPARE(player.closeAndWait(id), 0);
    }

    void withoutTheEngineTheWindowStaysEmpty()
    {
        // A copy of the player in a folder without the engine library beside it.
        QTemporaryDir dir;
        const QString exe = dir.filePath(QStringLiteral("pelorin-player"));
        QVERIFY(QFile::copy(QDir(binDirectory()).filePath(QStringLiteral("pelorin-player")), exe));
        QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
        PlayerProcess player(exe);
        QVERIFY(player.start());
        const QString id = player.waitForWindow(QStringLiteral("Pelorin Player!"));
        QVERIFY2(!id.isEmpty(), qPrintable(player.standardError()));
        QTRY_VERIFY_WITH_TIMEOUT(
            player.standardError().contains(QStringLiteral("libpelorin-engine.so")), 5000);
        QCOMPARE(player.standardError().trimmed().count(QLatin1Char('\n')), 0); // one line
        QTest::qWait(300);
        QCOMPARE(player.process().state(), QProcess::Running); // it stays until closed

        // No view was built: the whole client area is the dark background, no top bar.
        const QRect geometry = windowGeometry(id);
        const QImage shot = screenshot();
        QVERIFY(nearColour(shot.pixel(geometry.center().x(), geometry.top() + 17), 0xFF121212));
        QVERIFY(nearColour(shot.pixel(geometry.center()), 0xFF121212));
        QCOMPARE(player.finish(), 0); // SIGTERM ends it cleanly too
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
