// Seek storms on the real engine: the master slider dragged back and forth across its whole
// range with 16 tiles playing while more videos are dropped; one tile's progress bar and its
// 10-second jumps hammered. Afterwards every tile plays on and nothing is stuck.
#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/overlay_button.h"
#include "media/overlay_progress_bar.h"
#include "support/fixtures.h"
#include "support/playback_rig.h"
#include "widgets/app_controls/main_progress_bar.h"
#include "widgets/app_frame/pelorin_app_footer.h"
#include "widgets/main_containers/drag_drop_container.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/main_containers/window_grid.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

using namespace pelorin;
using testing::PlaybackRig;

class TestSeekStorm : public QObject
{
    Q_OBJECT

    static QString describe(const PlaybackRig &rig, int count)
    {
        QString s;
        for (int id = 0; id < count; ++id) {
            MediaPlayer *p = rig.player(id);
            s += p ? QStringLiteral(" %1:%2/%3%4")
                         .arg(id)
                         .arg(p->positionMs())
                         .arg(p->durationMs())
                         .arg(p->isPlaying() ? "" : "(stopped)")
                   : QStringLiteral(" %1:none").arg(id);
        }
        return s;
    }

    // Every tile's player reports a position beyond where it stood `ms` earlier.
    static bool allAdvance(const PlaybackRig &rig, int count, int ms)
    {
        QScopeGuard report([&] { qInfo("players:%s", qPrintable(describe(rig, count))); });
        QList<std::int64_t> before;
        for (int id = 0; id < count; ++id)
            before << (rig.player(id) ? rig.player(id)->positionMs() : -1);
        return QTest::qWaitFor(
            [&] {
                for (int id = 0; id < count; ++id) {
                    MediaPlayer *p = rig.player(id);
                    if (!p || !p->isPlaying() || p->positionMs() <= before[id])
                        return false;
                }
                return true;
            },
            ms);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(PlaybackRig::startEngine(&error), qPrintable(error));
    }

    void cleanupTestCase() { PlaybackRig::shutdownEngine(); }

    void masterSliderDraggedWhileVideosAreAdded()
    {
        const QString clip = testing::testClip(60);
        const QString other = testing::testClip(20, QStringLiteral("mkv"));
        QVERIFY(!clip.isEmpty() && !other.isEmpty());
        PlaybackRig rig(QSize(1280, 720));
        QVERIFY(rig.dropAndWait(QStringList(16, clip)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.player(15) && rig.player(15)->positionMs() > 0, 30000);

        testing::UiGapProbe probe;
        MainProgressBar *slider = rig.area()->grid()->footer()->progressBar();
        QElapsedTimer storm;
        storm.start();
        int step = 0;
        int added = 0;
        while (storm.elapsed() < 6000) {
            slider = rig.area()->grid()->footer()->progressBar(); // a re-layout may remake it
            const int y = slider->height() / 2;
            QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(1, y));
            // One sweep across the whole range and back, a move every few milliseconds.
            for (int i = 0; i <= 40; ++i, ++step) {
                const int x = int(slider->width() * (i <= 20 ? i : 40 - i) / 20.0);
                QTest::mouseMove(slider, QPoint(std::clamp(x, 0, slider->width() - 1), y));
                QTest::qWait(5);
            }
            QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(1, y));
            if (added < 4) { // videos are added during the storm
                rig.area()->addDroppedPaths({ other });
                ++added;
            }
        }
        qInfo("%d slider moves, %d videos added, largest UI gap %lld ms", step, added,
              probe.largestGapMs());
        QTRY_COMPARE_WITH_TIMEOUT(rig.tileCount(), 20, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.tile(19)->hasPlayerContainer(), 10000);
        // The storm ended at the slider's left end: every tile, the added ones too, plays
        // from its start (libVLC drops the newest of a flood of seeks, and a tile it had
        // dropped the last one for played on from some earlier value).
        const bool fromTheStart = QTest::qWaitFor(
            [&] {
                for (int id = 0; id < 20; ++id) {
                    MediaPlayer *p = rig.player(id);
                    if (!p || !p->isPlaying() || p->positionMs() <= 0 || p->positionMs() > 10000)
                        return false;
                }
                return true;
            },
            15000);
        qInfo("after the storm:%s", qPrintable(describe(rig, 20)));
        QVERIFY2(fromTheStart, "a tile missed the slider's last value");
        QVERIFY2(allAdvance(rig, 20, 10000), "a tile stopped playing after the storm");
    }

    void oneTileControlsHammered()
    {
        const QString clip = testing::testClip(60);
        QVERIFY(!clip.isEmpty());
        PlaybackRig rig;
        QVERIFY(rig.dropAndWait({ clip, clip }));
        QTRY_VERIFY_WITH_TIMEOUT(rig.player(1) && rig.player(1)->positionMs() > 0 && rig.player(0)
                                     && rig.player(0)->durationMs() > 0,
                                 20000);
        auto *overlay = rig.tile(0)->findChild<ControlOverlay *>();
        QVERIFY(overlay);
        auto *bar = overlay->findChild<OverlayProgressBar *>();
        auto *forward = overlay->findChild<OverlayButton *>(QStringLiteral("forwardButton"));
        auto *back = overlay->findChild<OverlayButton *>(QStringLiteral("backButton"));
        QVERIFY(bar && forward && back);

        testing::UiGapProbe probe;
        QElapsedTimer storm;
        storm.start();
        while (storm.elapsed() < 5000) {
            const int y = bar->height() / 2;
            QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(0, y));
            for (int i = 0; i <= 10; ++i) {
                QTest::mouseMove(bar, QPoint(bar->width() * i / 10, y));
                QTest::qWait(3);
            }
            QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() - 1, y));
            for (int i = 0; i < 3; ++i) {
                QTest::mouseClick(forward, Qt::LeftButton);
                QTest::mouseClick(back, Qt::LeftButton);
                QTest::mouseClick(forward, Qt::LeftButton);
                QTest::qWait(3);
            }
        }
        qInfo("largest UI gap %lld ms", probe.largestGapMs());
        // Past the end a forward jump is not made; the tile may have ended: send it back in.
        rig.player(0)->seek(1000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.player(0)->positionMs() < 5000, 10000);
        QVERIFY2(allAdvance(rig, 2, 20000), "a tile stopped playing after the storm");
    }
};

QTEST_MAIN(TestSeekStorm)
#include "tst_seek_storm.moc"
