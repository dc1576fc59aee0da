// Seek storms on the real engine: the master slider dragged back and forth across its whole
// range with 16 tiles playing while more videos are dropped; one tile's progress bar and its
// 10-second jumps hammered. Afterwards every tile plays on and nothing is stuck.
#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/overlay_button.h"
#include "media/overlay_progress_bar.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "support/playback_rig.h"
#include "widgets/app_controls/main_progress_bar.h"
#include "widgets/app_frame/pelorin_app_footer.h"
#include "widgets/main_containers/drag_drop_container.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/main_containers/window_grid.h"

#include <QElapsedTimer>
#include <QTest>

using namespace pelorin;
using testing::EngineRig;
using testing::PlaybackRig;

class TestSeekStorm : public QObject
{
    Q_OBJECT

    // A position this near the start tells a tile that went back to it from one that plays on
    // from an earlier value of the sweep back (0.8 s into the short clip at the least).
    static constexpr std::int64_t kStartMs = 500;
    // How far a playing tile's reports may run ahead of the time since it was at its start.
    static constexpr std::int64_t kReportSlackMs = 1000;
    // A tile that goes this long without a position report after the storm stands still.
    static constexpr qint64 kStandStillMs = 3000;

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

    // What each tile's player reported from a moment on: the lowest position (counting the
    // one it stood at then), how many reports came, when the last came and when the last one
    // near the start came. UI thread.
    class ReportLog
    {
    public:
        ReportLog(const PlaybackRig &rig, int count)
        {
            m_clock.start();
            for (int id = 0; id < count; ++id) {
                MediaPlayer *p = rig.player(id);
                const std::int64_t positionMs = p ? p->positionMs() : -1;
                m_tiles.append({ positionMs, 0, -1, p && positionMs <= kStartMs ? 0 : -1 });
                if (!p)
                    continue;
                QObject::connect(p, &MediaPlayer::positionChanged, &m_context,
                                 [this, id](std::int64_t positionMs) {
                                     Tile &t = m_tiles[id];
                                     const qint64 now = m_clock.elapsed();
                                     t.longestSilenceMs = std::max(
                                         t.longestSilenceMs, now - std::max<qint64>(t.lastAtMs, 0));
                                     t.lowestMs = std::min(t.lowestMs, positionMs);
                                     ++t.reports;
                                     t.lastAtMs = now;
                                     if (positionMs <= kStartMs)
                                         t.nearStartAtMs = t.lastAtMs;
                                 });
            }
        }
        // Whether the tile went back to its start since and `positionMs` lies no further on
        // than it can have played from there: a report of where it stood before the seek
        // took effect (libVLC's input tells its old place once more) does not count.
        bool playsFromStart(int id, std::int64_t positionMs) const
        {
            const Tile &t = m_tiles[id];
            return t.nearStartAtMs >= 0
                && positionMs <= kStartMs + (m_clock.elapsed() - t.nearStartAtMs) + kReportSlackMs;
        }
        // The longest time the tile went without a report, until now.
        qint64 longestSilenceMs(int id) const
        {
            const Tile &t = m_tiles[id];
            return std::max(t.longestSilenceMs,
                            m_clock.elapsed() - std::max<qint64>(t.lastAtMs, 0));
        }
        // "tile N: lowest L, R reports, the last T ms ago, at most S ms apart".
        QString describe(int id) const
        {
            const Tile &t = m_tiles[id];
            return QStringLiteral(
                       "tile %1: lowest %2, %3 reports, the last %4, at most %5 ms apart")
                .arg(id)
                .arg(t.lowestMs)
                .arg(t.reports)
                .arg(t.lastAtMs < 0
                         ? QStringLiteral("never")
                         : QStringLiteral("%1 ms ago").arg(m_clock.elapsed() - t.lastAtMs))
                .arg(longestSilenceMs(id));
        }

    private:
        struct Tile
        {
            std::int64_t lowestMs = -1;
            int reports = 0;
            qint64 lastAtMs = -1;
            qint64 nearStartAtMs = -1; // when it last reported a position near its start
            qint64 longestSilenceMs = 0;
        };
        QObject m_context; // ends the connections with the log
        QElapsedTimer m_clock;
        QList<Tile> m_tiles;
    };

    // Every tile's player reports a position beyond where it stood `ms` earlier. A tile that
    // does not is told in the failure: where it stood, where it stands, what it reported.
    static bool allAdvance(const PlaybackRig &rig, int count, int ms)
    {
        QList<std::int64_t> before;
        for (int id = 0; id < count; ++id)
            before << (rig.player(id) ? rig.player(id)->positionMs() : -1);
        const ReportLog log(rig, count);
        const auto advanced = [&](int id) {
            MediaPlayer *p = rig.player(id);
            return p && p->isPlaying() && p->positionMs() > before[id];
        };
        const bool all = QTest::qWaitFor(
            [&] {
                for (int id = 0; id < count; ++id) {
                    if (!advanced(id))
                        return false;
                }
                return true;
            },
            ms);
        qInfo("players:%s", qPrintable(describe(rig, count)));
        for (int id = 0; id < count; ++id) {
            if (!advanced(id))
                qWarning("tile %d stood at %lld and did not move on in %d ms (%s)", id,
                         static_cast<long long>(before[id]), ms, qPrintable(log.describe(id)));
        }
        return all;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(EngineRig::start(&error), qPrintable(error));
    }

    void cleanupTestCase() { EngineRig::shutdown(); }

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
        // The storm ended at the slider's left end: every tile, the added ones too, goes back to
        // its start and plays on from there (libVLC drops the newest of a flood of seeks, and a
        // tile it had dropped the last one for played on from some earlier value). The last
        // value may still be held by the seek pacer or queued for the player: until it takes
        // effect a tile reports an earlier seek's target (5-9 s into the long clip), or its
        // place before that, not where it will play. The check below measures from where the
        // tiles truly stand.
        const ReportLog sinceStorm(rig, 20);
        const bool fromTheStart = QTest::qWaitFor(
            [&] {
                for (int id = 0; id < 20; ++id) {
                    MediaPlayer *p = rig.player(id);
                    if (!p || !p->isPlaying() || p->positionMs() <= 0
                        || !sinceStorm.playsFromStart(id, p->positionMs()))
                        return false;
                }
                return true;
            },
            15000);
        qInfo("after the storm:%s", qPrintable(describe(rig, 20)));
        if (!fromTheStart) {
            for (int id = 0; id < 20; ++id)
                qInfo("since the storm: %s", qPrintable(sinceStorm.describe(id)));
        }
        QVERIFY2(fromTheStart, "a tile missed the slider's last value");
        QVERIFY2(allAdvance(rig, 20, 10000), "a tile stopped playing after the storm");
        // No tile stood still meanwhile: a tile's reports come four times a second while it
        // plays (1.5 s apart at the most in 500 tiles' worth of loaded runs), and one whose
        // output waited for a picture dated seconds ahead went 4-9 s without any.
        QString still;
        for (int id = 0; id < 20; ++id) {
            if (sinceStorm.longestSilenceMs(id) > kStandStillMs)
                still += QStringLiteral("; ") + sinceStorm.describe(id);
        }
        QVERIFY2(still.isEmpty(),
                 qPrintable(QStringLiteral("a tile stood still after the storm") + still));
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
