// Overload on the real engine: tiles of a heavy clip that need more than two cores to
// decode in full, in H.264, VP9, AV1 (no frames to skip in its decoder), MPEG-4 Part 2
// without B-frames (nothing to skip but whole stretches up to a key frame) and H.264 that
// refreshes gradually instead of having key frames. Every picture that reaches a tile must
// be whole (never decoded against a missing reference), no tile's picture may stand still
// for over a second, and every tile's clock keeps up with the wall clock. The clip shows its
// own frame number as a barcode and a sine band that moves a known step per frame: a picture
// built on the wrong reference shows the band at the wrong phase for its number, or a
// barcode that does not read. Also: long-group H.264 tiles go on within a second after the
// whole process was stopped for a while.
#include "media/media_player.h"
#include "media/media_view.h"
#include "media/video_surface.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "support/picture_code.h"
#include "support/playback_rig.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <cmath>
#include <csignal>
#include <numbers>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace pelorin;
using testing::EngineRig;
using testing::PlaybackRig;

namespace {

// `seconds` of `size` at 30 fps with grain in every frame, the barcode and the band on
// top, and a tone, encoded with `videoArgs` into `name`.
QString barcodeClip(const QString &name, QSize size, int seconds, const QStringList &videoArgs)
{
    const QString d = QString::number(seconds);
    QStringList args { "-f", "lavfi", "-i",
                       QStringLiteral(
                           "testsrc2=size=%1x%2:rate=30:duration=%3,noise=alls=10:allf=t")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(d) };
    args << testing::pictureCodeArguments(size, seconds)
         << QStringList { "-f",   "lavfi",
                          "-i",   "sine=frequency=440:sample_rate=48000:duration=" + d,
                          "-map", "[v]",
                          "-map", "3:a" };
    args << QStringList { "-c:a", "aac", "-b:a", "96k" } << videoArgs << "-shortest";
    return testing::ffmpegFixture(name, args);
}

// 20 s of 1920x1080 H.264 (about 0.45 core per stream for libavcodec on one thread here,
// so five need 1.3 times two cores before anything else).
QString h264Clip()
{
    return barcodeClip(QStringLiteral("overload-1080p30.mp4"), QSize(1920, 1080), 20,
                       { "-c:v", "libx264", "-preset", "veryfast", "-crf", "23" });
}

// The lighter codecs at lower sizes (cheaper to make) and more tiles, each about 1.2 to 1.4
// times two cores in all. Key frames every half second: a stream that has to skip to the
// next one freezes for at most that long.
QString vp9Clip()
{
    return barcodeClip(QStringLiteral("overload-vp9-360p.mkv"), QSize(640, 360), 12,
                       { "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g",
                         "15", "-b:v", "2M", "-c:a", "libopus" });
}

QString av1Clip()
{
    return barcodeClip(QStringLiteral("overload-av1-360p.mkv"), QSize(640, 360), 12,
                       { "-c:v", "libsvtav1", "-preset", "12", "-g", "15", "-crf", "30" });
}

QString mpeg4Clip() // MPEG-4 Part 2, I and P frames only
{
    return barcodeClip(QStringLiteral("overload-mpeg4-540p.mp4"), QSize(960, 540), 12,
                       { "-c:v", "mpeg4", "-bf", "0", "-g", "15", "-q:v", "3" });
}

// No key frame after the first: a column of intra blocks sweeps the picture every 15 frames,
// with a recovery point at the start of each sweep.
QString intraRefreshClip()
{
    return barcodeClip(QStringLiteral("overload-h264-refresh-540p.mp4"), QSize(960, 540), 12,
                       { "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-x264-params",
                         "intra-refresh=1:keyint=15" });
}

// Key frames 10 s apart and nothing between them to restart from: a decoder that loses its
// place mid-group stands still until the next one.
QString longGroupClip()
{
    return barcodeClip(QStringLiteral("stall-h264-long-gop-540p.mp4"), QSize(960, 540), 20,
                       { "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-g", "300",
                         "-sc_threshold", "0" });
}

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

// Watches the pictures one tile shows: every new one is read and checked.
class TileWatch : public QObject
{
public:
    explicit TileWatch(VideoSurface *surface)
        : m_surface(surface)
    {
        surface->installEventFilter(this);
        m_clock.start();
    }

    void startWindow()
    {
        m_measuring = true;
        m_painted = 0;
        m_longestStillMs = 0;
        m_lastChangeMs = m_clock.elapsed();
    }
    void stopWindow()
    {
        m_longestStillMs = std::max(m_longestStillMs, m_clock.elapsed() - m_lastChangeMs);
        m_measuring = false;
    }

    int checked = 0;
    int unreadable = 0;
    int wrongBand = 0;
    double worstCleanResidual = 0;
    qint64 longestStillMs() const { return m_longestStillMs; }
    int painted() const { return m_painted; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // At a paint the frame shown until now is complete: check it once.
        if (event->type() == QEvent::Paint && m_surface->framesPainted() != m_seenPainted) {
            m_seenPainted = m_surface->framesPainted();
            check(m_surface->shownFrame());
        }
        return false;
    }

private:
    void check(const QImage &frame)
    {
        if (frame.isNull() || frame.width() < 64 || frame.height() < 64)
            return;
        ++checked;
        const testing::PictureReading reading = testing::readPictureCode(frame);
        const int number = reading.number;
        if (number < 0) {
            ++unreadable;
            return;
        }
        if (!reading.whole)
            ++wrongBand;
        else
            worstCleanResidual = std::max(worstCleanResidual, reading.bandResidual);
        if (number != m_lastNumber) {
            const qint64 now = m_clock.elapsed();
            if (m_measuring) {
                ++m_painted;
                m_longestStillMs = std::max(m_longestStillMs, now - m_lastChangeMs);
            }
            m_lastChangeMs = now;
            m_lastNumber = number;
        }
    }

    VideoSurface *m_surface;
    QElapsedTimer m_clock;
    quint64 m_seenPainted = 0;
    int m_lastNumber = -1;
    bool m_measuring = false;
    int m_painted = 0;
    qint64 m_lastChangeMs = 0;
    qint64 m_longestStillMs = 0;
};

} // namespace

class TestOverload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(EngineRig::start(&error), qPrintable(error));
    }

    void cleanupTestCase() { EngineRig::shutdown(); }

    void heavyTilesStayWholeAndRealTime_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<int>("windowMs");
        QTest::newRow("h264 1080p") << h264Clip() << 5 << 12000;
        QTest::newRow("vp9 360p") << vp9Clip() << 14 << 6000;
        QTest::newRow("av1 360p") << av1Clip() << 16 << 6000;
        QTest::newRow("mpeg-4 part 2 540p, no b-frames") << mpeg4Clip() << 12 << 6000;
        QTest::newRow("h264 intra refresh 540p") << intraRefreshClip() << 12 << 6000;
    }

    void heavyTilesStayWholeAndRealTime()
    {
        QFETCH(QString, clip);
        QFETCH(int, tiles);
        QFETCH(int, windowMs);
        QVERIFY(!clip.isEmpty());
        PlaybackRig rig(QSize(1280, 720));
        QVERIFY(rig.dropAndWait(QStringList(tiles, clip), 30000));
        QCOMPARE(rig.tileCount(), tiles);
        QTRY_VERIFY_WITH_TIMEOUT(rig.tile(tiles - 1)->hasPlayerContainer(), 10000);
        std::vector<std::unique_ptr<TileWatch>> watches;
        for (int i = 0; i < tiles; ++i)
            watches.push_back(std::make_unique<TileWatch>(
                rig.tile(i)->playerContainer()->targetVideo()->surface()));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int id = 0; id < tiles; ++id) {
                    if (!rig.player(id) || rig.player(id)->positionMs() <= 0)
                        return false;
                }
                return true;
            }(),
            20000);

        QTest::qWait(3000); // warm-up: every decoder has met the load
        testing::UiGapProbe probe;
        std::vector<std::int64_t> clockStart;
        for (int id = 0; id < tiles; ++id)
            clockStart.push_back(rig.player(id)->positionMs());
        for (auto &w : watches)
            w->startWindow();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(windowMs);
        for (auto &w : watches)
            w->stopWindow();
        const double wallMs = double(wall.elapsed());

        for (int id = 0; id < tiles; ++id) {
            const TileWatch &w = *watches[std::size_t(id)];
            const double advance
                = double(rig.player(id)->positionMs() - clockStart[std::size_t(id)]);
            qInfo("tile %d: %d pictures checked, %.1f new per s, longest still %lld ms, clock "
                  "%.0f %% of wall, worst whole-picture residual %.1f",
                  id, w.checked, w.painted() * 1000.0 / wallMs, w.longestStillMs(),
                  100.0 * advance / wallMs, w.worstCleanResidual);
            QVERIFY2(w.checked > 0, "no picture reached the tile");
            QCOMPARE(w.unreadable, 0);
            QCOMPARE(w.wrongBand, 0);
            QVERIFY2(w.longestStillMs() <= 1000,
                     qPrintable(QStringLiteral("tile %1 stood still for %2 ms")
                                    .arg(id)
                                    .arg(w.longestStillMs())));
            QVERIFY2(advance >= 0.8 * wallMs,
                     qPrintable(QStringLiteral("tile %1's clock advanced %2 ms in %3 ms")
                                    .arg(id)
                                    .arg(advance)
                                    .arg(wallMs)));
        }
        qInfo("largest UI gap: %lld ms", probe.largestGapMs());
    }

    // The process gets no CPU for 1 s (SIGSTOP) while long-group H.264 tiles play: libVLC
    // finds its clock late afterwards. The tiles must go on from where they stood within a
    // second of waking (not wait for the next key frame), and show only whole pictures.
    void tilesMoveOnAfterTheProcessStalls()
    {
        const QString clip = longGroupClip();
        QVERIFY(!clip.isEmpty());
        constexpr int tiles = 3;
        constexpr int stopMs = 1000;
        PlaybackRig rig(QSize(1280, 720));
        QVERIFY(rig.dropAndWait(QStringList(tiles, clip), 30000));
        QTRY_VERIFY_WITH_TIMEOUT(rig.tile(tiles - 1)->hasPlayerContainer(), 10000);
        std::vector<std::unique_ptr<TileWatch>> watches;
        for (int i = 0; i < tiles; ++i)
            watches.push_back(std::make_unique<TileWatch>(
                rig.tile(i)->playerContainer()->targetVideo()->surface()));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int id = 0; id < tiles; ++id) {
                    if (!rig.player(id) || rig.player(id)->positionMs() < 1500)
                        return false;
                }
                return true;
            }(),
            20000);
        for (auto &w : watches)
            w->startWindow();
        QTest::qWait(500);
        const pid_t stopper = stopProcessFor(stopMs);
        QVERIFY(stopper > 0);
        QTest::qWait(4000);
        waitpid(stopper, nullptr, 0);
        for (auto &w : watches)
            w->stopWindow();

        for (int id = 0; id < tiles; ++id) {
            const TileWatch &w = *watches[std::size_t(id)];
            qInfo("tile %d: %d pictures checked, longest still %lld ms (stopped %d ms)", id,
                  w.checked, w.longestStillMs(), stopMs);
            QCOMPARE(w.unreadable, 0);
            QCOMPARE(w.wrongBand, 0);
            QVERIFY2(w.longestStillMs() <= stopMs + 1000,
                     qPrintable(QStringLiteral("tile %1 stood still for %2 ms after a %3 ms stop")
                                    .arg(id)
                                    .arg(w.longestStillMs())
                                    .arg(stopMs)));
        }
    }
};

QTEST_MAIN(TestOverload)
#include "tst_overload.moc"
