// Sound through the real engine into a real PulseAudio daemon with two null sinks,
// deviceA (the default) and deviceB: a playing tile is heard on deviceA, volume 0 is
// silence, choosing deviceB moves that tile's sound there, and when deviceB goes away the
// tile plays on deviceA and stays there when deviceB comes back, and the desktop sees each
// stream named after the player. The tiles' sound is mixed in the player (the second run,
// PELORIN_SOUND=libvlc, plays through libVLC's own output and skips the mixer's cases): one
// client and one stream per device in use at 1, 16 and 120 tiles, each tile heard (by its
// tone) on its own device at its own volume, a tile moved to the other device is heard there
// without a gap, another program plays beside 120 tiles, and the sound comes back when the
// sound server restarts. Skipped without PulseAudio (scripts/test-env.sh starts one).
#include "engine_api/media_engine.h"
#include "media/media_player.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "support/monitor_recording.h"
#include "support/requirement.h"
#include "support/tone_recording.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <cmath>
#include <memory>
#include <vector>

using namespace pelorin;

namespace {

// The loudest sample (16-bit, 0..32767) recorded from `source` over `ms` milliseconds.
int peakOf(const QString &source, int ms = 1500)
{
    QProcess parec;
    parec.start(QStringLiteral("parec"),
                { QStringLiteral("-d"), source, QStringLiteral("--raw"),
                  QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                  QStringLiteral("--rate=16000"), QStringLiteral("--latency-msec=50") });
    if (!parec.waitForStarted(5000))
        return -1;
    QTest::qWait(ms);
    parec.terminate();
    parec.waitForFinished(5000);
    const QByteArray raw = parec.readAllStandardOutput();
    int peak = 0;
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    const qsizetype count = raw.size() / 2;
    // Skip the first 100 ms: the stream may still carry what played before.
    for (qsizetype i = qMin<qsizetype>(count, 1600); i < count; ++i)
        peak = qMax(peak, qAbs(int(samples[i])));
    return raw.isEmpty() ? -1 : peak;
}

bool pulseAudioRuns()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), { QStringLiteral("info") });
    return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit
        && pactl.exitCode() == 0;
}

constexpr int kHeard = 300; // a 440 Hz tone (amplitude 4096) at volume 0.5 peaks near 900

// The loudest of several captures: on a busy machine (or a sound server still tidying up
// after an earlier test's many streams) the first samples can reach the sink late.
int heardPeakOf(const QString &source)
{
    int peak = -1;
    for (int attempt = 0; attempt < 6 && peak <= kHeard; ++attempt)
        peak = qMax(peak, peakOf(source));
    return peak;
}
constexpr int kSilent = 30; // a null sink with nothing playing records exact zeros

QString pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The index of the module that made deviceB, or an empty string when it is not loaded.
QString deviceBModule()
{
    for (const QString &line :
         pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules") })
             .split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("sink_name=deviceB")))
            return line.section(QLatin1Char('\t'), 0, 0);
    return {};
}

void loadDeviceB()
{
    pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
            QStringLiteral("sink_name=deviceB") });
}

// A tone of `hz` (amplitude about 4096 after AAC) with no picture, 30 s: the cheapest tile
// that plays sound.
QString toneClip(int hz)
{
    return testing::ffmpegFixture(
        QStringLiteral("tone-%1hz.mp4").arg(hz),
        { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=30").arg(hz),
          QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
          QStringLiteral("64k") });
}

// How many of the server's `kind` ("sink-inputs", "clients") belong to process `pid`.
int countOf(const QString &kind, const QString &heading, qint64 pid)
{
    const QString owner = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    int n = 0;
    for (const QString &item :
         pactl({ QStringLiteral("list"), kind }).split(heading, Qt::SkipEmptyParts))
        n += item.contains(owner);
    return n;
}

// The streams (sink inputs) of process `pid`, this test's own by default: a stream of another
// program (a player an earlier test left behind, a desktop sound) is not the engine's.
int streamCount(qint64 pid = QCoreApplication::applicationPid())
{
    return countOf(QStringLiteral("sink-inputs"), QStringLiteral("Sink Input #"), pid);
}

// Waits until this process has `count` streams; when it does not, says which streams the
// server plays.
bool streamCountBecomes(int count, int ms = 10000)
{
    if (QTest::qWaitFor([count] { return streamCount() == count; }, ms))
        return true;
    qWarning("%d streams of this process after %d ms, not %d; the server plays:\n%s", streamCount(),
             ms, count,
             qPrintable(pactl({ QStringLiteral("list"), QStringLiteral("sink-inputs") })));
    return false;
}

// This process's connections to the sound server.
int clientCount()
{
    return countOf(QStringLiteral("clients"), QStringLiteral("Client #"),
                   QCoreApplication::applicationPid());
}

// Players with no view: sound only.
struct Tiles
{
    std::vector<std::unique_ptr<MediaPlayer>> players;
    MediaPlayer *add(MediaEngine *engine, const QString &clip, double volume = 1.0)
    {
        static std::int64_t nextId = 10000;
        auto player = std::make_unique<MediaPlayer>(*engine, nextId++, QStringList());
        player->setVolume(volume);
        player->open(clip, true);
        players.push_back(std::move(player));
        return players.back().get();
    }
    bool allPlaying(std::int64_t pastMs = 300) const
    {
        for (const auto &p : players) {
            if (!p->isPlaying() || p->positionMs() < pastMs)
                return false;
        }
        return true;
    }
};

// From the tone's last loud millisecond on `from` to its first on `to`, in ms, for a move
// made at `movedAt` (libVLC's clock); a large figure when either is missing.
double moveGapMs(const testing::MonitorRecording &from, const testing::MonitorRecording &to,
                 std::int64_t movedAt)
{
    constexpr int kLoud = 1000; // the tone at full volume peaks near 4096
    std::int64_t lastOld = -1;
    for (const auto &slice : from.slices()) {
        if (slice.playedAt < movedAt + 1'200'000 && slice.peak > kLoud)
            lastOld = slice.playedAt;
    }
    const std::vector<std::int64_t> heard = to.onsets(kLoud, 0, movedAt - 100'000);
    if (lastOld < 0 || heard.empty())
        return 1e9;
    return double(heard.front() - lastOld) / 1000.0;
}

bool mixerOn()
{
    return qgetenv("PELORIN_SOUND") != "libvlc";
}

QStringList deviceIds(MediaEngine *engine)
{
    QStringList ids;
    for (const AudioOutputDevice &d : engine->audioOutputDevices())
        ids << d.id;
    return ids;
}

} // namespace

class TestSound : public QObject
{
    Q_OBJECT

    MediaEngine *m_engine = nullptr;
    std::unique_ptr<VideoPlayerWindow> m_tile;

private slots:
    void initTestCase()
    {
        PELORIN_REQUIRE(pulseAudioRuns(), "no PulseAudio daemon (run under scripts/test-env.sh)");
        QString error;
        QVERIFY2(testing::EngineRig::start(&error), qPrintable(error));
        m_engine = testing::EngineRig::engine();
    }

    void devicesAreListedForTheEngineAsAWhole()
    {
        // Before any player exists. The engine answers at once from its last list and lists
        // them off the UI thread: the first list comes with an AudioDevices report.
        QList<AudioOutputDevice> devices;
        QTRY_VERIFY_WITH_TIMEOUT((devices = m_engine->audioOutputDevices()).size() >= 2, 10000);
        QStringList ids;
        for (const AudioOutputDevice &d : devices) {
            ids << d.id;
            QVERIFY(!d.name.isEmpty());
        }
        QVERIFY2(ids.contains(QStringLiteral("deviceA")), qPrintable(ids.join(',')));
        QVERIFY2(ids.contains(QStringLiteral("deviceB")), qPrintable(ids.join(',')));
    }

    void playingTileIsHeardSilencedAndMoved()
    {
        QCOMPARE(peakOf(QStringLiteral("deviceA.monitor"), 500) < kSilent, true);
        m_tile = std::make_unique<VideoPlayerWindow>(
            VideoItem { testing::colourSplitClip(QSize(320, 180), 60), 0 }, m_engine);
        m_tile->resize(324, 184);
        m_tile->show();
        MediaPlayer *player = m_tile->playerContainer()->player();
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && player->positionMs() > 300, 15000);

        // The engine option "--aout=directsound" does not keep sound from the default sink.
        int peak = heardPeakOf(QStringLiteral("deviceA.monitor"));
        QVERIFY2(peak > kHeard, qPrintable(QString::number(peak)));
        QVERIFY(peakOf(QStringLiteral("deviceB.monitor"), 700) < kSilent);

        player->setVolume(0.0);
        QTRY_VERIFY_WITH_TIMEOUT(player->volume() < 0.01, 15000);
        QTest::qWait(300);
        peak = peakOf(QStringLiteral("deviceA.monitor"));
        QVERIFY2(peak < kSilent, qPrintable(QString::number(peak)));

        player->setVolume(0.5);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player->volume() - 0.5) < 0.01, 15000);
        player->setAudioOutputDevice(QStringLiteral("deviceB"), QStringLiteral("deviceB"));
        QTest::qWait(500);
        peak = heardPeakOf(QStringLiteral("deviceB.monitor"));
        QVERIFY2(peak > kHeard, qPrintable(QString::number(peak)));
        peak = peakOf(QStringLiteral("deviceA.monitor"));
        QVERIFY2(peak < kSilent, qPrintable(QString::number(peak)));
    }

    // The desktop's mixer shows the playing tile's stream under the player's own name and
    // icon, not under libVLC's. (libVLC 3 names every stream "audio stream": the tile's title
    // cannot reach the mixer.)
    void streamIsNamedAfterThePlayer()
    {
        QVERIFY(m_tile);
        const QString pid = QString::number(QCoreApplication::applicationPid());
        QString ours;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QString all
                    = pactl({ QStringLiteral("list"), QStringLiteral("sink-inputs") });
                for (const QString &input : all.split(QStringLiteral("Sink Input #"))) {
                    if (input.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid)))
                        ours = input;
                }
                return !ours.isEmpty();
            }(),
            10000);
        for (const char *property :
             { "application.name = \"Pelorin Player\"", "application.id = \"" PELORIN_APP_ID "\"",
               "application.icon_name = \"" PELORIN_APP_ID "\"", "media.role = \"video\"" })
            QVERIFY2(ours.contains(QLatin1String(property)), qPrintable(property + ("\n" + ours)));
    }

    // Unplugging the device a tile plays on (here: unloading the null sink): the tile plays
    // on, on the default device, and the devices listed are those there are now. When the
    // device comes back, the sound server moves the sound back to it; the player sends it
    // back to the default at once, so that the tile stays where it was playing.
    void chosenDeviceGoesAwayAndComesBack()
    {
        QVERIFY(m_tile);
        MediaPlayer *player = m_tile->playerContainer()->player();
        QTRY_COMPARE_WITH_TIMEOUT(player->audioOutputDevice(), QStringLiteral("deviceB"), 10000);
        const QString module = deviceBModule();
        QVERIFY(!module.isEmpty());
        auto restore = qScopeGuard([] {
            if (deviceBModule().isEmpty())
                loadDeviceB();
        });

        pactl({ QStringLiteral("unload-module"), module });
        QTRY_COMPARE_WITH_TIMEOUT(player->audioOutputDevice(), QStringLiteral("deviceA"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(deviceIds(m_engine), QStringList { "deviceA" }, 10000);
        const std::int64_t before = player->positionMs();
        int peak = heardPeakOf(QStringLiteral("deviceA.monitor"));
        QVERIFY2(peak > kHeard, qPrintable(QString::number(peak)));
        QVERIFY(player->isPlaying());
        QVERIFY(player->positionMs() > before);

        // Back again: listed again, and the tile's sound is not taken from deviceA.
        QElapsedTimer sinceBack;
        qint64 tookMs = -1;
        connect(player, &MediaPlayer::audioOutputDeviceChanged, this, [&](const QString &id) {
            if (id == QLatin1String("deviceB"))
                sinceBack.start();
            else if (sinceBack.isValid() && tookMs < 0)
                tookMs = sinceBack.elapsed();
        });
        loadDeviceB();
        QTRY_VERIFY_WITH_TIMEOUT(deviceIds(m_engine).contains(QStringLiteral("deviceB")), 10000);
        QTest::qWait(1000);
        QCOMPARE(player->audioOutputDevice(), QStringLiteral("deviceA"));
        if (tookMs >= 0)
            qInfo("deviceB held the sound for %lld ms after it came back", tookMs);
        peak = heardPeakOf(QStringLiteral("deviceA.monitor"));
        QVERIFY2(peak > kHeard, qPrintable(QString::number(peak)));
        peak = peakOf(QStringLiteral("deviceB.monitor"));
        QVERIFY2(peak < kSilent, qPrintable(QString::number(peak)));
        QVERIFY(player->isPlaying());
    }

    // Each tile's sound goes to its own device at its own volume, mixed with the others:
    // two tiles told apart by their tones.
    void eachTileIsHeardOnItsDeviceAtItsVolume()
    {
        if (!mixerOn())
            QSKIP("the engine's mixer only (not with PELORIN_SOUND=libvlc)");
        m_tile.reset();
        Tiles tiles;
        MediaPlayer *low = tiles.add(m_engine, toneClip(500));
        MediaPlayer *high = tiles.add(m_engine, toneClip(1300));
        high->setAudioOutputDevice(QStringLiteral("deviceB"), QStringLiteral("deviceB"));
        QTRY_VERIFY_WITH_TIMEOUT(tiles.allPlaying(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(high->audioOutputDevice(), QStringLiteral("deviceB"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(low->audioOutputDevice(), QStringLiteral("deviceA"), 10000);
        QVERIFY(streamCountBecomes(2)); // one per device in use

        std::vector<qint16> a = testing::recordSource(QStringLiteral("deviceA.monitor"));
        std::vector<qint16> b = testing::recordSource(QStringLiteral("deviceB.monitor"));
        const double lowOnA = testing::toneLevel(a, 500);
        QVERIFY2(lowOnA > 1000, qPrintable(QString::number(lowOnA)));
        QVERIFY2(testing::toneLevel(a, 1300) < 50,
                 qPrintable(QString::number(testing::toneLevel(a, 1300))));
        const double highOnB = testing::toneLevel(b, 1300);
        QVERIFY2(highOnB > 1000, qPrintable(QString::number(highOnB)));
        QVERIFY2(testing::toneLevel(b, 500) < 50,
                 qPrintable(QString::number(testing::toneLevel(b, 500))));

        // Volume 0.5 is heard at an eighth of the amplitude (the slider is cubic), and 0 is
        // silence; the other tile is untouched. The wait lets sound already mixed at the old
        // level play out first (the mixer works up to half a second ahead).
        low->setVolume(0.5);
        QTest::qWait(1000);
        a = testing::recordSource(QStringLiteral("deviceA.monitor"));
        const double ratio = testing::toneLevel(a, 500) / lowOnA;
        QVERIFY2(ratio > 0.09 && ratio < 0.16, qPrintable(QString::number(ratio)));
        low->setVolume(0.0);
        QTest::qWait(300);
        a = testing::recordSource(QStringLiteral("deviceA.monitor"));
        QVERIFY2(testing::toneLevel(a, 500) < 20,
                 qPrintable(QString::number(testing::toneLevel(a, 500))));
        b = testing::recordSource(QStringLiteral("deviceB.monitor"));
        QVERIFY(testing::toneLevel(b, 1300) > 1000);

        // Moved: the high tone leaves deviceB (and its stream goes), heard on deviceA.
        high->setAudioOutputDevice(QStringLiteral("deviceA"), QStringLiteral("deviceA"));
        QVERIFY(streamCountBecomes(1));
        QTest::qWait(300);
        a = testing::recordSource(QStringLiteral("deviceA.monitor"));
        QVERIFY2(testing::toneLevel(a, 1300) > 500,
                 qPrintable(QString::number(testing::toneLevel(a, 1300))));
        QVERIFY(peakOf(QStringLiteral("deviceB.monitor"), 700) < kSilent);
    }

    // A tile moved to another device is heard there without a gap: from the tone's last loud
    // millisecond on the old device to its first on the new one is under 100 ms, whether the
    // new device's stream has to open first or already plays another tile, and when the tile
    // has only just started.
    void movedSoundLeavesNoGap_data()
    {
        QTest::addColumn<bool>("otherDeviceBusy");
        QTest::addColumn<QString>("other"); // the device moved to and back from
        QTest::addColumn<bool>("atOnce"); // moved as soon as it plays, not after 3 s
        QTest::newRow("the stream opens") << false << QStringLiteral("deviceB") << false;
        QTest::newRow("the stream plays") << true << QStringLiteral("deviceB") << false;
        // What waits in the tile is resampled, not dropped.
        QTest::newRow("another rate") << false << QStringLiteral("deviceC") << false;
        // The first stream has just started, the new one opens.
        QTest::newRow("as it starts") << false << QStringLiteral("deviceB") << true;
    }
    void movedSoundLeavesNoGap()
    {
        if (!mixerOn())
            QSKIP("the engine's mixer only (not with PELORIN_SOUND=libvlc)");
        QFETCH(bool, otherDeviceBusy);
        QFETCH(QString, other);
        QFETCH(bool, atOnce);
        m_tile.reset();
        QString module;
        auto unload = qScopeGuard([&] {
            if (!module.isEmpty())
                pactl({ QStringLiteral("unload-module"), module });
        });
        if (other == QLatin1String("deviceC")) {
            module = pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                             QStringLiteral("sink_name=deviceC"), QStringLiteral("rate=32000") })
                         .trimmed();
            QTRY_VERIFY_WITH_TIMEOUT(deviceIds(m_engine).contains(other), 10000);
        }
        // Both devices recorded from before anything plays there (an idle null sink runs
        // with a long latency that a recording started later would report late).
        testing::MonitorRecording a, b;
        QVERIFY(a.start("deviceA.monitor"));
        QVERIFY(b.start(qPrintable(other + QStringLiteral(".monitor"))));
        // A null sink woken by a recording renders 2 s of silence ahead at once and takes
        // back only a few milliseconds of it: a stream started on it meanwhile is heard when
        // that block ends. A move right at the start waits until that has passed.
        QTest::qWait(atOnce ? 2500 : 500);
        Tiles tiles;
        MediaPlayer *moved = tiles.add(m_engine, toneClip(1000));
        if (otherDeviceBusy) {
            MediaPlayer *quiet = tiles.add(m_engine, toneClip(300), 0.2); // far below kLoud
            quiet->setAudioOutputDevice(other, other);
        }
        if (atOnce) {
            QTRY_VERIFY_WITH_TIMEOUT(tiles.allPlaying(1), 15000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(tiles.allPlaying(), 15000);
            QVERIFY(streamCountBecomes(otherDeviceBusy ? 2 : 1));
            QTest::qWait(3000);
        }
        for (const bool toB : { true, false }) {
            const QString id = toB ? other : QStringLiteral("deviceA");
            const std::int64_t movedAt = testing::clockUs();
            moved->setAudioOutputDevice(id, id);
            QTest::qWait(1500);
            const double gap = toB ? moveGapMs(a, b, movedAt) : moveGapMs(b, a, movedAt);
            QVERIFY2(gap < 100, qPrintable(QStringLiteral("to %1: %2 ms").arg(id).arg(gap)));
        }
    }

    // However many tiles play, the sound server sees one client and one stream per device in
    // use; the tiles are all heard.
    void oneClientAndOneStreamAtAnyTileCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("1 tile") << 1;
        QTest::newRow("16 tiles") << 16;
        QTest::newRow("120 tiles") << 120;
    }
    void oneClientAndOneStreamAtAnyTileCount()
    {
        if (!mixerOn())
            QSKIP("the engine's mixer only (not with PELORIN_SOUND=libvlc)");
        QFETCH(int, count);
        m_tile.reset();
        const QString clip = toneClip(700);
        QVERIFY(!clip.isEmpty());
        Tiles tiles;
        for (int i = 0; i < count; ++i)
            tiles.add(m_engine, clip, 0.3);
        QTRY_VERIFY_WITH_TIMEOUT(tiles.allPlaying(), 60000);
        QVERIFY(streamCountBecomes(1, 0));
        QCOMPARE(clientCount(), 1);
        // The same tone at as many phases as tiles: its sum may be any size, but it is there.
        const double level
            = testing::toneLevel(testing::recordSource(QStringLiteral("deviceA.monitor")), 700);
        QVERIFY2(level > 5, qPrintable(QString::number(level)));
        if (count < 120)
            return;

        // Another program connects and plays beside them, on the other device.
        const QString wav = testing::ffmpegFixture(
            QStringLiteral("tone-1900hz-8s.wav"),
            { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
              QStringLiteral("sine=frequency=1900:sample_rate=48000:duration=8") });
        QVERIFY(!wav.isEmpty());
        QProcess paplay;
        paplay.start(QStringLiteral("paplay"),
                     { QStringLiteral("-d"), QStringLiteral("deviceB"), wav });
        QVERIFY(paplay.waitForStarted(5000));
        QTRY_COMPARE_WITH_TIMEOUT(streamCount(paplay.processId()), 1, 10000);
        QCOMPARE(streamCount(), 1);
        const int other = heardPeakOf(QStringLiteral("deviceB.monitor"));
        QVERIFY2(other > kHeard, qPrintable(QString::number(other)));
        QVERIFY(paplay.waitForFinished(20000));
        QCOMPARE(paplay.exitCode(), 0);
    }

    // The sound server goes away and comes back: the player connects again by itself and
    // the tile, which played on meanwhile, is heard again.
    void soundComesBackWhenTheServerRestarts()
    {
        if (!mixerOn())
            QSKIP("the engine's mixer only (not with PELORIN_SOUND=libvlc)");
        m_tile.reset();
        Tiles tiles;
        MediaPlayer *player = tiles.add(m_engine, toneClip(800));
        QTRY_VERIFY_WITH_TIMEOUT(tiles.allPlaying(), 15000);
        QVERIFY(streamCountBecomes(1));

        QProcess::execute(QStringLiteral("pulseaudio"), { QStringLiteral("--kill") });
        QTRY_VERIFY_WITH_TIMEOUT(!pulseAudioRuns(), 10000);
        const std::int64_t before = player->positionMs();
        QElapsedTimer restarted;
        QCOMPARE(QProcess::execute(QStringLiteral("pulseaudio"),
                                   { QStringLiteral("-n"), QStringLiteral("--daemonize"),
                                     QStringLiteral("--exit-idle-time=-1"),
                                     QStringLiteral("--load=module-native-protocol-unix"),
                                     QStringLiteral("--load=module-null-sink sink_name=deviceA"),
                                     QStringLiteral("--load=module-null-sink sink_name=deviceB") }),
                 0);
        restarted.start();
        QTRY_VERIFY_WITH_TIMEOUT(pulseAudioRuns(), 10000);
        pactl({ QStringLiteral("set-default-sink"), QStringLiteral("deviceA") });
        QVERIFY(streamCountBecomes(1));
        qInfo("stream back %lld ms after the server started", restarted.elapsed());
        const double level
            = testing::toneLevel(testing::recordSource(QStringLiteral("deviceA.monitor")), 800);
        QVERIFY2(level > 1000, qPrintable(QString::number(level)));
        QVERIFY(player->isPlaying());
        QVERIFY(player->positionMs() > before);
    }

    void cleanupTestCase()
    {
        testing::EngineRig::shutdown();
        m_tile.reset();
    }
};

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
