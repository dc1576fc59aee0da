// Sound against picture: a clip whose white flash and 1 kHz beep start together once a
// second (a 40 ms flash, a 40 ms beep, PCM sound so that no codec delay is in the clip) plays
// in N tiles; one tile is loud and watched, the others play the same clip quietly. The
// flash's time is when the engine hands the watched tile's picture over to be shown (its
// frame path, the moment libVLC displays it); the beep's time is when the default device
// (a null sink) plays it, from a recording of its monitor corrected by the recording's
// latency (PulseAudio's own, negative for a monitor: it hears the device ahead of time).
// Prints, for each phase (steady play, after a pause and resume, after a seek, after every
// tile seeks at once as the master slider does, after every tile pauses and resumes, locked
// to one clock from different times, after a locked move), the
// median, smallest and largest offset (sound minus picture, ms: positive means the sound is
// late) and flashes heard without their beep. Figures only; nothing is asserted.
//
//   scripts/test-env.sh build/bin/bench_av_offset [tiles=4] [seconds-per-phase=6]
// With PELORIN_SOUND=libvlc the same run measures libVLC's own output as the peer.
#include "engine_api/media_engine.h"
#include "media/media_player.h"
#include "rules/lockstep.h"
#include "rules/tile_commands.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "support/monitor_recording.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

using namespace pelorin;
using pelorin::testing::clockUs;
using pelorin::testing::MonitorRecording;

namespace {

std::mutex g_mutex;
std::vector<std::int64_t> g_flashes; // when the watched tile showed a flash
std::vector<std::int64_t> g_pictures; // when it showed any picture

// A tile's picture target: small pictures; the watched one notes each flash's start.
class Probe : public FrameTarget
{
public:
    explicit Probe(bool watched)
        : m_watched(watched)
    {
    }
    Buffer beginFrame(QSize) override
    {
        return { reinterpret_cast<uchar *>(m_pixels.data()), 64 * 4, QSize(64, 36) };
    }
    void endFrame() override
    {
        if (!m_watched)
            return;
        const std::int64_t now = clockUs();
        const std::uint32_t pixel = m_pixels[18 * 64 + 32];
        const bool white = ((pixel >> 8) & 0xff) > 160;
        std::lock_guard lock(g_mutex);
        g_pictures.push_back(now);
        if (white && !m_white)
            g_flashes.push_back(now);
        m_white = white;
    }

private:
    bool m_watched = false;
    bool m_white = false;
    std::vector<std::uint32_t> m_pixels = std::vector<std::uint32_t>(64 * 36);
};

void reportPhase(const MonitorRecording &device, const char *name, std::int64_t from,
                 std::int64_t to)
{
    std::vector<std::int64_t> flashes;
    std::size_t pictures = 0;
    {
        std::lock_guard lock(g_mutex);
        for (std::int64_t p : g_pictures)
            pictures += p >= from && p < to;
        for (std::int64_t f : g_flashes)
            if (f >= from && f < to)
                flashes.push_back(f);
    }
    // The loud tile's beep peaks near 16000; the quiet ones stay far below this.
    const std::vector<std::int64_t> beeps = device.onsets(4000, 200, from - 500'000);
    std::vector<double> offsets;
    int unheard = 0;
    for (std::int64_t f : flashes) {
        std::int64_t best = -1;
        std::int64_t bestDistance = 400'000;
        for (std::int64_t b : beeps) {
            if (std::llabs(b - f) < bestDistance) {
                bestDistance = std::llabs(b - f);
                best = b;
            }
        }
        if (best < 0)
            ++unheard;
        else
            offsets.push_back(double(best - f) / 1000.0);
    }
    std::sort(offsets.begin(), offsets.end());
    if (offsets.empty()) {
        std::printf("  %-22s %zu pictures, %zu flashes, none heard with its beep\n", name, pictures,
                    flashes.size());
        return;
    }
    std::printf("  %-22s offset median %+6.1f ms, min %+6.1f, max %+6.1f (%zu pictures, %zu "
                "flashes, %d without a beep)\n",
                name, offsets[offsets.size() / 2], offsets.front(), offsets.back(), pictures,
                flashes.size(), unheard);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 4;
    const int phaseMs = 1000 * (argc > 2 ? std::max(3, QByteArray(argv[2]).toInt()) : 6);
    const QString clip = testing::ffmpegFixture(
        QStringLiteral("flash-and-beep.mkv"),
        { "-f",
          "lavfi",
          "-i",
          "color=c=black:s=160x90:r=25:d=90",
          "-f",
          "lavfi",
          "-i",
          "aevalsrc='if(lt(mod(t\\,1)\\,0.04)\\,0.5*sin(2*PI*1000*t)\\,0)':s=48000:d=90",
          "-vf",
          "drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,0.04)'",
          "-c:v",
          "libx264",
          "-preset",
          "ultrafast",
          "-g",
          "25",
          "-pix_fmt",
          "yuv420p",
          "-c:a",
          "pcm_s16le",
          "-shortest" });
    if (clip.isEmpty()) {
        std::fprintf(stderr, "could not make the clip with ffmpeg\n");
        return 1;
    }
    MonitorRecording device;
    if (!device.start("@DEFAULT_MONITOR@")) {
        std::fprintf(stderr, "no PulseAudio (run under scripts/test-env.sh)\n");
        return 1;
    }
    QString error;
    if (!testing::EngineRig::start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    MediaEngine *engine = testing::EngineRig::engine();
    std::vector<std::unique_ptr<Probe>> probes;
    std::vector<std::unique_ptr<MediaPlayer>> players;
    for (int i = 0; i < n; ++i) {
        auto player = std::make_unique<MediaPlayer>(*engine, 20000 + i, QStringList());
        probes.push_back(std::make_unique<Probe>(i == 0));
        player->setFrameTarget(probes.back().get());
        player->setVolume(i == 0 ? 1.0 : 0.05);
        player->open(clip, true);
        players.push_back(std::move(player));
    }
    MediaPlayer *watched = players.front().get();
    std::printf("A/V offset, %d tiles (%s output), %d s per phase\n", n,
                qgetenv("PELORIN_SOUND").isEmpty() ? "mixer" : qgetenv("PELORIN_SOUND").data(),
                phaseMs / 1000);
    QTest::qWait(4000); // every tile under way

    auto phase = [&](const char *name) {
        const std::int64_t from = clockUs() + 300'000;
        QTest::qWait(phaseMs);
        reportPhase(device, name, from, clockUs());
    };
    phase("steady");
    watched->pause();
    QTest::qWait(1500);
    watched->play();
    phase("after pause, play");
    watched->seek(40'000);
    phase("after a seek");
    for (auto &p : players)
        p->seek(20'000);
    phase("after master slider");
    for (auto &p : players)
        p->pause();
    QTest::qWait(1500);
    for (auto &p : players)
        p->play();
    phase("after all paused");
    // Locked: every tile is sent to the watched tile's time and then steered by speed
    // changes of a few percent, which libVLC's sound follows.
    for (std::size_t i = 0; i < players.size(); ++i)
        players[i]->seek(30'000 + 200 * std::int64_t(i));
    QTest::qWait(1000);
    TileCommands &commands = TileCommands::instance();
    commands.toggleLock();
    phase("locked");
    commands.lockstep().moveGroupTo(50'000);
    phase("after a locked move");
    commands.toggleLock();

    device.stop();
    players.clear();
    testing::EngineRig::shutdown();
    return 0;
}
