// The player keys in the installed program on an X display with a window manager, given as
// a user gives them (XTEST key presses to the active window): Space stops and restarts
// the moving pictures, M silences every tile's stream in the sound server and brings it
// back, F11/F/Esc change the window manager's full-screen state, an open menu takes the
// keys, Ctrl+O opens the add dialog and Ctrl+Q ends the program with code 0.
#include "support/desktop.h"
#include "support/fixtures.h"

#include <QRegularExpression>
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

// The volumes of the sound server's streams, in percent (one per channel).
QList<int> streamVolumes()
{
    QList<int> volumes;
    static const QRegularExpression percent(QStringLiteral("/\\s*(\\d+)%"));
    const QString out
        = run(QStringLiteral("pactl"), { QStringLiteral("list"), QStringLiteral("sink-inputs") });
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        if (!line.trimmed().startsWith(QStringLiteral("Volume:")))
            continue;
        for (const auto &m : percent.globalMatch(line))
            volumes << m.captured(1).toInt();
    }
    return volumes;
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
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run through ./test.sh)");
        const QString clip = testClip(60);
        QVERIFY(!clip.isEmpty());
        QVERIFY2(!installedPlayer().isEmpty(), "cmake --install failed");
        m_player = new PlayerProcess(installedPlayer());
        QVERIFY(m_player->start(QProcessEnvironment::systemEnvironment(), { clip, clip }));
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
        QTRY_VERIFY_WITH_TIMEOUT(streamVolumes().size() >= 2, 10000);
        QVERIFY(!streamVolumes().contains(0));
        key(QStringLiteral("m"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                const QList<int> v = streamVolumes();
                return !v.isEmpty() && v.count(0) == v.size();
            }(),
            10000);
        key(QStringLiteral("m"));
        QTRY_VERIFY_WITH_TIMEOUT(!streamVolumes().contains(0), 10000);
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
        auto windows = [&pid] {
            const QString ids = run(QStringLiteral("xdotool"),
                                    { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--pid"), pid });
            return ids.isEmpty() ? 0 : int(ids.split(QLatin1Char('\n')).size());
        };
        const int before = windows();
        key(QStringLiteral("ctrl+o"));
        QTRY_COMPARE_WITH_TIMEOUT(windows(), before + 1, 10000);
        key(QStringLiteral("Escape")); // to the dialog, which closes
        QTRY_COMPARE_WITH_TIMEOUT(windows(), before, 10000);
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
