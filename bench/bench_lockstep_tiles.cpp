// Lockstep over a minute: N tiles of one frame-numbered clip (320x180, 30 fps) dropped
// together and played for `seconds`, once on their own clocks and once locked; then the
// spread of the frame numbers the tiles paint (largest minus smallest, read from the barcode
// of each painted picture) over two seconds of readings. Figures only; nothing is asserted.
//
//   scripts/test-env.sh build/bin/bench_lockstep_tiles [seconds=60] [tile counts=4,16]
#include "media/media_player.h"
#include "media/media_view.h"
#include "media/video_surface.h"
#include "rules/tile_commands.h"
#include "support/engine_rig.h"
#include "support/frame_barcode.h"
#include "support/picture_code.h"
#include "support/playback_rig.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pelorin;
using testing::EngineRig;
using testing::PlaybackRig;

namespace {

struct Spread
{
    int median = -1;
    int largest = -1;
    int readings = 0;
};

QList<MediaView *> views(PlaybackRig &rig, int count)
{
    QList<MediaView *> out;
    for (int i = 0; i < count; ++i) {
        VideoPlayerWindow *tile = rig.tile(i);
        if (!tile || !tile->hasPlayerContainer() || !tile->playerContainer()->hasTargetVideo())
            return {};
        out.append(tile->playerContainer()->targetVideo());
    }
    return out;
}

Spread measureSpread(const QList<MediaView *> &tiles, int ms)
{
    std::vector<int> spreads;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QTest::qWait(47);
        int low = INT_MAX, high = -1;
        bool whole = true;
        for (MediaView *view : tiles) {
            const QImage frame = view->surface()->shownFrame();
            const int number = frame.isNull() ? -1 : testing::readFrameNumber(frame);
            whole = whole && number >= 0;
            low = std::min(low, number);
            high = std::max(high, number);
        }
        if (whole)
            spreads.push_back(high - low);
    }
    Spread s;
    s.readings = int(spreads.size());
    if (spreads.empty())
        return s;
    std::sort(spreads.begin(), spreads.end());
    s.median = spreads[spreads.size() / 2];
    s.largest = spreads.back();
    return s;
}

// One run: `tiles` tiles dropped together, locked or not, played for `seconds`.
Spread run(const QString &clip, int tiles, bool locked, int seconds)
{
    PlaybackRig rig(QSize(1280, 748));
    if (!rig.dropAndWait(QStringList(tiles, clip)))
        return {};
    QList<MediaView *> list;
    const bool playing = QTest::qWaitFor(
        [&] {
            list = views(rig, tiles);
            if (list.isEmpty())
                return false;
            return std::all_of(list.begin(), list.end(),
                               [](MediaView *v) { return v->player()->isPlaying(); });
        },
        30000);
    if (!playing)
        return {};
    TileCommands &commands = TileCommands::instance();
    if (locked)
        commands.toggleLock();
    QTest::qWait(seconds * 1000);
    const Spread s = measureSpread(list, 2000);
    if (commands.isLocked())
        commands.toggleLock();
    return s;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, QByteArray(argv[1]).toInt()) : 60;
    QList<int> counts { 4, 16 };
    if (argc > 2) {
        counts.clear();
        for (const QByteArray &n : QByteArray(argv[2]).split(','))
            counts.append(std::max(1, n.toInt()));
    }
    QString error;
    if (!EngineRig::start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Long enough to play `seconds` and read two more.
    const QString clip = testing::numberedClip(QStringLiteral("h264"), 30 * (seconds + 8));
    if (clip.isEmpty()) {
        std::fprintf(stderr, "could not make the clip with ffmpeg\n");
        return 1;
    }
    std::printf("lockstep: spread of the painted frame numbers after %d s (frames)\n", seconds);
    for (int n : counts) {
        for (bool locked : { false, true }) {
            const Spread s = run(clip, n, locked, seconds);
            std::printf("  %2d tiles %-8s median %d, largest %d (%d readings)\n", n,
                        locked ? "locked" : "unlocked", s.median, s.largest, s.readings);
            std::fflush(stdout);
        }
    }
    EngineRig::shutdown();
    return 0;
}
