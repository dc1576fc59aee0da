// Plays N tiles of one 1280x720 30 fps H.264 + AAC clip in the real window, added through
// the deck as a user's videos are, and prints per run: frames painted per second per tile
// (min and median), frames lost, CPU cores used by the process and its peak memory; then
// runs `ffmpeg -threads 1 -re -i CLIP -f null -` for the same N streams and prints its CPU
// and the ratio. Figures only; nothing is asserted.
//
//   scripts/test-env.sh build/bin/bench_tiles [N=8] [seconds=20] [warm-up seconds=5]
#include "app/pelorin_application.h"
#include "media/media_view.h"
#include "media/video_surface.h"
#include "models/deck_store.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <time.h>
#include <vector>

using namespace pelorin;

namespace {

constexpr double kFps = 30.0;

double cpuSeconds(int who)
{
    rusage u {};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The clip, made once with ffmpeg into the build folder (nothing is downloaded).
QString makeClip(int seconds)
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath("../bench-media");
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QStringLiteral("bench-720p30-%1s.mp4").arg(seconds));
    if (QFileInfo(path).size() > 0)
        return QFileInfo(path).absoluteFilePath();
    std::fprintf(stderr, "making %s ...\n", qPrintable(path));
    const QString d = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 { "-y",
                   "-v",
                   "error",
                   "-f",
                   "lavfi",
                   "-i",
                   "testsrc2=size=1280x720:rate=30:duration=" + d,
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=440:sample_rate=48000:duration=" + d,
                   "-c:v",
                   "libx264",
                   "-preset",
                   "veryfast",
                   "-pix_fmt",
                   "yuv420p",
                   "-c:a",
                   "aac",
                   "-b:a",
                   "128k",
                   "-shortest",
                   path + ".part.mp4" });
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0)
        return {};
    QFile::rename(path + ".part.mp4", path);
    return QFileInfo(path).absoluteFilePath();
}

// CPU cores used by N concurrent `ffmpeg -threads 1 -re` decodes of the clip.
double ffmpegCores(const QString &clip, int n, int seconds)
{
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < n; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("ffmpeg"),
                 { "-nostdin", "-v", "error", "-threads", "1", "-re", "-i", clip, "-t",
                   QString::number(seconds), "-f", "null", "-" });
        runs.push_back(std::move(p));
    }
    for (auto &p : runs)
        p->waitForFinished(seconds * 1000 + 60000);
    return (cpuSeconds(RUSAGE_CHILDREN) - before) / (double(wall.elapsed()) / 1000.0);
}

double threadCpuSeconds() // the calling thread's CPU time
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Snapshot
{
    double wall = 0;
    double cpu = 0;
    double uiCpu = 0; // the UI thread alone
    std::vector<quint64> painted;
    std::vector<quint64> delivered;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int n = args.size() > 1 ? args[1].toInt() : 8;
    const int seconds = args.size() > 2 ? args[2].toInt() : 20;
    const int warmUp = args.size() > 3 ? args[3].toInt() : 5;
    const QString clip = makeClip(std::max(60, warmUp + seconds + 10));
    if (clip.isEmpty()) {
        std::fprintf(stderr, "could not make the clip with ffmpeg\n");
        return 1;
    }
    const QString loadBefore = loadAverage();

    std::vector<VideoSurface *> surfaces;
    Snapshot start, end;
    bool placedByBench = false;
    {
        auto owner = std::make_unique<PelorinApplication>(app);
        PelorinApplication &pelorin = *owner;
        if (!pelorin.startUp()) {
            std::fprintf(stderr, "%s\n", qPrintable(pelorin.error()));
            return 1;
        }
        VideoDeck &deck = pelorin.store()->read();
        for (int i = 0; i < n; ++i)
            deck.add(VideoItem { clip, 0 });
        // Let the store rebuild the grid, which places and so builds the tiles.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            app.processEvents(QEventLoop::AllEvents, 50);

        std::vector<VideoPlayerWindow *> tiles;
        for (DeckTile *t : deck.VideoWidgets())
            tiles.push_back(static_cast<VideoPlayerWindow *>(t));
        if (std::any_of(tiles.begin(), tiles.end(), [](auto *t) { return !t->isVisible(); })) {
            // A grid that does not place tiles yet: lay them out near-square over the body.
            placedByBench = true;
            auto *area = new QWidget(pelorin.window());
            area->setGeometry(0, 35, pelorin.window()->width(), pelorin.window()->height() - 35);
            auto *grid = new QGridLayout(area);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setSpacing(0);
            const int columns = int(std::ceil(std::sqrt(double(n))));
            for (int i = 0; i < n; ++i)
                grid->addWidget(tiles[i], i / columns, i % columns);
            area->show();
        }
        for (VideoPlayerWindow *t : tiles) {
            t->ensureBuilt();
            surfaces.push_back(t->playerContainer()->targetVideo()->surface());
        }

        auto snap = [&](Snapshot &s) {
            s.wall = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            s.cpu = cpuSeconds(RUSAGE_SELF);
            s.uiCpu = threadCpuSeconds(); // snapshots run on the UI thread
            s.painted.clear();
            s.delivered.clear();
            for (VideoSurface *v : surfaces) {
                s.painted.push_back(v->framesPainted());
                s.delivered.push_back(v->framesDelivered());
            }
        };
        QTimer::singleShot(warmUp * 1000, &app, [&] { snap(start); });
        QTimer::singleShot((warmUp + seconds) * 1000, &app, [&] {
            snap(end);
            app.quit();
        });
        app.exec();
        std::fprintf(stderr, "tile size %dx%d (device pixels)%s\n", surfaces[0]->width(),
                     surfaces[0]->height(), placedByBench ? ", placed by the bench" : "");
        surfaces.clear();
        if (placedByBench) { // the deck owns the tiles: out of the bench's layout first
            for (VideoPlayerWindow *t : tiles)
                t->setParent(nullptr);
        }
        QElapsedTimer closing;
        closing.start();
        owner.reset(); // the engine stops and releases every player, then the window goes
        std::fprintf(stderr, "closing took %lld ms\n", closing.elapsed());
    }

    const double wall = end.wall - start.wall;
    std::vector<double> fps;
    double painted = 0, delivered = 0;
    for (std::size_t i = 0; i < end.painted.size(); ++i) {
        fps.push_back(double(end.painted[i] - start.painted[i]) / wall);
        painted += double(end.painted[i] - start.painted[i]);
        delivered += double(end.delivered[i] - start.delivered[i]);
    }
    std::sort(fps.begin(), fps.end());
    const double expected = kFps * wall * double(n);
    const double lost = std::max(0.0, expected - painted);
    const double cores = (end.cpu - start.cpu) / wall;
    rusage self {};
    getrusage(RUSAGE_SELF, &self);
    const QString loadAfterPlayer = loadAverage();

    const double ffmpeg = ffmpegCores(clip, n, seconds);
    std::printf("N=%d tiles, %d s measured after %d s warm-up%s\n", n, seconds, warmUp,
                placedByBench ? " (tiles placed by the bench)" : "");
    std::printf("  fps per tile        min %.2f  median %.2f\n", fps.front(), fps[fps.size() / 2]);
    std::printf("  frames lost         %.0f of %.0f (%.2f %%); delivered by libVLC %.0f\n", lost,
                expected, 100.0 * lost / expected, delivered);
    std::printf("  CPU cores, player   %.3f  (UI thread %.3f)\n", cores,
                (end.uiCpu - start.uiCpu) / wall);
    std::printf("  peak RSS            %.1f MiB\n", double(self.ru_maxrss) / 1024.0);
    std::printf("  CPU cores, ffmpeg   %.3f  (%d x ffmpeg -threads 1 -re -f null)\n", ffmpeg, n);
    std::printf("  ratio player/ffmpeg %.2f\n", cores / ffmpeg);
    std::printf("  load average        before %s, after player %s, end %s\n",
                qPrintable(loadBefore), qPrintable(loadAfterPlayer), qPrintable(loadAverage()));
    return 0;
}
