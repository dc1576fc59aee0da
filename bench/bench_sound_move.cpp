// A tile's sound moved between two output devices (the null sinks deviceA and deviceB of
// scripts/test-env.sh): a tile plays a steady 1 kHz tone and is moved from one device to
// the other every 2 s, first alone (each move opens the new device's stream), then beside a
// quiet tile on each device (the streams stay). Both monitors are recorded with the time
// each millisecond was played. Prints per move the gap (from the tone's last loud
// millisecond on the old device to its first on the new one; negative: both played it for
// a while) and the share of loud milliseconds in the second after the gap (a tone broken up
// or played at a fraction of its level shows below 100 %). Figures only.
//
// Last, the sound server is killed and started again three times while many more tiles play
// quietly: how long after it is up the tone is heard again.
//
// The first move comes `first-move-ms` after the tile is opened (3000; 0-300: a move early in
// play, before or just after its sound starts). BENCH_SOUND_TRACE=1 prints, per move, where
// the tone was loud on each device (ms after the tile was opened).
//
//   scripts/test-env.sh build/bin/bench_sound_move [moves-per-part=8] [more-tiles=100]
//       [first-move-ms=3000]
#include "engine_api/media_engine.h"
#include "media/media_player.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "support/monitor_recording.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace pelorin;
using pelorin::testing::clockUs;
using pelorin::testing::MonitorRecording;

namespace {

constexpr int kLoud = 1000; // the tone peaks near 2048 at full volume

struct Move
{
    std::int64_t at = 0;
    bool toB = false;
};

// With BENCH_SOUND_TRACE set: the stretches in which each device played the tone loud, in ms
// after `origin` (the tile's start), between `from` and `to`.
void trace(const char *name, const MonitorRecording &r, std::int64_t origin, std::int64_t from,
           std::int64_t to)
{
    std::printf("    %s loud:", name);
    std::int64_t start = -1, last = -1;
    for (const auto &s : r.slices()) {
        if (s.playedAt < from || s.playedAt > to)
            continue;
        const bool loud = s.peak > kLoud;
        if (loud && start < 0)
            start = s.playedAt;
        if (!loud && start >= 0 && s.playedAt - last > 2000) {
            std::printf(" [%lld..%lld]", (long long)(start - origin) / 1000,
                        (long long)(last - origin) / 1000);
            start = -1;
        }
        if (loud)
            last = s.playedAt;
    }
    if (start >= 0)
        std::printf(" [%lld..%lld]", (long long)(start - origin) / 1000,
                    (long long)(last - origin) / 1000);
    std::printf("\n");
}

std::int64_t g_origin = 0;

void report(const char *part, const std::vector<Move> &moves, const MonitorRecording &a,
            const MonitorRecording &b)
{
    const auto sa = a.slices();
    const auto sb = b.slices();
    std::vector<double> gaps;
    std::printf("%s\n", part);
    for (const Move &m : moves) {
        if (qEnvironmentVariableIsSet("BENCH_SOUND_TRACE")) {
            std::printf("    command at %lld ms\n", (long long)(m.at - g_origin) / 1000);
            trace("A", a, g_origin, m.at - 1'000'000, m.at + 1'500'000);
            trace("B", b, g_origin, m.at - 1'000'000, m.at + 1'500'000);
        }
        const auto &from = m.toB ? sa : sb;
        const auto &to = m.toB ? sb : sa;
        std::int64_t lastOld = -1;
        for (const auto &s : from)
            if (s.playedAt < m.at + 1'500'000 && s.peak > kLoud)
                lastOld = s.playedAt;
        std::int64_t firstNew = -1;
        for (const auto &s : to) {
            if (s.playedAt >= m.at - 200'000 && s.peak > kLoud) {
                firstNew = s.playedAt;
                break;
            }
        }
        if (lastOld < 0 || firstNew < 0) {
            std::printf("  move to %s: tone not found (old %lld, new %lld)\n", m.toB ? "B" : "A",
                        (long long)lastOld, (long long)firstNew);
            continue;
        }
        int loud = 0, all = 0;
        for (const auto &s : to) {
            if (s.playedAt >= firstNew && s.playedAt < firstNew + 1'000'000) {
                ++all;
                loud += s.peak > kLoud;
            }
        }
        const double gap = double(firstNew - lastOld) / 1000.0;
        gaps.push_back(gap);
        std::printf("  move to %s: gap %+6.1f ms, loud after it %5.1f %% (heard %+.0f ms after "
                    "the command)\n",
                    m.toB ? "B" : "A", gap, all ? 100.0 * loud / all : 0.0,
                    double(firstNew - m.at) / 1000.0);
    }
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty())
        std::printf("  gap median %+.1f ms, largest %+.1f ms over %zu moves\n",
                    gaps[gaps.size() / 2], gaps.back(), gaps.size());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int moves = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 8;
    const int restartTiles = argc > 2 ? std::max(0, QByteArray(argv[2]).toInt()) : 100;
    const int firstMoveMs = argc > 3 ? std::max(0, QByteArray(argv[3]).toInt()) : 3000;
    const QString tone = testing::ffmpegFixture(
        QStringLiteral("tone-1khz-pcm.mkv"),
        { "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=120", "-af",
          "volume=0.5", "-c:a", "pcm_s16le" });
    const QString quiet = testing::ffmpegFixture(
        QStringLiteral("tone-300hz-pcm.mkv"),
        { "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=120", "-c:a",
          "pcm_s16le" });
    if (tone.isEmpty() || quiet.isEmpty()) {
        std::fprintf(stderr, "could not make the clips with ffmpeg\n");
        return 1;
    }
    MonitorRecording a, b;
    if (!a.start("deviceA.monitor") || !b.start("deviceB.monitor")) {
        std::fprintf(stderr, "no PulseAudio with deviceA and deviceB (scripts/test-env.sh)\n");
        return 1;
    }
    // A null sink woken by the recording renders up to 2 s of silence ahead at once and can
    // take back only a few milliseconds of it: a stream that starts on it before that block
    // ends is heard only when it ends, and the recording's timing is off meanwhile. Nothing
    // plays until that has passed (BENCH_SETTLE_MS=0 shows it).
    bool settleSet = false;
    const int settleMs = qEnvironmentVariableIntValue("BENCH_SETTLE_MS", &settleSet);
    QTest::qWait(settleSet ? settleMs : 2500);
    QString error;
    if (!testing::EngineRig::start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    MediaEngine *engine = testing::EngineRig::engine();
    std::printf("sound moves between devices (%s output)\n",
                qgetenv("PELORIN_SOUND").isEmpty() ? "mixer" : qgetenv("PELORIN_SOUND").data());
    MediaPlayer tile(*engine, 30000, QStringList());
    tile.setVolume(1.0);
    g_origin = clockUs();
    tile.open(tone, true);
    QTest::qWait(firstMoveMs);

    auto run = [&](const char *part) {
        std::vector<Move> done;
        for (int i = 0; i < moves; ++i) {
            const bool toB = i % 2 == 0;
            const QString id = toB ? QStringLiteral("deviceB") : QStringLiteral("deviceA");
            done.push_back({ clockUs(), toB });
            tile.setAudioOutputDevice(id, id);
            QTest::qWait(2000);
        }
        QTest::qWait(500);
        report(part, done, a, b);
    };
    run("alone (a stream opens on each move):");

    std::vector<std::unique_ptr<MediaPlayer>> others;
    for (const char *device : { "deviceA", "deviceB" }) {
        auto p = std::make_unique<MediaPlayer>(*engine, 30001 + others.size(), QStringList());
        p->setVolume(0.2);
        p->setAudioOutputDevice(QString::fromLatin1(device), QString::fromLatin1(device));
        p->open(quiet, true);
        others.push_back(std::move(p));
    }
    QTest::qWait(3000);
    run("beside a quiet tile on each device (the streams stay):");

    a.stop();
    b.stop();

    // The sound server restarts while many tiles play: how long until the tone is heard.
    tile.setAudioOutputDevice(QStringLiteral("deviceA"), QStringLiteral("deviceA"));
    for (int i = 0; i < restartTiles; ++i) {
        auto p = std::make_unique<MediaPlayer>(*engine, 31000 + i, QStringList());
        p->setVolume(0.2);
        p->open(quiet, true);
        others.push_back(std::move(p));
    }
    QTest::qWait(8000);
    std::printf("sound server restarts beside %d more tiles:\n", restartTiles);
    for (int round = 0; round < 3; ++round) {
        QProcess::execute(QStringLiteral("pulseaudio"), { QStringLiteral("--kill") });
        for (int i = 0; i < 100 && QProcess::execute(QStringLiteral("pactl"), { "info" }) == 0; ++i)
            QTest::qWait(100);
        QTest::qWait(1000);
        QProcess::execute(QStringLiteral("pulseaudio"),
                          { "-n", "--daemonize", "--exit-idle-time=-1",
                            "--load=module-native-protocol-unix",
                            "--load=module-null-sink sink_name=deviceA",
                            "--load=module-null-sink sink_name=deviceB" });
        const std::int64_t started = clockUs();
        MonitorRecording back;
        back.start("deviceA.monitor");
        std::int64_t stream = -1;
        while (stream < 0 && clockUs() - started < 6'000'000) {
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"), { "list", "short", "sink-inputs" });
            pactl.waitForFinished(5000);
            if (pactl.readAllStandardOutput().contains("protocol-native"))
                stream = clockUs() - started;
            else
                QTest::qWait(20);
        }
        QTest::qWait(6000);
        const auto heard = back.onsets(kLoud, 0, started);
        std::printf("  round %d: stream back %.0f ms, tone heard %.0f ms after the server was up\n",
                    round + 1, double(stream) / 1000.0,
                    heard.empty() ? -1.0 : double(heard.front() - started) / 1000.0);
        std::fflush(stdout);
        back.stop();
    }
    others.clear();
    testing::EngineRig::shutdown();
    return 0;
}
