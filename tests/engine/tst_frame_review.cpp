// Reviewing clips picture by picture on the real engine, read from the pictures the tiles
// paint (each clip shows its frame number as a barcode): a paused tile steps exactly one
// picture forward and back (H.264, HEVC, VP9, AV1) and its time label turns to milliseconds; a
// looping tile shows its first picture right after its last, with the same player.
#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/media_view.h"
#include "media/overlay_progress_bar.h"
#include "media/video_surface.h"
#include "rules/tile_commands.h"
#include "support/engine_rig.h"
#include "support/frame_barcode.h"
#include "support/picture_code.h"
#include "support/playback_rig.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>

using namespace pelorin;
using testing::EngineRig;
using testing::PlaybackRig;

namespace {

// Waits until the tile's picture has not changed for `quietMs`, and returns its number.
int settledNumber(MediaView *view, int quietMs = 400, int timeoutMs = 8000)
{
    QElapsedTimer clock, quiet;
    clock.start();
    quiet.start();
    int last = testing::shownFrameNumber(view);
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(20);
        const int now = testing::shownFrameNumber(view);
        if (now != last) {
            last = now;
            quiet.restart();
        } else if (last >= 0 && quiet.elapsed() >= quietMs) {
            return last;
        }
    }
    return -2;
}

// The rig's first tile once it has played to picture `frame` and been paused there by its
// own command; null when it does not get there.
MediaView *pausedAfter(PlaybackRig &rig, int frame)
{
    MediaView *view = nullptr;
    if (!QTest::qWaitFor([&] { return (view = rig.view(0)) != nullptr; }, 5000))
        return nullptr;
    MediaPlayer *player = view->player();
    if (!QTest::qWaitFor(
            [&] { return player->isPlaying() && testing::shownFrameNumber(view) >= frame; }, 10000))
        return nullptr;
    TileCommands::instance().playPause(*player);
    if (!QTest::qWaitFor([&] { return !player->isPlaying(); }, 5000))
        return nullptr;
    return view;
}

} // namespace

class TestFrameReview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(EngineRig::start(&error), qPrintable(error));
    }
    void cleanupTestCase() { EngineRig::shutdown(); }

    void forwardStepIsExact_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::newRow("H.264") << "h264";
        QTest::newRow("HEVC") << "hevc";
        QTest::newRow("VP9") << "vp9";
        QTest::newRow("AV1") << "av1";
        QTest::newRow("H.264, variable frame rate") << "h264-vfr";
    }
    void forwardStepIsExact()
    {
        QFETCH(QString, codec);
        const QString clip = codec == QLatin1String("h264-vfr") ? testing::variableRateClip()
                                                                : testing::numberedClip(codec);
        QVERIFY(!clip.isEmpty());
        PlaybackRig rig(QSize(700, 460));
        QVERIFY(rig.dropAndWait({ clip }));
        MediaView *view = pausedAfter(rig, 15);
        QVERIFY2(view, "the tile does not play and pause");
        MediaPlayer *player = view->player();
        TileCommands &commands = TileCommands::instance();
        const int paused = settledNumber(view);
        QVERIFY2(paused >= 0, "the paused picture does not read");

        // Forward: exactly one picture each time, and the label turns to milliseconds.
        int expected = paused;
        auto *bar = view->controls()->findChild<OverlayProgressBar *>("progressBar");
        const int steps = codec == QLatin1String("h264-vfr") ? 7 : 3;
        for (int i = 0; i < steps; ++i) {
            commands.stepFrame(*player, 1);
            ++expected;
            QCOMPARE(settledNumber(view), expected);
            QVERIFY(bar->isPrecise());
            QVERIFY(bar->positionLabel().contains(QLatin1Char('.')));
        }
        // Back: exactly one picture each time too (a seek, decoded from the key frame before;
        // reordered pictures must not show the one before).
        for (int i = 0; i < steps - 1; ++i) {
            commands.stepFrame(*player, -1);
            --expected;
            QCOMPARE(settledNumber(view), expected);
        }
        QVERIFY(!player->isPlaying());
    }

    // A seek made while a tile is paused shows the picture it went to, in the middle of the
    // video and just before its end alike.
    void pausedSeekShowsItsPicture_data()
    {
        QTest::addColumn<int>("targetMs");
        QTest::newRow("middle") << 2000;
        QTest::newRow("1 s before the end") << 4000;
    }
    void pausedSeekShowsItsPicture()
    {
        QFETCH(int, targetMs);
        const QString clip = testing::numberedClip(QStringLiteral("h264"), 150); // 5 s
        QVERIFY(!clip.isEmpty());
        PlaybackRig rig(QSize(700, 460));
        QVERIFY(rig.dropAndWait({ clip }));
        MediaView *view = pausedAfter(rig, 5);
        QVERIFY2(view, "the tile does not play and pause");
        MediaPlayer *player = view->player();
        TileCommands &commands = TileCommands::instance();
        QVERIFY(settledNumber(view) >= 0);
        commands.seek(*player, targetMs);
        const int expected = targetMs * 30 / 1000;
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(testing::shownFrameNumber(view) - expected) <= 1, 5000);
        QVERIFY(!player->isPlaying());
    }

    // Many pictures at once, as one step (lockstep lines a late tile up with its group) or as
    // a burst of single steps (the key held down): the tile lands on the picture they add up
    // to and plays on when asked. Each step used to be one of libVLC's "next frame" commands;
    // a paused player given more than its output's pictures decoded ahead into the pool,
    // stood still for good, and its stop (the program's exit) waited for it forever.
    void manyStepsLandAndPlayOn_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("perStep");
        QTest::newRow("one step of 53") << 1 << 53;
        QTest::newRow("40 steps of 1") << 40 << 1;
    }
    void manyStepsLandAndPlayOn()
    {
        QFETCH(int, steps);
        QFETCH(int, perStep);
        const QString clip = testing::numberedClip(QStringLiteral("h264"), 300); // 10 s
        QVERIFY(!clip.isEmpty());
        PlaybackRig rig(QSize(700, 460));
        QVERIFY(rig.dropAndWait({ clip }));
        MediaView *view = pausedAfter(rig, 15);
        QVERIFY2(view, "the tile does not play and pause");
        MediaPlayer *player = view->player();
        TileCommands &commands = TileCommands::instance();
        const int paused = settledNumber(view);
        QVERIFY2(paused >= 0, "the paused picture does not read");

        for (int i = 0; i < steps; ++i)
            commands.stepFrame(*player, perStep);
        // The steps are queued at once and taken one after another: a step whose picture is
        // slow to show goes by a seek, and the picture can stand still longer than a settled
        // reading's quiet spell before the steps are all taken. Wait for the sum, then see
        // that it stays there.
        const int expected = paused + steps * perStep;
        QTRY_COMPARE_WITH_TIMEOUT(testing::shownFrameNumber(view), expected, 15000);
        QCOMPARE(settledNumber(view), expected);
        QVERIFY(!player->isPlaying());

        commands.playPause(*player);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(testing::shownFrameNumber(view) > expected + 15, 5000);
    }

    void loopShowsTheFirstPictureAfterTheLast()
    {
        // One second of 30 pictures, looping.
        const QString clip = testing::numberedClip(QStringLiteral("h264"), 30);
        QVERIFY(!clip.isEmpty());
        PlaybackRig rig(QSize(700, 460));
        QVERIFY(rig.dropAndWait({ clip }));
        MediaView *view = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (view = rig.view(0)) != nullptr; }, 5000));
        MediaPlayer *player = view->player();
        TileCommands::instance().setLoop(*player, true);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 10000);

        // Every new picture painted, in order, over two ends of the clip.
        QList<int> seen;
        QElapsedTimer clock;
        clock.start();
        int wraps = 0;
        while (clock.elapsed() < 15000 && wraps < 2) {
            QTest::qWait(5);
            const int number = testing::shownFrameNumber(view);
            if (number < 0 || (!seen.isEmpty() && seen.last() == number))
                continue;
            if (!seen.isEmpty() && number < seen.last())
                ++wraps;
            seen.append(number);
        }
        QVERIFY2(wraps == 2, qPrintable(QStringLiteral("seen %1").arg(seen.size())));
        for (int i = 1; i < seen.size(); ++i) {
            if (seen[i] < seen[i - 1]) {
                // The last picture, then the first: nothing skipped across the end.
                QCOMPARE(seen[i - 1], 29);
                QCOMPARE(seen[i], 0);
            }
        }
        // The same player went round, and plays on.
        QCOMPARE(rig.player(player->id()), player);
        QCOMPARE(view->player(), player);
        QVERIFY(player->isPlaying() || QTest::qWaitFor([&] { return player->isPlaying(); }, 3000));
    }
};

QTEST_MAIN(TestFrameReview)
#include "tst_frame_review.moc"
