// Plays N tiles of one clip (the bench's own 1280x720 30 fps H.264 + AAC, or any file given
// with --clip) in the real window, added through the deck as a user's videos are, and
// prints, over the measured window: painted frames per second per tile (min, median,
// slowest / median), frames lost, broken pictures (the bench's own clip carries its frame
// number: only whole pictures count as painted), each tile's media-clock
// drift, each tile's longest time without a new picture, the UI thread's longest silence,
// sound underruns, CPU cores, memory; then the CPU of `ffmpeg -threads 1 -re -i CLIP -f null
// -` for the same N streams (the floor) and the ratio. Figures only; nothing is asserted.
//
//   scripts/test-env.sh build/bin/bench_tiles [N=8] [seconds=20] [warm-up=5]
//       [--no-floor] [--sound-underruns] [--clip PATH] [--stop MS]
//   scripts/test-env.sh build/bin/bench_tiles --overload-points [seconds=10]
//
// The player plays a clip once: one shorter than warm-up + seconds is measured over what it
// has (the figures say so).
//
// --stop MS stops the whole process (SIGSTOP, from a child) for MS ms a third of the way into
// the measured window, as a machine that starves the player for a while does, and prints how
// long the tiles then stood still after it resumed (each tile's longest still minus MS).
//
// --overload-points measures the floor of one stream and prints the tile counts at which
// the floor needs 1.5x and 2x the machine's cores.
#include "app/pelorin_application.h"
#include "common/clip.h"
#include "common/decoder_counts.h"
#include "common/figures.h"
#include "common/machine.h"
#include "common/sound_underruns.h"
#include "common/tile_grid.h"
#include "common/tile_watch.h"
#include "media/video_surface.h"
#include "process_memory.h"
#include "support/playback_rig.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelorin;
using namespace pelorin::bench;

namespace {

struct Options
{
    int tiles = 8;
    int seconds = 20;
    int warmUp = 5;
    bool floor = true;
    bool soundUnderruns = false;
    bool overloadPoints = false;
    int stopMs = 0; // the process is stopped this long in the window (0: never)
};

Options parseOptions(const QApplication &app)
{
    QCommandLineParser parser;
    parser.addPositionalArgument("N", "tiles (8)");
    parser.addPositionalArgument("seconds", "seconds measured (20)");
    parser.addPositionalArgument("warm-up", "seconds before measuring (5)");
    parser.addOption({ "no-floor", "do not run the ffmpeg floor after the player" });
    parser.addOption({ "sound-underruns",
                       "count sound underruns in the PulseAudio server's debug log (the "
                       "private daemon of scripts/test-env.sh)" });
    parser.addOption({ "overload-points", "print the overload tile counts and exit" });
    parser.addOption({ "clip", "play this file instead of the bench's own clip", "PATH" });
    parser.addOption({ "stop", "stop the process for MS ms a third into the window", "MS" });
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    Options o;
    o.overloadPoints = parser.isSet("overload-points");
    if (o.overloadPoints) {
        o.seconds = args.size() > 0 ? std::max(2, args[0].toInt()) : 10;
        return o;
    }
    o.tiles = args.size() > 0 ? std::max(1, args[0].toInt()) : 8;
    o.seconds = args.size() > 1 ? std::max(1, args[1].toInt()) : 20;
    o.warmUp = args.size() > 2 ? std::max(0, args[2].toInt()) : 5;
    o.floor = !parser.isSet("no-floor");
    o.soundUnderruns = parser.isSet("sound-underruns");
    o.stopMs = std::max(0, parser.value("stop").toInt());
    return o;
}

// One stream's floor, from as many concurrent decodes as the machine has cores, and the
// tile counts at which the floor of N streams needs 1.5x and 2x those cores.
void printOverloadPoints(const QString &clip, int seconds)
{
    const int cores = machineCores();
    const double oneStream = ffmpegFloorCores(clip, cores, seconds) / cores;
    figure("machine_cores", cores, 0);
    figure("floor_one_stream_cores", oneStream, 3, "ffmpeg -threads 1 -re -f null");
    figure("overload_tiles_1.5x", std::ceil(1.5 * cores / oneStream), 0);
    figure("overload_tiles_2x", std::ceil(2.0 * cores / oneStream), 0);
}

struct PlayerRun
{
    std::vector<TileFigures> tiles;
    double seconds = 0;
    double cores = 0;
    double uiCores = 0;
    bool picturesChecked = false;
    qint64 uiGapMs = 0;
    double rssEmptyMiB = 0;
    double rssPeakMiB = 0;
    double rssEndMiB = 0; // at the end of the measured window, the tiles still playing
    int soundUnderruns = -1;
    QSize tileSize;
    bool placedByBench = false;
    qint64 closingMs = 0;
    DecoderCounts decoder; // over the measured window
    int stopMs = 0;
};

// Stops this process for `ms` from a child (a stopped process cannot wake itself), as a
// machine that gives the player no CPU for that long does. Returns the child to reap.
pid_t stopProcessFor(int ms)
{
    const pid_t self = getpid();
    const pid_t child = fork();
    if (child == 0) { // only async-signal-safe calls here
        kill(self, SIGSTOP);
        const timespec pause { ms / 1000, long(ms % 1000) * 1000000L };
        nanosleep(&pause, nullptr);
        kill(self, SIGCONT);
        _exit(0);
    }
    return child;
}

PlayerRun runPlayer(QApplication &app, const QString &clip, const Options &o)
{
    PlayerRun run;
    auto pelorin = std::make_unique<PelorinApplication>(app);
    if (!pelorin->startUp()) {
        std::fprintf(stderr, "%s\n", qPrintable(pelorin->error()));
        std::exit(1);
    }
    QTest::qWait(1000);
    run.rssEmptyMiB = statusMiB("VmRSS:");

    TileGrid grid(*pelorin, clip, o.tiles);
    TileWatch watch(grid.surfaces(), grid.players());
    testing::UiGapProbe uiGaps;
    SoundUnderruns underruns(QDir(QFileInfo(clip).path()).filePath("pulse-debug.log"));
    double cpuAtBegin = 0, uiCpuAtBegin = 0;
    DecoderCounts decoderAtBegin;
    pid_t stopper = -1;
    run.stopMs = o.stopMs;
    const auto endWindow = [&] {
        if (stopper > 0)
            waitpid(stopper, nullptr, 0);
        watch.end();
        run.decoder = DecoderCounts::now().since(decoderAtBegin);
        run.uiGapMs = uiGaps.largestGapMs();
        run.seconds = watch.windowSeconds();
        run.cores = (cpuSeconds(RUSAGE_SELF) - cpuAtBegin) / run.seconds;
        run.uiCores = (threadCpuSeconds() - uiCpuAtBegin) / run.seconds;
        run.soundUnderruns = underruns.end();
        run.rssEndMiB = statusMiB("VmRSS:");
        app.quit();
    };
    QTimer::singleShot(o.warmUp * 1000, &app, [&] {
        cpuAtBegin = cpuSeconds(RUSAGE_SELF);
        uiCpuAtBegin = threadCpuSeconds(); // this runs on the UI thread
        if (o.soundUnderruns && !underruns.begin())
            std::fprintf(stderr, "pacmd could not reach the PulseAudio server\n");
        uiGaps.restart();
        watch.begin();
        decoderAtBegin = DecoderCounts::now();
        QTimer::singleShot(o.seconds * 1000, &app, endWindow);
        if (o.stopMs > 0)
            QTimer::singleShot(o.seconds * 1000 / 3, &app,
                               [&] { stopper = stopProcessFor(o.stopMs); });
    });
    app.exec();

    run.tiles = watch.figures();
    run.picturesChecked = watch.picturesChecked();
    run.rssPeakMiB = statusMiB("VmHWM:");
    run.tileSize = grid.surfaces().front()->size();
    run.placedByBench = grid.placedByBench();
    grid.release();
    QElapsedTimer closing;
    closing.start();
    pelorin.reset(); // the engine stops and releases every player, then the window goes
    run.closingMs = closing.elapsed();
    return run;
}

// Where the pictures not painted went: not decoded (skipped frames and packets, or the
// stream fell behind), decoded but dropped by the decoder module, lost between the module and
// the surface (libVLC's video output), or overwritten in the surface before the UI painted.
void printWhereLost(const PlayerRun &run, double expected, double delivered)
{
    const auto pct = [expected](double n) {
        return qPrintable(
            QStringLiteral("%1 % of the pictures due").arg(100.0 * n / expected, 0, 'f', 2));
    };
    const DecoderCounts &d = run.decoder;
    if (d.known) {
        const double decoded = double(d[DecoderCounts::Decoded]);
        const double queued = double(d[DecoderCounts::Queued]);
        const double notDecoded = std::max(0.0, expected - decoded);
        figure("lost_not_decoded", notDecoded, 0, pct(notDecoded));
        figure("lost_dropped_late", double(d[DecoderCounts::DroppedLate]), 0,
               pct(double(d[DecoderCounts::DroppedLate])));
        figure("lost_dropped_corrupt", double(d[DecoderCounts::DroppedCorrupt]), 0);
        const double atOutput = std::max(0.0, queued - delivered);
        figure("lost_at_video_output", atOutput, 0, pct(atOutput));
        figure("queued_late", double(d[DecoderCounts::QueuedLate]), 0,
               "handed to the output after their display time");
        figure("packets_skipped", double(d[DecoderCounts::PacketsSkipped]), 0);
        figure("decode_lead_waits", double(d[DecoderCounts::LeadWaits]), 0);
        figure("shown_without_copy", double(d[DecoderCounts::ShownWithoutCopy]), 0,
               "pictures the engine's display took as the decoder wrote them");
    } else {
        figureText("lost_not_decoded", "n/a  (the decoder module did not decode)");
    }
    double replaced = 0, burst = 0;
    for (const TileFigures &t : run.tiles) {
        replaced += double(t.replaced);
        burst += double(t.replacedInBurst);
    }
    figure("lost_overwritten_before_paint", replaced, 0, pct(replaced));
    figure("lost_overwritten_output_burst", burst, 0,
           "of those, the next came within 8 ms: the output was late, not the UI");
}

void printPlayerRun(const PlayerRun &run, double clipFps)
{
    const double n = double(run.tiles.size());
    std::vector<double> fps, drift, stall;
    const double expectedPerTile = clipFps * run.seconds;
    double lost = 0, delivered = 0, checked = 0, broken = 0;
    for (const TileFigures &t : run.tiles) {
        fps.push_back(t.fps);
        lost += std::max(0.0, expectedPerTile - double(t.painted));
        drift.push_back(100.0 * (t.clockRate - 1.0));
        stall.push_back(double(t.longestStallMs));
        delivered += double(t.delivered);
        checked += double(t.checked);
        broken += double(t.broken);
    }
    const Spread f = spreadOf(fps), d = spreadOf(drift), s = spreadOf(stall);
    const double expected = expectedPerTile * n;

    figure("tiles", n, 0, run.placedByBench ? "placed by the bench" : "");
    figureText(
        "tile_size",
        qPrintable(QStringLiteral("%1x%2").arg(run.tileSize.width()).arg(run.tileSize.height())));
    figure("seconds_measured", run.seconds, 1);
    figure("tile_fps_min", f.min, 2);
    figure("tile_fps_median", f.median, 2);
    figure("slowest_over_median", f.median > 0 ? f.min / f.median : 0, 2);
    figure("frames_lost", lost, 0, qPrintable(QStringLiteral("of %1").arg(expected, 0, 'f', 0)));
    figure("frames_lost_pct", 100.0 * lost / expected, 2);
    figure("frames_delivered", delivered, 0, "by the engine to the surfaces");
    printWhereLost(run, expected, delivered);
    if (run.picturesChecked) {
        figure("pictures_broken", broken, 0,
               qPrintable(QStringLiteral("of %1 painted pictures read; not counted as painted")
                              .arg(checked, 0, 'f', 0)));
        figure("pictures_broken_pct", checked > 0 ? 100.0 * broken / checked : 0, 2);
    } else {
        figureText("pictures_broken",
                   "n/a  (the clip carries no frame number: every painted "
                   "picture counts)");
    }
    figure("clock_drift_pct_min", d.min, 2, "media clock vs wall clock, per tile");
    figure("clock_drift_pct_median", d.median, 2);
    figure("clock_drift_pct_max", d.max, 2);
    std::vector<double> first;
    int neverShown = 0;
    for (const TileFigures &t : run.tiles) {
        if (t.firstPictureMs >= 0)
            first.push_back(double(t.firstPictureMs));
        else
            ++neverShown;
    }
    if (!first.empty()) {
        const Spread fp = spreadOf(first);
        figure("first_picture_ms_max", fp.max, 0,
               "from the grid holding the tiles to a tile's first picture painted");
        figure("first_picture_ms_median", fp.median, 0);
    }
    figure("tiles_never_shown", neverShown, 0);
    figure("picture_stall_ms_max", s.max, 0, "longest time a tile showed no new picture");
    figure("picture_stall_ms_median", s.median, 0);
    if (run.stopMs > 0) {
        figure("process_stopped_ms", run.stopMs, 0);
        figure("still_after_stop_ms_median", std::max(0.0, s.median - run.stopMs), 0,
               "longest still per tile minus the stop");
        figure("still_after_stop_ms_max", std::max(0.0, s.max - run.stopMs), 0);
    }
    figure("ui_gap_ms_max", double(run.uiGapMs), 0, "longest UI-thread silence");
    if (run.soundUnderruns >= 0)
        figure("sound_underruns", run.soundUnderruns, 0, "PulseAudio server log");
    else
        figureText("sound_underruns", "n/a  (run with --sound-underruns in scripts/test-env.sh)");
    figure("cpu_cores", run.cores, 3);
    figure("cpu_cores_ui_thread", run.uiCores, 3);
    figure("rss_empty_window_mib", run.rssEmptyMiB, 1);
    figure("rss_peak_mib", run.rssPeakMiB, 1);
    figure("rss_peak_per_tile_mib", (run.rssPeakMiB - run.rssEmptyMiB) / n, 1,
           "(peak - empty window) / N");
    figure("rss_end_per_tile_mib", (run.rssEndMiB - run.rssEmptyMiB) / n, 1,
           "(at the window's end - empty window) / N");
    figure("closing_ms", double(run.closingMs), 0);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Options o = parseOptions(app);
    const Clip chosen = chooseClip(app.arguments(), std::max(60, o.warmUp + o.seconds + 10));
    const QString clip = chosen.path;
    if (clip.isEmpty()) {
        std::fprintf(stderr, "could not make the clip with ffmpeg\n");
        return 1;
    }
    if (!chosen.own) {
        figureText("clip", qPrintable(clip));
        figure("clip_fps", chosen.fps, 2);
        figure("clip_seconds", chosen.seconds, 1);
        // The player plays it once: measure only while it still plays.
        if (!o.overloadPoints && chosen.seconds > 0 && o.warmUp + o.seconds + 1 > chosen.seconds) {
            o.seconds = std::max(1, int(chosen.seconds) - o.warmUp - 1);
            figure("seconds_shortened_to", o.seconds, 0, "the clip ends sooner");
        }
    }
    if (o.overloadPoints) {
        printOverloadPoints(clip, o.seconds);
        return 0;
    }
    figureText("load_before", qPrintable(loadAverage()));
    const PlayerRun run = runPlayer(app, clip, o);
    printPlayerRun(run, chosen.fps);
    figureText("load_after_player", qPrintable(loadAverage()));
    if (o.floor) {
        printFloorAndRatio(clip, int(run.tiles.size()), o.seconds, run.cores);
        figureText("load_after_floor", qPrintable(loadAverage()));
    }
    return 0;
}
