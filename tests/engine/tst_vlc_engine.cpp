// The real libVLC engine behind real tiles: reports arrive on the UI thread and follow
// playback, seek, pause/play and volume; the video size is reported with square pixels and
// rotation applied; bad files never crash, hang or disturb another tile; shutdown is quick.
#include "media/media_player.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>
#include <vector>

using namespace pelorin;

class TestVlcEngine : public QObject
{
    Q_OBJECT

    MediaEngine *m_engine = nullptr;
    std::vector<std::unique_ptr<VideoPlayerWindow>> m_tiles;
    std::int64_t m_nextId = 0;

    VideoPlayerWindow *addTile(const QString &path, QSize size = QSize(324, 184))
    {
        auto tile = std::make_unique<VideoPlayerWindow>(VideoItem { path, m_nextId++ }, m_engine);
        tile->resize(size);
        tile->show(); // the first show builds the player view
        m_tiles.push_back(std::move(tile));
        return m_tiles.back().get();
    }
    static MediaPlayer *playerOf(VideoPlayerWindow *tile)
    {
        return tile->playerContainer()->player();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(testing::EngineRig::start(&error), qPrintable(error));
        m_engine = testing::EngineRig::engine();
    }

    void cleanup()
    {
        for (auto &tile : m_tiles) // nothing keeps decoding unseen for the next test
            playerOf(tile.get())->pause();
        m_tiles.clear();
    }

    void positionAndDurationReportsArriveAndAdvance()
    {
        MediaPlayer *player = playerOf(addTile(testing::testClip(5)));
        QCOMPARE(player->durationMs(), 0); // nothing reported yet: the first values
        QCOMPARE(player->volume(), 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(player->durationMs() > 0, 15000);
        QVERIFY2(qAbs(player->durationMs() - 5000) <= 100,
                 qPrintable(QString::number(player->durationMs())));
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() > 300, 15000);
        const std::int64_t earlier = player->positionMs();
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() >= earlier + 500, 15000);
        QVERIFY(player->positionMs() <= player->durationMs());
    }

    void seekLandsNearItsTarget()
    {
        VideoPlayerWindow *tile = addTile(testing::colourSplitClip(QSize(320, 180), 10));
        MediaPlayer *player = playerOf(tile);
        QTRY_VERIFY_WITH_TIMEOUT(player->durationMs() > 0 && player->isPlaying(), 15000);
        QVERIFY(tile->seekPositionPercentage(70));
        const std::int64_t target = VlcPlayerView::seekTarget(player->durationMs(), 70);
        QTRY_VERIFY_WITH_TIMEOUT(
            player->positionMs() >= target - 300 && player->positionMs() <= target + 2000, 15000);
        // Back again, below the current position.
        QVERIFY(tile->seekPositionPercentage(10));
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() < target - 2000, 15000);
    }

    void pauseAndPlayChangeThePlayingReport()
    {
        MediaPlayer *player = playerOf(addTile(testing::colourSplitClip(QSize(320, 180), 10)));
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        player->pause();
        QVERIFY(player->isPlaying()); // our own command changes nothing until reported
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 15000);
        QTest::qWait(500);
        const std::int64_t pausedAt = player->positionMs();
        QTest::qWait(700);
        QVERIFY(player->positionMs() - pausedAt < 300); // no longer advancing
        // A seek while paused is reported, so the seek bar shows where the video now stands.
        const std::int64_t target = pausedAt + 5000;
        player->seek(target);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player->positionMs() - target) < 300, 5000);
        QVERIFY(!player->isPlaying());
        player->play();
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() > target + 400, 15000);
    }

    void seekOrPlayAfterTheEndStartsAgain()
    {
        VideoPlayerWindow *tile = addTile(testing::testClip(2));
        MediaPlayer *player = playerOf(tile);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 15000); // ended
        QVERIFY(tile->seekPositionPercentage(50));
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 15000); // ended again
        player->play();
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
    }

    void pauseRightAfterTheBuildPausesAndPlayResumes()
    {
        MediaPlayer *player = playerOf(addTile(testing::colourSplitClip(QSize(320, 180), 10)));
        player->pause(); // before libVLC has even opened the file
        // Once libVLC has opened it (its length is reported), it holds still.
        QTRY_VERIFY_WITH_TIMEOUT(player->durationMs() > 0, 15000);
        QTest::qWait(300);
        QVERIFY(!player->isPlaying());
        const std::int64_t heldAt = player->positionMs();
        QTest::qWait(500);
        QCOMPARE(player->positionMs(), heldAt);
        player->play();
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && player->positionMs() > heldAt + 300, 15000);
    }

    void volumeReportFollowsSetVolume()
    {
        MediaPlayer *player = playerOf(addTile(testing::colourSplitClip(QSize(320, 180), 10)));
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(player->volume(), 0.5, 15000); // the build's volume
        player->setVolume(0.2);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player->volume() - 0.2) < 0.01, 15000);
        player->setVolume(0.0);
        QTRY_VERIFY_WITH_TIMEOUT(player->volume() < 0.01, 15000);
    }

    void videoSizeIsReportedWithSquarePixelsAndRotation_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("320x180") << testing::colourSplitClip() << QSize(320, 180);
        QTest::newRow("coded size differs (360 lines)")
            << testing::colourSplitClip(QSize(640, 360), 4) << QSize(640, 360);
        QTest::newRow("pixels twice as wide")
            << testing::colourSplitClip(QSize(320, 180), 4, QStringLiteral("2:1"))
            << QSize(640, 180);
        QTest::newRow("rotated 90 degrees")
            << testing::colourSplitClip(QSize(320, 180), 4, QStringLiteral("1:1"), 90)
            << QSize(180, 320);
    }
    void videoSizeIsReportedWithSquarePixelsAndRotation()
    {
        QFETCH(QString, clip);
        QFETCH(QSize, expected);
        QVERIFY(!clip.isEmpty());
        MediaPlayer *player = playerOf(addTile(clip));
        QTRY_VERIFY_WITH_TIMEOUT(!player->videoSize().isEmpty(), 15000);
        QCOMPARE(player->videoSize(), expected);
    }

    void badInputNeverDisturbsAnotherTile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("hasDuration");
        QTest::newRow("missing path") << testing::missingFile() << false;
        QTest::newRow("zero-byte .mp4") << testing::zeroByteFile() << false;
        QTest::newRow("text file named .mkv") << testing::textFile() << false;
        QTest::newRow("truncated file") << testing::truncatedClip() << true;
        QTest::newRow("audio only") << testing::audioOnlyClip() << true;
        QTest::newRow("video only") << testing::videoOnlyClip() << true;
    }
    void badInputNeverDisturbsAnotherTile()
    {
        QFETCH(QString, path);
        QFETCH(bool, hasDuration);
        QVERIFY(!path.isEmpty());
        MediaPlayer *good = playerOf(addTile(testing::colourSplitClip(QSize(320, 180), 10)));
        QTRY_VERIFY_WITH_TIMEOUT(good->isPlaying() && good->positionMs() > 0, 15000);

        QElapsedTimer built;
        built.start();
        VideoPlayerWindow *bad = addTile(path);
        QVERIFY(built.elapsed() < 2000); // the build itself never waits on the file
        MediaPlayer *badPlayer = playerOf(bad);

        // The good tile keeps playing and painting while the bad one starts, fails or plays.
        const std::int64_t before = good->positionMs();
        QTRY_VERIFY_WITH_TIMEOUT(good->positionMs() >= before + 1500, 15000);
        QVERIFY(good->isPlaying());
        if (hasDuration)
            QTRY_VERIFY_WITH_TIMEOUT(badPlayer->durationMs() > 0, 15000);
        // Every command still returns at once on the bad player.
        QElapsedTimer commands;
        commands.start();
        QVERIFY(bad->seekPositionPercentage(50));
        badPlayer->pause();
        badPlayer->play();
        badPlayer->setVolume(0.3);
        QVERIFY(commands.elapsed() < 2000);
        QTest::qWait(300);
        QVERIFY(good->isPlaying());
    }

    void aStormOfSeeksFromTheMasterSliderNeverFreezes()
    {
        // A drag of the master slider seeks every tile on every movement.
        std::vector<VideoPlayerWindow *> tiles;
        for (int i = 0; i < 3; ++i)
            tiles.push_back(addTile(testing::colourSplitClip(QSize(320, 180), 10)));
        for (VideoPlayerWindow *t : tiles)
            QTRY_VERIFY_WITH_TIMEOUT(playerOf(t)->durationMs() > 0, 15000);
        QElapsedTimer storm;
        storm.start();
        for (int step = 0; step <= 200; ++step) {
            for (VideoPlayerWindow *t : tiles)
                QVERIFY(t->seekPositionPercentage(step * 0.4));
            if (step % 10 == 0)
                QCoreApplication::processEvents();
        }
        qInfo("603 seeks took %lld ms", storm.elapsed());
        QVERIFY(storm.elapsed() < 10000); // a hang, not a speed target
        for (VideoPlayerWindow *t : tiles) { // all near 80 % and playing on from there
            MediaPlayer *p = playerOf(t);
            QTRY_VERIFY_WITH_TIMEOUT(p->isPlaying() && p->positionMs() >= 7500, 15000);
        }
    }

    void secondPlayerForOneIdTakesItsReports()
    {
        // Two players under one id: reports reach the newest only.
        auto first = std::make_unique<MediaPlayer>(*m_engine, 9000, VlcPlayerView::engineOptions());
        auto second
            = std::make_unique<MediaPlayer>(*m_engine, 9000, VlcPlayerView::engineOptions());
        first->open(testing::testClip(5), true);
        // The first player's own reports (it opened its file) reach the second.
        QTRY_VERIFY_WITH_TIMEOUT(second->durationMs() > 0, 15000);
        QCOMPARE(first->durationMs(), 0);
        second->open(testing::testClip(5), true);
        QTRY_VERIFY_WITH_TIMEOUT(second->isPlaying() && second->positionMs() > 300, 15000);
        QCOMPARE(first->durationMs(), 0);
        QCOMPARE(first->positionMs(), 0);
        first->pause();
        second->pause();
    }

    void cleanupTestCase()
    {
        // Players still exist (paused, ended or failed); shutdown stops and releases them all.
        for (VideoPlayerWindow *tile : { addTile(testing::colourSplitClip(QSize(320, 180), 10)),
                                         addTile(testing::colourSplitClip(QSize(640, 360), 4)) })
            QTRY_VERIFY_WITH_TIMEOUT(playerOf(tile)->isPlaying(), 15000);
        QElapsedTimer timer;
        timer.start();
        testing::EngineRig::shutdown();
        qInfo("shutdown took %lld ms", timer.elapsed());
        QVERIFY(timer.elapsed() < 5000); // a hang, not a speed target
        m_tiles.clear(); // views detach from released players: nothing happens
        testing::EngineRig::shutdown(); // a second call does nothing
    }
};

QTEST_MAIN(TestVlcEngine)
#include "tst_vlc_engine.moc"
