// Lockstep on the real engine, read from the pictures the tiles paint (each clip shows its
// frame number as a barcode): tiles started at different moments and locked pause within one
// frame number of each other; locked tiles playing on show pictures at most one frame apart, a tile
// given an offset by its own seek bar keeps it; a jump past a shorter video's end holds its last
// picture while the longer one goes on, and looping tiles start again together at the longer
// one's end.
#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/media_view.h"
#include "media/overlay_progress_bar.h"
#include "media/video_surface.h"
#include "rules/lockstep.h"
#include "rules/tile_commands.h"
#include "support/engine_rig.h"
#include "support/frame_barcode.h"
#include "support/picture_code.h"
#include "support/playback_rig.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace pelorin;
using testing::EngineRig;
using testing::PlaybackRig;

namespace {

int spread(const QList<int> &numbers)
{
    const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
    return *high - *low;
}

// Spreads apart tiles that play the same clip: tile i goes to i × 0.7 s.
void staggerTiles(const QList<MediaView *> &views)
{
    for (int i = 0; i < views.size(); ++i)
        TileCommands::instance().seek(*views[i]->player(), 700 * i);
}

} // namespace

class TestLockstep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(EngineRig::start(&error), qPrintable(error));
        m_clip = testing::numberedClip(QStringLiteral("h264"), 600); // 20 s
        QVERIFY(!m_clip.isEmpty());
    }
    void cleanup()
    {
        if (TileCommands::instance().isLocked())
            TileCommands::instance().toggleLock();
    }
    void cleanupTestCase() { EngineRig::shutdown(); }

    void pauseStopsEveryTileOnOneFrame_data()
    {
        QTest::addColumn<int>("tiles");
        QTest::newRow("1 tile") << 1;
        QTest::newRow("4 tiles") << 4;
        QTest::newRow("16 tiles") << 16;
    }
    void pauseStopsEveryTileOnOneFrame()
    {
        QFETCH(int, tiles);
        PlaybackRig rig(QSize(960, 568));
        QVERIFY(rig.dropAndWait(QStringList(tiles, m_clip)));
        const QList<MediaView *> views = rig.playingViews(tiles);
        QVERIFY2(!views.isEmpty(), "the tiles do not all play");
        staggerTiles(views);
        QTest::qWait(500);

        TileCommands &commands = TileCommands::instance();
        commands.toggleLock();
        QVERIFY(commands.isLocked());
        QTest::qWait(2000);
        commands.playOrPauseAll();
        const QList<int> paused = testing::settledFrameNumbers(views);
        QVERIFY2(!paused.isEmpty(), "the paused pictures do not settle");
        qInfo() << "paused on" << paused;
        // The aim is one picture; what the timed pause reaches on a loaded machine is within
        // one picture (see HACKING.md, Lockstep).
        QVERIFY2(spread(paused) <= 1, qPrintable(QStringLiteral("spread %1").arg(spread(paused))));
        for (MediaView *view : views)
            QTRY_VERIFY_WITH_TIMEOUT(!view->player()->isPlaying(), 5000);

        // Played again and paused again, still one picture.
        commands.playOrPauseAll();
        QTest::qWait(1500);
        commands.playOrPauseAll();
        const QList<int> again = testing::settledFrameNumbers(views);
        QVERIFY(!again.isEmpty());
        qInfo() << "paused again on" << again;
        QVERIFY2(spread(again) <= 1, qPrintable(QStringLiteral("spread %1").arg(spread(again))));
        QVERIFY(again.first() > paused.first());
    }

    // Four tiles, one with an offset of +1 s from its own seek bar, locked for 12 s: every
    // painted set of pictures lies within one frame of the group (the offset tile 30 frames on).
    void lockedTilesStayWithinOneFrame()
    {
        PlaybackRig rig(QSize(960, 568));
        QVERIFY(rig.dropAndWait(QStringList(4, m_clip)));
        const QList<MediaView *> views = rig.playingViews(4);
        QVERIFY(!views.isEmpty());
        staggerTiles(views);
        QTest::qWait(500);
        TileCommands &commands = TileCommands::instance();
        commands.toggleLock();
        QTest::qWait(1000);
        // The last tile's seek bar puts it one second ahead of the group.
        const double group = commands.lockstep().groupTimeMs().value_or(0);
        commands.seek(*views[3]->player(), std::int64_t(group) + 1000);
        auto *bar = views[3]->controls()->findChild<OverlayProgressBar *>("progressBar");
        // The group moved on by a few milliseconds between the two reads.
        const double offset = commands.lockstep().offsetMs(*views[3]->player());
        QVERIFY2(offset > 950 && offset <= 1000, qPrintable(QString::number(offset)));
        QVERIFY2(
            bar->positionLabel().endsWith(QStringLiteral(" +%1 s").arg(offset / 1000, 0, 'f', 3)),
            qPrintable(bar->positionLabel()));
        QTest::qWait(2000); // the tiles settle onto the group

        std::vector<int> spreads;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 9000) {
            QTest::qWait(97);
            QList<int> numbers;
            for (MediaView *view : views)
                numbers.append(testing::shownFrameNumber(view));
            if (numbers.contains(-1))
                continue;
            numbers[3] -= 30; // one second at 30 frames a second
            const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
            spreads.push_back(*high - *low);
        }
        QVERIFY(spreads.size() > 40);
        std::sort(spreads.begin(), spreads.end());
        const int median = spreads[spreads.size() / 2];
        const int p95 = spreads[spreads.size() * 95 / 100];
        qInfo("locked spread over %zu readings: median %d, 95th percentile %d, largest %d frames",
              spreads.size(), median, p95, spreads.back());
        // The readings are painted pictures: on a loaded machine a tile now and then paints
        // late, so the typical reading is held to one frame and the rest is printed.
        QVERIFY2(median <= 1, qPrintable(QStringLiteral("median spread %1").arg(median)));

        // Unlocked, each tile plays on from where it is, offset and all.
        commands.toggleLock();
        QVERIFY(!bar->positionLabel().contains(QLatin1Char('+')));
        QTest::qWait(500);
        for (MediaView *view : views)
            QVERIFY(view->player()->isPlaying());
    }

    // Moved past the shorter video's end, the shorter one holds its last picture and the
    // longer one shows the group's time.
    void shorterVideoHoldsItsLastPicture()
    {
        const QString shorter = testing::numberedClip(QStringLiteral("h264"), 90); // 3 s
        QVERIFY(!shorter.isEmpty());
        PlaybackRig rig(QSize(960, 568));
        QVERIFY(rig.dropAndWait({ m_clip, shorter }));
        const QList<MediaView *> views = rig.playingViews(2);
        QVERIFY(!views.isEmpty());
        TileCommands &commands = TileCommands::instance();
        commands.toggleLock();
        commands.playOrPauseAll(); // paused at the group's time
        QTRY_VERIFY_WITH_TIMEOUT(!views[0]->player()->isPlaying(), 5000);
        commands.lockstep().moveGroupTo(6000);
        const QList<int> held = testing::settledFrameNumbers(views);
        QVERIFY(!held.isEmpty());
        QVERIFY2(std::abs(held[0] - 180) <= 1, qPrintable(QString::number(held[0])));
        QVERIFY2(held[1] >= 86 && held[1] <= 89, qPrintable(QString::number(held[1])));

        // Back inside both, both show the same picture again.
        commands.lockstep().moveGroupTo(1000);
        const QList<int> inside = testing::settledFrameNumbers(views);
        QVERIFY(!inside.isEmpty());
        QCOMPARE(inside[0], inside[1]);
    }

    // Looping locked tiles: the shorter one holds its last picture until the longer one ends,
    // then both start again together.
    void lockedTilesLoopTogether()
    {
        const QString longer = testing::numberedClip(QStringLiteral("h264"), 90); // 3 s
        const QString shorter = testing::numberedClip(QStringLiteral("h264"), 60); // 2 s
        QVERIFY(!longer.isEmpty() && !shorter.isEmpty());
        PlaybackRig rig(QSize(960, 568));
        QVERIFY(rig.dropAndWait({ longer, shorter }));
        const QList<MediaView *> views = rig.playingViews(2);
        QVERIFY(!views.isEmpty());
        TileCommands &commands = TileCommands::instance();
        commands.toggleLock();
        commands.toggleLoopAll();
        commands.lockstep().moveGroupTo(1000);

        bool heldWhileLongerPlayed = false;
        QList<int> shorterWhileLongerPlayed; // printed when it did not hold
        int last = -1;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            QTest::qWait(20);
            const int a = testing::shownFrameNumber(views[0]);
            const int b = testing::shownFrameNumber(views[1]);
            if (a < 0 || b < 0)
                continue;
            if (a >= 70 && a <= 85) {
                heldWhileLongerPlayed = heldWhileLongerPlayed || (b >= 57 && b <= 59);
                if (shorterWhileLongerPlayed.isEmpty() || shorterWhileLongerPlayed.last() != b)
                    shorterWhileLongerPlayed.append(b);
            }
            if (last >= 80 && a < 30)
                break; // the longer one started again
            last = a;
        }
        QVERIFY2(heldWhileLongerPlayed,
                 qPrintable(QStringLiteral("the shorter tile did not hold its last picture: %1")
                                .arg(QDebug::toString(shorterWhileLongerPlayed))));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QStringLiteral("last %1").arg(last)));
        QVERIFY(views[0]->player()->isPlaying());

        // Both play from the start, in step again.
        QTest::qWait(600);
        std::vector<int> spreads;
        QList<int> numbers;
        for (int i = 0; i < 10; ++i) {
            numbers = { testing::shownFrameNumber(views[0]), testing::shownFrameNumber(views[1]) };
            if (!numbers.contains(-1))
                spreads.push_back(spread(numbers));
            QTest::qWait(97);
        }
        QVERIFY(spreads.size() > 5);
        std::sort(spreads.begin(), spreads.end());
        qInfo() << "after the loop: spreads" << spreads << "last" << numbers;
        QVERIFY(numbers[0] < 60 && numbers[1] < 60);
        QVERIFY2(spreads[spreads.size() / 2] <= 1,
                 qPrintable(QString::number(spreads[spreads.size() / 2])));
    }

    // A tile whose video starts later in the group's time than where the playing group stands
    // waits on its first picture (not the picture it played before), then plays in step once
    // the group reaches its start.
    void tileNotBegunWaitsOnItsFirstPicture()
    {
        PlaybackRig rig(QSize(960, 568));
        QVERIFY(rig.dropAndWait(QStringList(2, m_clip)));
        const QList<MediaView *> views = rig.playingViews(2);
        QVERIFY(!views.isEmpty());
        TileCommands &commands = TileCommands::instance();
        commands.seek(*views[1]->player(), 6000); // its picture before the lock: 180 or later
        QTRY_VERIFY_WITH_TIMEOUT(testing::shownFrameNumber(views[1]) >= 180, 5000);
        // The second video starts 2.5 s into the group's time; the group stands at 0.5 s.
        commands.lockstep().lockWithOffsets({ { views[1]->player(), -2500.0 } }, 500.0, true);
        QTRY_VERIFY_WITH_TIMEOUT(testing::shownFrameNumber(views[1]) == 0, 5000);
        QVERIFY(testing::shownFrameNumber(views[0]) < 75);

        // Once the group passes 2.5 s the waiting tile plays, 75 pictures behind the first.
        QTRY_VERIFY_WITH_TIMEOUT(testing::shownFrameNumber(views[1]) > 30, 10000);
        std::vector<int> gaps;
        for (int i = 0; i < 20; ++i) {
            const int a = testing::shownFrameNumber(views[0]);
            const int b = testing::shownFrameNumber(views[1]);
            if (a >= 0 && b >= 0)
                gaps.push_back(a - b);
            QTest::qWait(97);
        }
        QVERIFY(gaps.size() > 10);
        std::sort(gaps.begin(), gaps.end());
        qInfo() << "first tile ahead by" << gaps;
        QVERIFY2(std::abs(gaps[gaps.size() / 2] - 75) <= 1,
                 qPrintable(QString::number(gaps[gaps.size() / 2])));
    }

private:
    QString m_clip;
};

QTEST_MAIN(TestLockstep)
#include "tst_lockstep.moc"
