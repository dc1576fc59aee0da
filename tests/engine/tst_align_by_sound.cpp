// Align by sound on the real engine, over clips cut from one generated event at known starts
// and recorded differently (codec, rate, channels, level, noise, overlap): each tile's offset
// in the lock is the truth within 1 ms, an unrelated clip and a clip without sound keep their
// place and are named in a notification, and the tiles then pause on the same frame number.
// Esc's cancel leaves every tile as it was.
#include "media/media_player.h"
#include "media/media_view.h"
#include "rules/lockstep.h"
#include "rules/sound_alignment.h"
#include "rules/tile_commands.h"
#include "support/engine_rig.h"
#include "support/playback_rig.h"
#include "support/sound_event.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace pelorin;
using testing::EngineRig;
using testing::EventCut;
using testing::PlaybackRig;

namespace {

// The reference: the event from 3.2 s, 40 s of it, AAC. A clip cut at s shows the
// reference's moment t at t + 3.2 - s.
constexpr double kReferenceStart = 3.2;

EventCut referenceCut()
{
    EventCut cut;
    cut.name = QStringLiteral("align-reference.mp4");
    cut.startSec = kReferenceStart;
    cut.seconds = 40;
    return cut;
}

// Every tile's view once each plays and shows a readable picture.
bool waitUntilPlaying(PlaybackRig &rig, int count)
{
    return QTest::qWaitFor(
        [&] {
            for (int i = 0; i < count; ++i) {
                MediaView *view = rig.view(i);
                if (!view || !view->player()->isPlaying() || testing::shownFrameNumber(view) < 0)
                    return false;
            }
            return true;
        },
        20000);
}

} // namespace

class TestAlignBySound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(EngineRig::start(&error), qPrintable(error));
        m_reference = testing::eventClip(referenceCut());
        QVERIFY(!m_reference.isEmpty());
    }
    void cleanup()
    {
        TileCommands::instance().cancelAlignment();
        if (TileCommands::instance().isLocked())
            TileCommands::instance().toggleLock();
    }
    void cleanupTestCase() { EngineRig::shutdown(); }

    void offsetsMatchTheCut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QStringList>("codec");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("noise");
        QTest::addColumn<bool>("unrelated");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<bool>("pausedFirst"); // every tile paused when A is pressed
        const QStringList aac { "-c:a", "aac", "-b:a", "96k" };
        QTest::newRow("AAC 48 kHz stereo, from 0 s")
            << "align-aac.mp4" << 0.0 << 30.0 << aac << QString() << false << false << true
            << false;
        QTest::newRow("Opus mono, from 7.93 s")
            << "align-opus.mkv" << 7.93 << 30.0 << QStringList { "-c:a", "libopus", "-b:a", "48k" }
            << "pan=mono|c0=c0" << false << false << true << false;
        QTest::newRow("MP3 44.1 kHz, from 12.47 s")
            << "align-mp3.mp4" << 12.47 << 30.0
            << QStringList { "-c:a", "libmp3lame", "-b:a", "128k" } << "aresample=44100" << false
            << false << true << false;
        QTest::newRow("PCM 44.1 kHz 5.1, from 5.5 s")
            << "align-pcm.mkv" << 5.5 << 30.0 << QStringList { "-c:a", "pcm_s16le" }
            << "aresample=44100,pan=5.1|FL=c0|FR=c1|FC=c0|LFE=c1|BL=c0|BR=c1" << false << false
            << true << false;
        QTest::newRow("-20 dB, from 7.93 s") << "align-quiet.mp4" << 7.93 << 30.0 << aac
                                             << "volume=-20dB" << false << false << true << false;
        QTest::newRow("noise at 0 dB SNR, from 12.47 s")
            << "align-noisy.mp4" << 12.47 << 30.0 << aac << QString() << true << false << true
            << false;
        // Starts where the reference is nearly over: only 13.2 s in common, and not the
        // reference's moment (its start).
        QTest::newRow("partial overlap, from 30 s") << "align-late.mp4" << 30.0 << 30.0 << aac
                                                    << QString() << false << false << true << false;
        QTest::newRow("another event's sound") << "align-other.mp4" << 5.0 << 30.0 << aac
                                               << QString() << false << true << false << false;
        // Paused, unlocked, each on its own picture: the group stays paused, lined up.
        QTest::newRow("AAC from 0 s, A while paused")
            << "align-aac.mp4" << 0.0 << 30.0 << aac << QString() << false << false << true << true;
        QTest::newRow("no sound stream") << "align-silent.mp4" << 3.0 << 30.0 << QStringList()
                                         << QString() << false << false << false << false;
    }
    void offsetsMatchTheCut()
    {
        QFETCH(QString, name);
        QFETCH(double, start);
        QFETCH(double, seconds);
        QFETCH(QStringList, codec);
        QFETCH(QString, filter);
        QFETCH(bool, noise);
        QFETCH(bool, unrelated);
        QFETCH(bool, matches);
        QFETCH(bool, pausedFirst);
        EventCut cut;
        cut.name = name;
        cut.startSec = start;
        cut.seconds = seconds;
        cut.audioCodec = codec;
        cut.audioFilter = filter;
        cut.addNoise = noise;
        cut.unrelated = unrelated;
        const QString clip = testing::eventClip(cut);
        QVERIFY(!clip.isEmpty());

        PlaybackRig rig(QSize(960, 568));
        QVERIFY(rig.dropAndWait({ m_reference, clip }));
        QVERIFY2(waitUntilPlaying(rig, 2), "the tiles do not play");
        MediaPlayer *reference = rig.view(0)->player();
        MediaPlayer *candidate = rig.view(1)->player();
        TileCommands &commands = TileCommands::instance();
        if (pausedFirst) {
            commands.playOrPauseAll();
            QTRY_VERIFY_WITH_TIMEOUT(!reference->isPlaying() && !candidate->isPlaying(), 5000);
        }
        const std::int64_t before = candidate->positionMs();

        SoundAlignment &alignment = commands.soundAlignment();
        QSignalSpy finished(&alignment, &SoundAlignment::finished);
        QSignalSpy notes(&alignment, &SoundAlignment::notificationRequested);
        commands.alignBySound(nullptr); // the first tile is the reference
        QVERIFY(alignment.isRunning());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(commands.isLocked());
        QCOMPARE(commands.lockstep().offsetMs(*reference), 0.0);

        const double offset = commands.lockstep().offsetMs(*candidate);
        const QString note = QStringLiteral("No common sound: %1").arg(name);
        if (!matches) {
            QVERIFY2(notes.size() == 1 && notes.first().first().toString() == note,
                     qPrintable(notes.isEmpty() ? QStringLiteral("no notification")
                                                : notes.first().first().toString()));
            // It keeps its place: where it stood against the reference, within what both
            // played on meanwhile (a few hundred ms on a loaded machine).
            QTRY_VERIFY_WITH_TIMEOUT(std::abs(double(candidate->positionMs()) - before) < 3000,
                                     5000);
            return;
        }
        QVERIFY2(notes.isEmpty(), qPrintable(notes.value(0).value(0).toString()));
        const double truth = (kReferenceStart - start) * 1000;
        qInfo("%s: offset %.3f ms, truth %.3f ms, error %.3f ms", qPrintable(name), offset, truth,
              offset - truth);
        QVERIFY2(std::abs(offset - truth) <= 1.0,
                 qPrintable(QStringLiteral("offset %1 ms, truth %2 ms").arg(offset).arg(truth)));

        // Both tiles then show one moment of the event: paused, the same frame number (the
        // event's own, 25 fps), or the next where the cut fell between two pictures. A clip that
        // starts after the reference's moment waits on its first picture until the group gets
        // there: the group is moved inside the overlap.
        if (pausedFirst) {
            QVERIFY(!commands.lockstep().isGroupPlaying());
        } else {
            if (start > kReferenceStart)
                commands.lockstep().moveGroupTo((start - kReferenceStart) * 1000 + 2000);
            QTest::qWait(1500);
            commands.playOrPauseAll();
        }
        const double frames = start * testing::kEventFps;
        const int allowed = std::abs(frames - std::round(frames)) < 1e-6 ? 0 : 1;
        QTRY_VERIFY_WITH_TIMEOUT(!reference->isPlaying() && !candidate->isPlaying(), 5000);
        // The locked pause steps a tile that stopped behind on to the other's picture.
        QList<int> numbers;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<int> now { testing::shownFrameNumber(rig.view(0)),
                                       testing::shownFrameNumber(rig.view(1)) };
                if (now == numbers && !now.contains(-1))
                    return true;
                numbers = now;
                QTest::qWait(1000);
                return false;
            },
            15000));
        QVERIFY2(std::abs(numbers[0] - numbers[1]) <= allowed,
                 qPrintable(QStringLiteral("frames %1 and %2").arg(numbers[0]).arg(numbers[1])));
        qInfo() << "paused on" << numbers;
    }

    void escapeCancelsAndLeavesTheTiles()
    {
        PlaybackRig rig(QSize(960, 568));
        EventCut cut;
        cut.name = QStringLiteral("align-aac.mp4");
        cut.startSec = 0;
        const QString clip = testing::eventClip(cut);
        QVERIFY(!clip.isEmpty());
        QVERIFY(rig.dropAndWait({ m_reference, clip, clip, clip }));
        QVERIFY2(waitUntilPlaying(rig, 4), "the tiles do not play");
        TileCommands &commands = TileCommands::instance();
        SoundAlignment &alignment = commands.soundAlignment();
        QSignalSpy finished(&alignment, &SoundAlignment::finished);
        QSignalSpy progress(&alignment, &SoundAlignment::progressChanged);
        commands.alignBySound(nullptr);
        QVERIFY(alignment.isRunning());
        QVERIFY(progress.size() >= 1);
        QVERIFY(progress.last().first().toString().contains(QStringLiteral("3 left")));
        QVERIFY(commands.cancelAlignment());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(!alignment.isRunning());
        QVERIFY(progress.last().first().toString().isEmpty());
        QVERIFY(!commands.isLocked());
        QVERIFY(!commands.cancelAlignment()); // nothing left to cancel
        // The cancel waited for the job's threads: what they posted is queued now, and dropped.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!commands.isLocked());
    }

private:
    QString m_reference;
};

QTEST_MAIN(TestAlignBySound)
#include "tst_align_by_sound.moc"
