// The player keys in the installed program on an X display with a window manager, given as
// a user gives them (XTEST key presses to the active window): Space stops and restarts
// the moving pictures, M silences every tile (heard on the default device) and brings it
// back, F11/F/Esc change the window manager's full-screen state, an open menu takes the
// keys, Ctrl+O opens the add dialog and Ctrl+Q ends the program with code 0.
#include "support/desktop.h"
#include "support/fixtures.h"
#include "support/requirement.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace pelorin::testing;

namespace {

const QString kTitle = QStringLiteral("Pelorin Player!");

void key(const QString &keys)
{
    run(QStringLiteral("xdotool"), { QStringLiteral("key"), keys });
}

bool fullScreen(const QString &id)
{
    return windowProperty(id, QStringLiteral("_NET_WM_STATE"))
        .contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN"));
}

// The loudest sample (16-bit) the default device played over 800 ms, from its monitor: the
// tiles' sound is mixed into one stream, so a mute is heard, not read from the stream.
int heardPeak()
{
    QProcess parec;
    parec.start(QStringLiteral("parec"),
                { QStringLiteral("-d"), QStringLiteral("@DEFAULT_MONITOR@"),
                  QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                  QStringLiteral("--channels=1"), QStringLiteral("--rate=16000"),
                  QStringLiteral("--latency-msec=50") });
    if (!parec.waitForStarted(5000))
        return -1;
    QTest::qWait(800);
    parec.terminate();
    parec.waitForFinished(5000);
    const QByteArray raw = parec.readAllStandardOutput();
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    int peak = 0;
    for (qsizetype i = 1600; i < raw.size() / 2; ++i) // less the first 100 ms
        peak = qMax(peak, qAbs(int(samples[i])));
    return raw.size() / 2 > 1600 ? peak : -1;
}

// Whether a recording's peak meets `wanted` within 10 s. (Each recording takes 0.8 s, which
// QTRY_VERIFY's timeout does not count.)
template<typename Wanted> bool heardSoon(Wanted wanted)
{
    QElapsedTimer waited;
    waited.start();
    do {
        if (wanted(heardPeak()))
            return true;
    } while (waited.elapsed() < 10000);
    return false;
}

} // namespace

class TestKeyboardWindow : public QObject
{
    Q_OBJECT

    PlayerProcess *m_player = nullptr;
    QString m_id;
    QRect m_tiles;

    // Whether the tiles' pictures change over 600 ms.
    bool picturesMove()
    {
        const QImage a = screenshot().copy(m_tiles);
        QTest::qWait(600);
        return screenshot().copy(m_tiles) != a;
    }

private slots:
    void initTestCase()
    {
        PELORIN_REQUIRE(!qEnvironmentVariableIsEmpty("DISPLAY"),
                        "needs an X display (run through ./test.sh)");
        // Two tones: two tiles of one tone can play in opposite phase and cancel out.
        const QString clip = testClip(60);
        const QString other = testClip(60, QStringLiteral("mp4"), 660);
        QVERIFY(!clip.isEmpty() && !other.isEmpty());
        QVERIFY2(!installedPlayer().isEmpty(), "cmake --install failed");
        m_player = new PlayerProcess(installedPlayer());
        QVERIFY(m_player->start(QProcessEnvironment::systemEnvironment(), { clip, other }));
        m_id = m_player->waitForWindow(kTitle);
        QVERIFY2(!m_id.isEmpty(), qPrintable(m_player->standardError()));
        run(QStringLiteral("xdotool"),
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_id });
        m_tiles = windowGeometry(m_id).adjusted(4, 35 + 4, -4, -(28 + 4));
        QTRY_VERIFY_WITH_TIMEOUT(picturesMove(), 20000);
    }

    void cleanupTestCase() { delete m_player; }

    void spacePausesAndPlaysEveryTile()
    {
        key(QStringLiteral("space"));
        QTRY_VERIFY_WITH_TIMEOUT(!picturesMove(), 20000);
        QVERIFY(!picturesMove());
        key(QStringLiteral("space"));
        QTRY_VERIFY_WITH_TIMEOUT(picturesMove(), 20000);
    }

    void mMutesAndUnmutesEveryTile()
    {
        // The two tiles' tone peaks near 1000 at their first volume; silence records zeros.
        const auto loud = [](int peak) {
            return peak > 300;
        };
        const auto silent = [](int peak) {
            return peak >= 0 && peak < 30;
        };
        QVERIFY(heardSoon(loud));
        key(QStringLiteral("m"));
        QVERIFY(heardSoon(silent));
        key(QStringLiteral("m"));
        QVERIFY(heardSoon(loud));
    }

    void fullScreenKeys()
    {
        QVERIFY(!fullScreen(m_id));
        key(QStringLiteral("F11"));
        QTRY_VERIFY_WITH_TIMEOUT(fullScreen(m_id), 10000);
        key(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(!fullScreen(m_id), 10000);
        key(QStringLiteral("f"));
        QTRY_VERIFY_WITH_TIMEOUT(fullScreen(m_id), 10000);
        key(QStringLiteral("f"));
        QTRY_VERIFY_WITH_TIMEOUT(!fullScreen(m_id), 10000);
    }

    void anOpenMenuTakesTheKeys()
    {
        key(QStringLiteral("alt+f")); // the File menu
        QTest::qWait(500);
        key(QStringLiteral("F11"));
        QTest::qWait(500);
        QVERIFY(!fullScreen(m_id));
        key(QStringLiteral("Escape"));
        QTest::qWait(300);
        key(QStringLiteral("F11")); // the menu is closed: the key works again
        QTRY_VERIFY_WITH_TIMEOUT(fullScreen(m_id), 10000);
        key(QStringLiteral("F11"));
        QTRY_VERIFY_WITH_TIMEOUT(!fullScreen(m_id), 10000);
    }

    void ctrlOOpensTheDialogAndCtrlQQuits()
    {
        const QString pid = QString::number(m_player->process().processId());
        auto windowIds = [&pid] {
            const QString ids = run(QStringLiteral("xdotool"),
                                    { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--pid"), pid });
            return ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        auto windows = [&windowIds] {
            return int(windowIds().size());
        };
        const QStringList before = windowIds();
        key(QStringLiteral("ctrl+o"));
        QTRY_COMPARE_WITH_TIMEOUT(windows(), before.size() + 1, 10000);
        QString dialog;
        for (const QString &id : windowIds())
            if (!before.contains(id))
                dialog = id;
        // The window manager may map the dialog a moment before it gives it the focus; a key
        // sent in between goes to the main window.
        const auto activeWindow = [] {
            return run(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") }).trimmed();
        };
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), dialog, 10000);
        // To the dialog, which closes. The window manager names the dialog active a moment
        // before the X server moves the keyboard focus to it, so an Escape sent in between
        // reaches the main window (where it does nothing): send it again while the dialog
        // is still there.
        bool closed = false;
        for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
            key(QStringLiteral("Escape"));
            closed = QTest::qWaitFor([&] { return windows() == int(before.size()); }, 2000);
        }
        QVERIFY(closed);
        run(QStringLiteral("xdotool"),
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_id });
        key(QStringLiteral("ctrl+q"));
        QVERIFY(m_player->process().waitForFinished(5000));
        QCOMPARE(m_player->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_player->process().exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestKeyboardWindow)
#include "tst_keyboard_window.moc"
