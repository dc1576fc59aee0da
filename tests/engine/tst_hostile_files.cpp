// Files a user's folder may hold that cannot (or can only oddly) be played, each in a tile
// beside a valid clip on the real engine: nothing crashes, the UI thread never goes
// unanswered for long, the valid tile keeps playing and painting, and the window closes
// cleanly afterwards. Also a file deleted while it plays.
#include "media/media_player.h"
#include "media/media_view.h"
#include "media/video_surface.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "support/hostile_fixtures.h"
#include "support/playback_rig.h"
#include "support/requirement.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <functional>

using namespace pelorin;
using testing::EngineRig;
using testing::PlaybackRig;

class TestHostileFiles : public QObject
{
    Q_OBJECT

    // Plays `hostile` beside a valid clip. `whilePlaying` runs once the hostile tile is
    // built. Checks the valid tile advances for 2.5 s of playback and the UI stays answering.
    void playBeside(const QString &hostile, const std::function<void()> &whilePlaying = {})
    {
        const QString valid = testing::testClip(30);
        QVERIFY(!valid.isEmpty());
        QElapsedTimer closing;
        {
            PlaybackRig rig;
            testing::UiGapProbe probe;
            QVERIFY(rig.dropAndWait({ valid, hostile }));
            QTRY_VERIFY_WITH_TIMEOUT(
                rig.tile(0)->hasPlayerContainer() && rig.tile(1)->hasPlayerContainer(), 5000);
            MediaPlayer *good = rig.player(0);
            QVERIFY(good);
            QTRY_VERIFY_WITH_TIMEOUT(good->positionMs() > 0, 20000);
            if (whilePlaying)
                whilePlaying();
            VideoSurface *surface = rig.tile(0)->playerContainer()->targetVideo()->surface();
            const std::int64_t from = good->positionMs();
            const quint64 painted = surface->framesPainted();
            QTRY_VERIFY_WITH_TIMEOUT(good->positionMs() > from + 2500, 20000);
            QVERIFY2(surface->framesPainted() > painted + 20,
                     qPrintable(QString::number(surface->framesPainted() - painted)));
            QVERIFY2(good->isPlaying(), "the valid tile stopped");
            QVERIFY2(probe.largestGapMs() < testing::uiGapLimitMs(),
                     qPrintable(QStringLiteral("the UI thread went %1 ms unanswered")
                                    .arg(probe.largestGapMs())));
            closing.start();
        } // closing: every player stopped and released with its tile
        QVERIFY2(closing.elapsed() < 2000, qPrintable(QString::number(closing.elapsed())));
        QTest::qWait(50); // reports posted before the release find nothing to touch
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(EngineRig::start(&error), qPrintable(error));
    }

    void cleanupTestCase() { EngineRig::shutdown(); }

    void hostileBesideValid_data()
    {
        QTest::addColumn<QString>("path");
        for (const testing::HostileFixture &f : testing::hostileFixtures())
            QTest::newRow(qPrintable(f.name)) << f.path;
    }

    void hostileBesideValid()
    {
        QFETCH(QString, path);
        PELORIN_REQUIRE(!path.isEmpty(), "this machine's ffmpeg could not make the file");
        playBeside(path);
    }

    void fileDeletedWhilePlaying()
    {
        const QString source = testing::testClip(20, QStringLiteral("mkv"));
        QVERIFY(!source.isEmpty());
        const QString doomed
            = QDir(testing::fixtureDirectory()).filePath("deleted-while-playing.mkv");
        QFile::remove(doomed);
        QVERIFY(QFile::copy(source, doomed));
        playBeside(doomed, [&] {
            QTest::qWait(500); // the doomed file is open and being read
            QVERIFY(QFile::remove(doomed));
        });
    }
};

QTEST_MAIN(TestHostileFiles)
#include "tst_hostile_files.moc"
