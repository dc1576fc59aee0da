// Soak: 8 tiles of different short clips looping in the real window for a long time, and the
// process's resident memory sampled every 5 s. Prints the first and the last minute (min,
// mean, max), the growth between them and the peak. Figures only; nothing is asserted.
//
//   scripts/test-env.sh build/bin/bench_soak [minutes=10] [tiles=8]
#include "app/pelorin_application.h"
#include "media/media_player.h"
#include "models/deck_store.h"
#include "process_memory.h"
#include "rules/report_router.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace pelorin;
using pelorin::bench::statusMiB;

namespace {

struct Span
{
    double min = 0, mean = 0, max = 0;
};

Span span(const std::vector<double> &v)
{
    if (v.empty())
        return {};
    return { *std::min_element(v.begin(), v.end()),
             std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()),
             *std::max_element(v.begin(), v.end()) };
}

// What the C allocator holds: in use by the program, and free but kept (fragmentation).
QString heapSummary()
{
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    return QStringLiteral("; heap in use %1, free in arenas %2, mmapped %3 MiB")
        .arg(double(m.uordblks) / (1 << 20), 0, 'f', 1)
        .arg(double(m.fordblks) / (1 << 20), 0, 'f', 1)
        .arg(double(m.hblkhd) / (1 << 20), 0, 'f', 1);
#else
    return QString();
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const double minutes = argc > 1 ? std::max(1.0, QByteArray(argv[1]).toDouble()) : 10.0;
    const int tiles = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 8;

    // Short clips of different lengths and containers, so the tiles loop out of step.
    QStringList clips;
    for (int i = 0; i < tiles; ++i)
        clips << testing::testClip(7 + i, i % 2 ? QStringLiteral("mkv") : QStringLiteral("mp4"));
    if (clips.contains(QString())) {
        std::fprintf(stderr, "could not make the clips with ffmpeg\n");
        return 1;
    }

    PelorinApplication pelorin(app);
    if (!pelorin.startUp()) {
        std::fprintf(stderr, "%s\n", qPrintable(pelorin.error()));
        return 1;
    }
    for (const QString &clip : clips)
        pelorin.store()->read().add(VideoItem { clip, 0 });

    // Looping: a player that has ended is sent back to its start.
    int loops = 0;
    QTimer looper;
    QObject::connect(&looper, &QTimer::timeout, &app, [&] {
        for (int id = 0; id < tiles; ++id) {
            MediaPlayer *p = ReportRouter::instance()->playerFor(id);
            if (p && !p->isPlaying() && p->durationMs() > 0
                && p->positionMs() >= p->durationMs() - 1500) {
                p->seek(0);
                ++loops;
            }
        }
    });
    looper.start(250);

    std::vector<std::pair<double, double>> samples; // seconds, MiB
    QElapsedTimer clock;
    clock.start();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        const double t = clock.elapsed() / 1000.0;
        samples.emplace_back(t, statusMiB("VmRSS:"));
        // One line a minute shows whether memory levels off or keeps climbing.
        if (samples.size() % 12 == 0) {
            std::printf("  minute %2zu: RSS %.1f MiB (anonymous %.1f, files %.1f)%s\n",
                        samples.size() / 12, samples.back().second, statusMiB("RssAnon:"),
                        statusMiB("RssFile:"), qPrintable(heapSummary()));
            std::fflush(stdout);
        }
        if (t >= minutes * 60)
            app.quit();
    });
    sampler.start(5000);
    app.exec();

    std::vector<double> first, last;
    const double end = samples.empty() ? 0 : samples.back().first;
    for (const auto &[t, mib] : samples) {
        if (t <= 60)
            first.push_back(mib);
        if (t > end - 60)
            last.push_back(mib);
    }
    const Span a = span(first), b = span(last);
    std::printf("soak: %d tiles looping for %.1f min, %d restarts\n", tiles, end / 60, loops);
    std::printf("  RSS first minute  min %.1f  mean %.1f  max %.1f MiB\n", a.min, a.mean, a.max);
    std::printf("  RSS last minute   min %.1f  mean %.1f  max %.1f MiB\n", b.min, b.mean, b.max);
    std::printf("  growth (mean, last - first) %+.1f MiB; peak RSS %.1f MiB\n", b.mean - a.mean,
                statusMiB("VmHWM:"));
    return 0;
}
