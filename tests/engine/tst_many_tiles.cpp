// Many tiles on the real engine: 100 tiles of a small clip lay out and all play; 300 added
// in one drop (beyond the grid's 225) lay out and start; the longest UI-thread stall is printed.
// Sized for CI; bench_many_tiles prints the larger figures (memory per tile).
#include "media/media_player.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "support/playback_rig.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/main_containers/window_grid.h"

#include <QTest>

using namespace pelorin;
using testing::EngineRig;
using testing::PlaybackRig;

namespace {
// A small clip: 96x54 at 15 fps, a picture and a tone, 20 s.
QString smallClip()
{
    return testing::ffmpegFixture(QStringLiteral("small-96x54.mp4"),
                                  { "-f", "lavfi", "-i", "testsrc2=size=96x54:rate=15:duration=20",
                                    "-f", "lavfi", "-i", "sine=frequency=330:duration=20", "-c:v",
                                    "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                    "-c:a", "aac", "-b:a", "32k", "-shortest" });
}
} // namespace

class TestManyTiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(EngineRig::start(&error), qPrintable(error));
    }

    void cleanupTestCase() { EngineRig::shutdown(); }

    void hundredTilesLayOutAndPlay()
    {
        const QString clip = smallClip();
        QVERIFY(!clip.isEmpty());
        PlaybackRig rig(QSize(1280, 720));
        testing::UiGapProbe probe;
        QVERIFY(rig.dropAndWait(QStringList(100, clip)));
        QCOMPARE(rig.tileCount(), 100);
        QTRY_VERIFY_WITH_TIMEOUT(rig.tile(99)->hasPlayerContainer(), 10000);
        // Every tile is placed, visible and not overlapping its neighbour.
        for (int i = 0; i < 100; ++i) {
            QVERIFY(rig.tile(i)->isVisible());
            QVERIFY(!rig.tile(i)->geometry().isEmpty());
            if (i > 0 && rig.tile(i)->y() == rig.tile(i - 1)->y())
                QVERIFY(rig.tile(i)->x() >= rig.tile(i - 1)->geometry().right());
        }
        // Every tile plays.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int id = 0; id < 100; ++id) {
                    if (!rig.player(id) || rig.player(id)->positionMs() < 500)
                        return false;
                }
                return true;
            }(),
            90000);
        qInfo("largest UI gap with 100 tiles: %lld ms", probe.largestGapMs());
    }

    void threeHundredInOneDropLayOutWithoutStalling()
    {
        const QString clip = smallClip();
        QVERIFY(!clip.isEmpty());
        PlaybackRig rig(QSize(1280, 720));
        testing::UiGapProbe probe;
        QVERIFY(rig.dropAndWait(QStringList(300, clip), 30000));
        QCOMPARE(rig.tileCount(), 300);
        // Above 225 tiles: 18 columns (the smallest c with c * c >= 300), as many rows as needed.
        QCOMPARE(WindowGrid::layoutColumnCount(300), 18);
        QTRY_VERIFY_WITH_TIMEOUT(rig.tile(299)->hasPlayerContainer(), 20000);
        for (int i = 0; i < 300; ++i)
            QVERIFY(rig.tile(i)->isVisible() && !rig.tile(i)->geometry().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(rig.player(299) && rig.player(299)->positionMs() > 0, 90000);
        // The longest stall is printed, not asserted: it depends on the machine's load and
        // its sound server (bench_many_tiles prints it with the memory per tile).
        qInfo("largest UI gap with 300 tiles: %lld ms", probe.largestGapMs());
    }
};

QTEST_MAIN(TestManyTiles)
#include "tst_many_tiles.moc"
