// The peer run of bench_tiles: N mpv processes, one borderless window per video, laid out
// exactly as the player's grid lays out N tiles (the player is opened first to read its
// tiles' places, then closed). Over the measured window each mpv is asked, over its IPC
// socket, for its clock (`time-pos`) and its dropped frames (`frame-drop-count`,
// `vo-drop-frame-count`); a tile paints what its clock passed minus what it dropped. Prints
// the figures under the same names as bench_tiles. Figures only; nothing is asserted.
//
//   scripts/test-env.sh build/bin/bench_mpv_tiles [N=8] [seconds=20] [warm-up=5]
//       [--no-floor] [--sound-underruns] [--clip PATH]
//
// mpv loops the clip, so any length serves.
#include "app/pelorin_application.h"
#include "common/clip.h"
#include "common/figures.h"
#include "common/machine.h"
#include "common/mpv_tile.h"
#include "common/sound_underruns.h"
#include "common/tile_grid.h"
#include "process_memory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>

using namespace pelorin;
using namespace pelorin::bench;

namespace {

// Where the player's grid puts N tiles in its window, in screen pixels.
std::vector<QRect> playerLayout(QApplication &app, const QString &clip, int n)
{
    PelorinApplication pelorin(app);
    if (!pelorin.startUp()) {
        std::fprintf(stderr, "%s\n", qPrintable(pelorin.error()));
        return {};
    }
    TileGrid grid(pelorin, clip, n);
    QTest::qWait(1000); // the window's final geometry
    const std::vector<QRect> rects = grid.screenRects();
    grid.release();
    return rects;
}

struct MpvSnapshot
{
    qint64 atMs = 0; // when time-pos was read
    double timePos = 0;
    double drops = 0; // decoder and output drops
    double cpuSeconds = 0;
};

MpvSnapshot snapshot(MpvTile &mpv, const QElapsedTimer &clock)
{
    MpvSnapshot s;
    s.atMs = clock.elapsed();
    s.timePos = mpv.property("time-pos").value_or(0);
    s.drops = mpv.property("frame-drop-count").value_or(0)
        + mpv.property("vo-drop-frame-count").value_or(0);
    s.cpuSeconds = processCpuSeconds(pid_t(mpv.pid()));
    return s;
}

struct TileResult
{
    double fps = 0;
    double lost = 0; // frames of 30 per second not shown
    double clockRate = 0;
    double drops = 0;
};

TileResult compare(const MpvSnapshot &a, const MpvSnapshot &b, double duration, double fps)
{
    const double wall = double(b.atMs - a.atMs) / 1000.0;
    double advance = b.timePos - a.timePos;
    if (advance < 0) // looped back to the start
        advance += duration;
    const double drops = b.drops - a.drops;
    const double shown = std::max(0.0, advance * fps - drops);
    return { shown / wall, std::max(0.0, wall * fps - shown), advance / wall, drops };
}

struct MpvRun
{
    std::vector<MpvSnapshot> begin, end;
    double seconds = 0;
    double duration = 60; // of the clip, for a clock that looped
    int soundUnderruns = -1;
    double rssPeakSum = 0;
};

// Starts one mpv per rectangle, lets them warm up, and reads each one at the two ends of
// the measured window. Empty `begin` when mpv could not be started.
MpvRun runMpv(const QString &clip, const std::vector<QRect> &rects, int warmUp, int seconds,
              bool countUnderruns)
{
    MpvRun run;
    const QString mediaDir = QFileInfo(clip).path();
    const QString socketDir = QDir(mediaDir).filePath("mpv-ipc");
    QDir().mkpath(socketDir);
    std::vector<std::unique_ptr<MpvTile>> tiles;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const QString socket = QDir(socketDir).filePath(QStringLiteral("tile-%1").arg(i));
        tiles.push_back(std::make_unique<MpvTile>(clip, rects[i], socket));
    }
    for (auto &t : tiles) {
        if (!t->connectIpc(30000)) {
            std::fprintf(stderr, "mpv did not open its IPC socket: %s\n", qPrintable(t->failure()));
            return run;
        }
    }
    run.duration = tiles.front()->property("duration").value_or(60);
    QTest::qWait(warmUp * 1000);

    SoundUnderruns underruns(QDir(mediaDir).filePath("pulse-debug.log"));
    if (countUnderruns)
        underruns.begin();
    QElapsedTimer wall;
    wall.start();
    for (auto &t : tiles)
        run.begin.push_back(snapshot(*t, wall));
    QTest::qWait(seconds * 1000);
    for (auto &t : tiles)
        run.end.push_back(snapshot(*t, wall));
    run.seconds = double(wall.elapsed()) / 1000.0;
    run.soundUnderruns = underruns.end();
    for (auto &t : tiles)
        run.rssPeakSum += statusMiB("VmHWM:", t->pid());
    return run; // every mpv quits
}

// Prints the run's figures; returns the CPU cores all mpv processes used.
double printMpvRun(const MpvRun &run, QSize tileSize, double clipFps)
{
    const std::size_t n = run.begin.size();
    std::vector<double> fps, drift;
    double lost = 0, drops = 0, cpu = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const TileResult r = compare(run.begin[i], run.end[i], run.duration, clipFps);
        fps.push_back(r.fps);
        drift.push_back(100.0 * (r.clockRate - 1.0));
        lost += r.lost;
        drops += r.drops;
        cpu += run.end[i].cpuSeconds - run.begin[i].cpuSeconds;
    }
    const Spread f = spreadOf(fps), d = spreadOf(drift);
    const double expected = clipFps * run.seconds * double(n);
    const double cores = cpu / run.seconds;
    figure("tiles", double(n), 0, "mpv, one window per video");
    figureText("tile_size",
               qPrintable(QStringLiteral("%1x%2").arg(tileSize.width()).arg(tileSize.height())));
    figure("seconds_measured", run.seconds, 1);
    figure("tile_fps_min", f.min, 2, "clock advance x fps - drops, per second");
    figure("tile_fps_median", f.median, 2);
    figure("slowest_over_median", f.median > 0 ? f.min / f.median : 0, 2);
    figure("frames_lost", lost, 0, qPrintable(QStringLiteral("of %1").arg(expected, 0, 'f', 0)));
    figure("frames_lost_pct", 100.0 * lost / expected, 2);
    figure("frames_dropped", drops, 0, "frame-drop-count + vo-drop-frame-count");
    figure("clock_drift_pct_min", d.min, 2, "time-pos vs wall clock, per tile");
    figure("clock_drift_pct_median", d.median, 2);
    figure("clock_drift_pct_max", d.max, 2);
    if (run.soundUnderruns >= 0)
        figure("sound_underruns", run.soundUnderruns, 0, "PulseAudio server log");
    figure("cpu_cores", cores, 3, "all mpv processes");
    figure("rss_peak_per_process_mib", run.rssPeakSum / double(n), 1, "each mpv's own peak, mean");
    return cores;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args
        = withoutClipArgument(app.arguments()).filter(QRegularExpression("^[0-9]+$"));
    const int n = args.size() > 0 ? std::max(1, args[0].toInt()) : 8;
    const int seconds = args.size() > 1 ? std::max(1, args[1].toInt()) : 20;
    const int warmUp = args.size() > 2 ? std::max(0, args[2].toInt()) : 5;
    const bool floor = !app.arguments().contains("--no-floor");
    const bool countUnderruns = app.arguments().contains("--sound-underruns");
    const Clip chosen = chooseClip(app.arguments(), std::max(60, warmUp + seconds + 10));
    const QString clip = chosen.path;
    if (clip.isEmpty()) {
        std::fprintf(stderr, "could not make the clip with ffmpeg\n");
        return 1;
    }
    const std::vector<QRect> rects = playerLayout(app, clip, n);
    if (rects.empty())
        return 1;
    if (!chosen.own) {
        figureText("clip", qPrintable(clip));
        figure("clip_fps", chosen.fps, 2);
        figure("clip_seconds", chosen.seconds, 1, "looped by mpv");
    }
    figureText("load_before", qPrintable(loadAverage()));
    const MpvRun run = runMpv(clip, rects, warmUp, seconds, countUnderruns);
    if (run.begin.empty())
        return 1;
    const double cores = printMpvRun(run, rects.front().size(), chosen.fps);
    figureText("load_after_player", qPrintable(loadAverage()));
    if (floor)
        printFloorAndRatio(clip, n, seconds, cores);
    return 0;
}
