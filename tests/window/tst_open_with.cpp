// Opening files from outside, with the real program on an X display, from the built and
// the installed tree: files on the command line open in order (a missing one is named on
// stderr and skipped); a later start with files hands them to the running window and ends
// (one without files opens a window of its own); a socket left by a killed player is
// replaced; malformed messages on the socket change nothing and a good one still works.
// What opened is read from the screen: each clip is one solid colour.
#include "platform/hand_over_message.h"
#include "platform/instance_channel.h"
#include "support/desktop.h"
#include "support/fixtures.h"
#include "support/requirement.h"
#include "support/socket_exchange.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace pelorin::testing;

namespace {

const QString kTitle = QStringLiteral("Pelorin Player!");
constexpr QRgb kBody = 0xFF121212;

bool near(QRgb pixel, QRgb expected, int tolerance = 40)
{
    return qAbs(qRed(pixel) - qRed(expected)) <= tolerance
        && qAbs(qGreen(pixel) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// The centres of the first tiles of a window holding `count` (1 or 2: one row) tiles.
QList<QPoint> tileCentres(const QRect &window, int count)
{
    const QRect band = window.adjusted(2, 35 + 2, -2, -(28 + 2));
    if (count == 1)
        return { band.center() };
    return { QPoint(band.left() + band.width() / 4, band.center().y()),
             QPoint(band.left() + band.width() * 3 / 4, band.center().y()) };
}

// Waits until the tiles show `colours` in order.
bool showsInOrder(const QString &windowId, const QList<QRgb> &colours, int timeoutMs = 20000)
{
    const QList<QPoint> centres = tileCentres(windowGeometry(windowId), int(colours.size()));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        const QImage shot = screenshot();
        bool all = true;
        for (int i = 0; i < colours.size() && all; ++i)
            all = near(shot.pixel(centres[i]), colours[i]);
        if (all)
            return true;
        QTest::qWait(300);
    }
    return false;
}

} // namespace

class TestOpenWith : public QObject
{
    Q_OBJECT

    QString m_red, m_lime, m_blue;

    static void addTrees()
    {
        QTest::addColumn<QString>("player");
        QTest::newRow("built") << QString();
        QTest::newRow("installed") << installedPlayer();
    }

    // Starts a later player with `files` and waits for it to end; its exit code or -1.
    static int laterStart(const QString &player, const QStringList &files, qint64 *ms = nullptr)
    {
        PlayerProcess later(player);
        QElapsedTimer took;
        took.start();
        if (!later.start(QProcessEnvironment::systemEnvironment(), files))
            return -1;
        if (!later.process().waitForFinished(10000))
            return -1;
        if (ms)
            *ms = took.elapsed();
        return later.process().exitStatus() == QProcess::NormalExit ? later.process().exitCode()
                                                                    : -1;
    }

private slots:
    void initTestCase()
    {
        PELORIN_REQUIRE(!qEnvironmentVariableIsEmpty("DISPLAY"),
                        "needs an X display (run through ./test.sh)");
        m_red = solidClip(QStringLiteral("red"));
        m_lime = solidClip(QStringLiteral("lime"));
        m_blue = solidClip(QStringLiteral("blue"));
        QVERIFY(!m_red.isEmpty() && !m_lime.isEmpty() && !m_blue.isEmpty());
        QVERIFY2(!installedPlayer().isEmpty(), "cmake --install failed");
        QVERIFY(QFileInfo(installedPlayer()).isSymLink());
    }

    void helpAndVersionNeedNoDisplay_data() { addTrees(); }
    void helpAndVersionNeedNoDisplay()
    {
        QFETCH(QString, player);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        for (const QString &option : { QStringLiteral("--help"), QStringLiteral("--version") }) {
            PlayerProcess process(player);
            QVERIFY(process.start(env, { option }));
            QVERIFY(process.process().waitForFinished(5000));
            QCOMPARE(process.process().exitCode(), 0);
            const QString out = QString::fromUtf8(process.process().readAllStandardOutput());
            QVERIFY2(out.contains(option == QStringLiteral("--help")
                                      ? QStringLiteral("[FILE...]")
                                      : QStringLiteral("Pelorin Player 0.1.0")),
                     qPrintable(out));
        }
    }

    void filesOpenInOrderAndMissingOnesAreNamed_data() { addTrees(); }
    void filesOpenInOrderAndMissingOnesAreNamed()
    {
        QFETCH(QString, player);
        PlayerProcess first(player);
        const QString missing = fixtureDirectory() + QStringLiteral("/not here.mp4");
        QVERIFY(first.start(QProcessEnvironment::systemEnvironment(), { m_lime, missing, m_red }));
        const QString id = first.waitForWindow(kTitle);
        QVERIFY2(!id.isEmpty(), qPrintable(first.standardError()));
        QVERIFY(showsInOrder(id, { 0xFF00FF00, 0xFFFF0000 }));
        QCOMPARE(first.standardError().count(QStringLiteral("not here.mp4")), 1);
        QCOMPARE(first.closeAndWait(id), 0);
    }

    void laterStartsHandOverTheirFiles_data() { addTrees(); }
    void laterStartsHandOverTheirFiles()
    {
        QFETCH(QString, player);
        PlayerProcess first(player);
        QVERIFY(first.start());
        const QString id = first.waitForWindow(kTitle);
        QVERIFY2(!id.isEmpty(), qPrintable(first.standardError()));

        qint64 ms = 0;
        QCOMPARE(laterStart(player, { m_blue, m_red }, &ms), 0);
        qInfo("a start with files handed them over and ended in %lld ms", ms);
        QVERIFY(showsInOrder(id, { 0xFF0000FF, 0xFFFF0000 }));
        QCOMPARE(windowsTitled(kTitle).size(), 1);

        // A start without files opens a window of its own.
        PlayerProcess second(player);
        QVERIFY(second.start());
        QTRY_COMPARE_WITH_TIMEOUT(windowsTitled(kTitle).size(), 2, 15000);
        second.finish();
        QCOMPARE(first.closeAndWait(id), 0);
    }

    void aKilledPlayersSocketIsReplaced()
    {
        const QString name = pelorin::InstanceChannel::defaultName();
        PlayerProcess crashed;
        QVERIFY(crashed.start());
        QVERIFY(!crashed.waitForWindow(kTitle).isEmpty());
        QVERIFY(QFileInfo::exists(name));
        ::kill(pid_t(crashed.process().processId()), SIGKILL);
        QVERIFY(crashed.process().waitForFinished(5000));
        QVERIFY(QFileInfo::exists(name)); // left behind

        PlayerProcess next;
        QVERIFY(next.start(QProcessEnvironment::systemEnvironment(), { m_red }));
        const QString id = next.waitForWindow(kTitle);
        QVERIFY2(!id.isEmpty(), qPrintable(next.standardError()));
        QVERIFY(showsInOrder(id, { 0xFFFF0000 }));
        // It took over the name: the next start hands over to it.
        QCOMPARE(laterStart(QString(), { m_lime }), 0);
        QVERIFY(showsInOrder(id, { 0xFFFF0000, 0xFF00FF00 }));
        QCOMPARE(next.closeAndWait(id), 0);
    }

    void malformedMessagesChangeNothing()
    {
        const QString name = pelorin::InstanceChannel::defaultName();
        PlayerProcess first;
        QVERIFY(first.start());
        const QString id = first.waitForWindow(kTitle);
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY(QFileInfo::exists(name));
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(name).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(info.st_mode & 077, 0u); // the user's alone

        const QByteArray relative = QByteArray("clip.mp4") + '\0';
        const QByteArray badUtf8 = m_red.toUtf8() + "\xff" + '\0';
        const char rejected = pelorin::hand_over::kRejected;
        QCOMPARE(exchange(name, "GET / HTTP/1.0\r\n\r\n"), rejected);
        QCOMPARE(exchange(name, handOverHeader(0xFFFFFFFFu)), rejected);
        QCOMPARE(exchange(name, handOverHeader(relative.size()) + relative), rejected);
        QCOMPARE(exchange(name, handOverHeader(badUtf8.size()) + badUtf8), rejected);
        const QByteArray good = pelorin::hand_over::encode({ m_red });
        QCOMPARE(exchange(name, good + good), rejected); // one message per connection
        exchange(name, good.left(good.size() - 3), AfterSending::Close); // cut short
        QCOMPARE(exchange(name, good.left(10)), char(0)); // goes quiet: dropped in time

        // Nothing was opened, and the window still takes a good hand-over.
        const QImage shot = screenshot();
        QVERIFY(near(shot.pixel(windowGeometry(id).center() + QPoint(0, 100)), kBody, 6));
        QCOMPARE(laterStart(QString(), { m_blue }), 0);
        QVERIFY(showsInOrder(id, { 0xFF0000FF }));
        QCOMPARE(first.closeAndWait(id), 0);
    }
};

QTEST_GUILESS_MAIN(TestOpenWith)
#include "tst_open_with.moc"
