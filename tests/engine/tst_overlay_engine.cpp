// The tile controls over the real libVLC engine: the overlay of one playing tile of two,
// driven by the pointer, moves that tile's reported position about 10 seconds forward and
// pauses only that tile.
#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/overlay_button.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QTest>
#include <QWindow>

using namespace pelorin;

class TestOverlayEngine : public QObject
{
    Q_OBJECT

    MediaEngine *m_engine = nullptr;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(testing::EngineRig::start(&error), qPrintable(error));
        m_engine = testing::EngineRig::engine();
    }

    void oneTilesControlsDriveOnlyThatTile()
    {
        const QString clip = testing::colourSplitClip(QSize(320, 180), 30);
        QVERIFY(!clip.isEmpty());
        // Tiles wide enough that the transport row and the sound buttons do not overlap.
        QWidget window;
        window.resize(970, 280);
        auto *first = new VideoPlayerWindow(VideoItem { clip, 0 }, m_engine, &window);
        first->setGeometry(0, 0, 480, 270);
        auto *second = new VideoPlayerWindow(VideoItem { clip, 1 }, m_engine, &window);
        second->setGeometry(490, 0, 480, 270);
        window.show(); // the first show builds both tiles
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MediaPlayer *player = first->playerContainer()->player();
        MediaPlayer *other = second->playerContainer()->player();
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && other->isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(player->durationMs() > 20000, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() > 500, 15000);

        auto *overlay = first->findChild<ControlOverlay *>();
        QVERIFY(overlay);
        QVERIFY(second->findChild<ControlOverlay *>() != overlay);
        QWidget *view = overlay->parentWidget();
        QCOMPARE(overlay->geometry(), view->rect());
        const auto windowPoint = [&](QWidget *widget) {
            return widget->mapTo(&window, widget->rect().center());
        };
        const auto reveal = [&](QPoint offset) {
            QTest::mouseMove(window.windowHandle(), windowPoint(view) + offset);
            QTRY_VERIFY(overlay->isVisible() && overlay->opacity() == 1.0);
        };

        // Forward 10 s from where the first tile stands, while it plays.
        reveal(QPoint(0, -20));
        QCOMPARE(overlay->playPauseTarget(), 1.0); // made for a playing player
        const std::int64_t before = player->positionMs();
        QVERIFY(before + 10000 <= player->durationMs());
        auto *forward = overlay->findChild<OverlayButton *>(QStringLiteral("forwardButton"));
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, windowPoint(forward));
        // About 10 s on: the report may lag the click by the time it takes to arrive.
        QTRY_VERIFY2_WITH_TIMEOUT(
            player->positionMs() >= before + 9500 && player->positionMs() <= before + 12500,
            qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(player->positionMs())), 10000);

        // Pause the first tile with its play/pause button.
        reveal(QPoint(10, -20));
        auto *playPause = overlay->findChild<OverlayButton *>(QStringLiteral("playPauseButton"));
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, windowPoint(playPause));
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 10000);
        QCOMPARE(overlay->playPauseTarget(), 0.0);
        QTest::qWait(500);
        QVERIFY(other->isPlaying()); // the other tile's playing report is unchanged
        QVERIFY(!player->isPlaying());

        player->pause();
        other->pause();
    }
};

QTEST_MAIN(TestOverlayEngine)
#include "tst_overlay_engine.moc"
