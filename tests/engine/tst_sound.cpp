// Sound through the real engine into a real PulseAudio daemon with two null sinks,
// deviceA (the default) and deviceB: a playing tile is heard on deviceA, volume 0 is
// silence, choosing deviceB moves that tile's sound there, and when deviceB goes away the
// tile plays on deviceA and stays there when deviceB comes back. The mixer names the stream
// after the player. Skipped without
// PulseAudio (scripts/test-env.sh starts one).
#include "media/media_engine.h"
#include "media/media_player.h"
#include "support/fixtures.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <memory>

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
        if (!pulseAudioRuns())
            QSKIP("no PulseAudio daemon (run under scripts/test-env.sh)");
        m_engine = testing::realEngine();
        QVERIFY(m_engine);
    }

    void devicesAreListedForTheEngineAsAWhole()
    {
        // Before any player exists.
        const QList<AudioOutputDevice> devices = m_engine->audioOutputDevices();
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
            VideoItem { testing::colourSplitClip(QSize(320, 180), 20), 0 }, m_engine);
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

    void cleanupTestCase()
    {
        if (m_engine)
            m_engine->shutdown();
        m_tile.reset();
    }
};

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
