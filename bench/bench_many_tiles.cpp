// Many tiles in the real window: N tiles of a small clip added in one go, then played for a
// while. Prints how many tiles play, the largest UI-thread gap, the resident memory before
// and after, the peak, and the peak per tile. Figures only; nothing is asserted.
//
//   scripts/test-env.sh build/bin/bench_many_tiles [N=100] [seconds=20]
#include "app/pelorin_application.h"
#include "media/media_player.h"
#include "models/deck_store.h"
#include "process_memory.h"
#include "rules/report_router.h"
#include "support/fixtures.h"
#include "support/playback_rig.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <cstdio>

using namespace pelorin;
using pelorin::bench::statusMiB;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 100;
    const int seconds = argc > 2 ? std::max(5, QByteArray(argv[2]).toInt()) : 20;
    const QString clip = testing::ffmpegFixture(
        QStringLiteral("small-96x54.mp4"),
        { "-f", "lavfi", "-i", "testsrc2=size=96x54:rate=15:duration=20", "-f", "lavfi", "-i",
          "sine=frequency=330:duration=20", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
          "yuv420p", "-c:a", "aac", "-b:a", "32k", "-shortest" });
    if (clip.isEmpty()) {
        std::fprintf(stderr, "could not make the clip with ffmpeg\n");
        return 1;
    }
    PelorinApplication pelorin(app);
    if (!pelorin.startUp()) {
        std::fprintf(stderr, "%s\n", qPrintable(pelorin.error()));
        return 1;
    }
    QTest::qWait(1000);
    const double before = statusMiB("VmRSS:");
    testing::UiGapProbe probe;
    for (int i = 0; i < n; ++i)
        pelorin.store()->read().add(VideoItem { clip, 0 });
    QTest::qWait(seconds * 1000);
    int playing = 0;
    for (int id = 0; id < n; ++id) {
        MediaPlayer *p = ReportRouter::instance()->playerFor(id);
        playing += p && p->positionMs() > 0 ? 1 : 0;
    }
    const double after = statusMiB("VmRSS:");
    const double peak = statusMiB("VmHWM:");
    std::printf("many tiles: %d added in one go, %d reported playing after %d s\n", n, playing,
                seconds);
    std::printf("  largest UI-thread gap %lld ms, ending %lld ms after the drop\n",
                probe.largestGapMs(), probe.largestGapEndMs());
    std::printf("  RSS before %.1f MiB, after %.1f MiB, peak %.1f MiB\n", before, after, peak);
    std::printf("  peak per tile %.2f MiB\n", (peak - before) / n);
    pelorin.window()->close();
    return 0;
}
