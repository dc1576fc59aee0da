// Align by sound in the installed program on an X display with a window manager, as a user
// does it: four clips of one event (cut at different moments, recorded differently) given in
// an order that is not their order in the event, the A key pressed (the pointer on no tile:
// the first tile is the reference), and every tile then shows the same frame number of the
// event (its picture code). Pressed while playing, Space then pauses the group on one
// picture; pressed while every tile is paused, the tiles line up and stay paused. Either way
// the group then plays on in step for seconds (a tile whose clip ended holds its last picture).
#include "support/desktop.h"
#include "support/fixtures.h"
#include "support/picture_code.h"
#include "support/requirement.h"
#include "support/sound_event.h"

#include <QProcess>
#include <QTest>

#include <algorithm>

using namespace pelorin::testing;

namespace {

const QString kTitle = QStringLiteral("Pelorin Player!");

void key(const QString &keys)
{
    run(QStringLiteral("xdotool"), { QStringLiteral("key"), keys });
}

struct Cut
{
    const char *name;
    double start;
    QStringList codec;
    QString filter;
};

constexpr double kClipSeconds = 36;

// The event cut at whole pictures (25 fps), so that lined-up tiles show the very same frame
// number. The first one given starts latest: the reference's every moment is inside the
// other clips, so no tile waits for the group to reach its start.
QList<Cut> cuts()
{
    const QStringList aac { "-c:a", "aac", "-b:a", "96k" };
    return {
        { "align-window-12.48.mp4", 12.48, aac, {} },
        { "align-window-3.2.mkv", 3.2, { "-c:a", "libopus", "-b:a", "48k" }, "pan=mono|c0=c0" },
        { "align-window-0.mp4", 0, aac, "volume=-20dB" },
        { "align-window-7.92.mp4",
          7.92,
          { "-c:a", "libmp3lame", "-b:a", "128k" },
          "aresample=44100" },
    };
}

QStringList shuffledClips()
{
    QStringList clips;
    for (const Cut &c : cuts()) {
        EventCut cut;
        cut.name = QString::fromLatin1(c.name);
        cut.startSec = c.start;
        cut.seconds = kClipSeconds;
        cut.audioCodec = c.codec;
        cut.audioFilter = c.filter;
        clips << eventClip(cut);
    }
    return clips;
}

// The event's frame number of each clip's last picture, in the order given.
QList<int> lastFrames()
{
    QList<int> last;
    for (const Cut &c : cuts())
        last << qRound((c.start + kClipSeconds) * kEventFps) - 1;
    return last;
}

// The frame numbers of the four tiles' pictures in a screenshot of the tile area (a grid of
// 2 x 2, each picture inside its quarter), each picture found by its barcode: the white cells of
// its two code rows mark the picture's top, left and right edges (every column of the code has one
// white cell; row 0 has one wherever the number has a bit set), and the picture is 16:9.
QList<int> frameNumbers(const QImage &tiles)
{
    QList<int> numbers;
    const int w = tiles.width() / 2;
    const int h = tiles.height() / 2;
    for (int i = 0; i < 4; ++i) {
        const QRect cell(i % 2 * w, i / 2 * h, w, h);
        QRect bright;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QRgb c = tiles.pixel(x, y);
                if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200)
                    bright |= QRect(x, y, 1, 1);
            }
        }
        if (bright.width() < 64) {
            numbers << -1;
            continue;
        }
        const QRect picture(bright.left(), bright.top(), bright.width(),
                            qRound(bright.width() * 9.0 / 16.0));
        numbers << readFrameNumber(tiles.copy(picture));
    }
    return numbers;
}

int spread(const QList<int> &numbers)
{
    const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
    return *high - *low;
}

} // namespace

class TestAlignBySoundWindow : public QObject
{
    Q_OBJECT

    QStringList m_clips;
    PlayerProcess *m_player = nullptr;
    QRect m_tiles;

    QList<int> shownNumbers() { return frameNumbers(screenshot().copy(m_tiles)); }

    // Every tile reads, and shows the same numbers a second later: no tile moves.
    bool still(QList<int> *numbers)
    {
        *numbers = shownNumbers();
        if (numbers->contains(-1))
            return false;
        QTest::qWait(1000);
        return shownNumbers() == *numbers;
    }

    // The group plays on (lined up at the reference's frame `from`) for several seconds, and
    // then one screenshot shows every tile whose clip still covers the group's moment within a
    // picture of the others (the screenshot can catch a tile changing pictures), and every tile
    // whose clip ended before that moment on its last picture: a locked tile past its end holds
    // it while the group plays on, so tiles of shorter clips then show other pictures.
    void checkPlaysOnInStep(int from)
    {
        constexpr int kSeconds = 6;
        QList<int> numbers;
        const bool played = QTest::qWaitFor(
            [&] {
                numbers = shownNumbers();
                return !numbers.contains(-1) && numbers.first() >= from + kSeconds * kEventFps;
            },
            30000);
        const auto shown = [&] {
            QString text;
            QDebug(&text) << "playing from" << from << "the tiles show" << numbers
                          << "(their clips' last pictures" << lastFrames() << ")";
            return text.toLocal8Bit();
        };
        QVERIFY2(played, shown().constData());
        // The reference starts and ends latest in the event: it covers the group's moment.
        const int group = numbers.first();
        const QList<int> last = lastFrames();
        QList<int> covering;
        bool endsHeld = true;
        for (int i = 0; i < numbers.size(); ++i) {
            if (group <= last[i])
                covering << numbers[i];
            else
                endsHeld = endsHeld && numbers[i] == last[i];
        }
        qInfo("%s", shown().constData());
        QVERIFY2(spread(covering) <= 1 && endsHeld, shown().constData());
    }

private slots:
    void initTestCase()
    {
        PELORIN_REQUIRE(!qEnvironmentVariableIsEmpty("DISPLAY"),
                        "needs an X display (run through ./test.sh)");
        m_clips = shuffledClips();
        QVERIFY(!m_clips.contains(QString()));
        QVERIFY2(!installedPlayer().isEmpty(), "cmake --install failed");
    }

    void init()
    {
        m_player = new PlayerProcess(installedPlayer());
        QVERIFY(m_player->start(QProcessEnvironment::systemEnvironment(), m_clips));
        const QString id = m_player->waitForWindow(kTitle);
        QVERIFY2(!id.isEmpty(), qPrintable(m_player->standardError()));
        run(QStringLiteral("xdotool"),
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), id });
        // Taller than the tiles' pictures are wide: each picture has dark bands above and
        // below it, so the four are told apart by the tile area's halves.
        run(QStringLiteral("xdotool"),
            { QStringLiteral("windowsize"), QStringLiteral("--sync"), id, QStringLiteral("1280"),
              QStringLiteral("1000") });
        QVERIFY(QTest::qWaitFor([&id] { return windowGeometry(id).height() > 900; }, 10000));
        const QRect window = windowGeometry(id);
        m_tiles = window.adjusted(4, 35 + 4, -4, -(28 + 4));
        // The pointer on the title bar: on no tile (the first tile is the reference), and no
        // tile's controls over its picture.
        run(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(window.center().x()),
              QString::number(window.top() + 12) });
        // Every tile plays and reads before anything is pressed. (qWaitFor, not QTRY_VERIFY:
        // QTRY_VERIFY's timeout counts only its own waits, not the time screenshots take.)
        QVERIFY(QTest::qWaitFor([this] { return !shownNumbers().contains(-1); }, 30000));
    }

    void cleanup()
    {
        // The player's own account (PELORIN_LOCK_TRACE=1: the lockstep's steering).
        if (m_player && QTest::currentTestFailed())
            qInfo().noquote() << m_player->standardError();
        if (m_player)
            m_player->finish();
        delete m_player;
        m_player = nullptr;
    }

    void everyTileShowsTheSameFrame_data()
    {
        QTest::addColumn<bool>("pausedFirst");
        QTest::newRow("A while playing, then Space") << false;
        QTest::newRow("A while every tile is paused") << true;
    }
    void everyTileShowsTheSameFrame()
    {
        QFETCH(bool, pausedFirst);
        // Started together, the clips show moments of the event seconds apart.
        const QList<int> before = shownNumbers();
        qInfo() << "before A:" << before;
        QVERIFY(!before.contains(-1) && spread(before) > 100);
        QList<int> numbers;
        const auto shown = [&numbers] {
            QString text;
            QDebug(&text) << "tiles show" << numbers;
            return text.toLocal8Bit();
        };
        if (pausedFirst) {
            key(QStringLiteral("space"));
            QVERIFY2(QTest::qWaitFor([&] { return still(&numbers); }, 15000), shown().constData());
            QVERIFY2(spread(numbers) > 100, shown().constData());
            key(QStringLiteral("a"));
        } else {
            key(QStringLiteral("a"));
            // Lined up while they play: one screenshot shows every tile within a picture or
            // two of the others.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             numbers = shownNumbers();
                             return !numbers.contains(-1) && spread(numbers) <= 2;
                         },
                         30000),
                     shown().constData());
            checkPlaysOnInStep(numbers.first());
            if (QTest::currentTestFailed())
                return;
            key(QStringLiteral("space"));
        }
        QVERIFY2(QTest::qWaitFor([&] { return still(&numbers) && spread(numbers) == 0; }, 30000),
                 shown().constData());
        qInfo() << "paused on" << numbers << "(before" << before << ")";
        // A frame of the reference's own time, where the group stood.
        QVERIFY(numbers.first() >= before.first());
        if (pausedFirst) {
            // Lined up while paused, the group plays on as one.
            key(QStringLiteral("space"));
            checkPlaysOnInStep(numbers.first());
        }
    }
};

QTEST_GUILESS_MAIN(TestAlignBySoundWindow)
#include "tst_align_by_sound_window.moc"
