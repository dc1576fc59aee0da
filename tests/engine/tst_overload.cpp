// Overload on the real engine: five tiles of a heavy 1080p clip need more than two cores to
// decode in full. Every picture that reaches a tile must be whole (never decoded against a
// missing reference), no tile's picture may stand still for over a second, and every tile's
// clock keeps up with the wall clock. The clip shows its own frame number as a barcode and a
// sine band that moves a known step per frame: a picture built on the wrong reference shows
// the band at the wrong phase for its number, or a barcode that does not read.
#include "media/media_player.h"
#include "media/media_view.h"
#include "media/video_surface.h"
#include "support/fixtures.h"
#include "support/frame_barcode.h"
#include "support/playback_rig.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <cmath>
#include <numbers>
#include <vector>

using namespace pelorin;
using testing::luma;
using testing::PlaybackRig;
using testing::readBarcode;

namespace {

constexpr int kTiles = 5;
constexpr double kBandTop = 192.0 / 1080.0, kBandBottom = 448.0 / 1080.0;
constexpr double kBandPeriods = 8.0; // sine periods across the picture
constexpr double kBandStepPerFrame = 1.0 / 24.0; // of a period

// 20 s of 1920x1080 at 30 fps with grain in every frame (about 0.45 core per stream for
// libavcodec on one thread here, so five need 1.3 times two cores before anything else),
// the barcode and the band on top, and a tone.
QString heavyClip()
{
    const QString d = QStringLiteral("20");
    return testing::ffmpegFixture(
        QStringLiteral("overload-1080p30.mp4"),
        { "-f",
          "lavfi",
          "-i",
          "testsrc2=size=1920x1080:rate=30:duration=" + d + ",noise=alls=10:allf=t",
          "-f",
          "lavfi",
          "-i",
          "nullsrc=size=480x64:rate=30:duration=" + d
              + ",format=gray,geq=lum='128+100*sin(2*PI*(8*X/W+N/24))'",
          "-f",
          "lavfi",
          "-i",
          "nullsrc=size=16x2:rate=30:duration=" + d
              + ",format=gray,geq=lum='if(eq(Y,0),255*mod(floor(N/pow(2,X)),2),"
                "255-255*mod(floor(N/pow(2,X)),2))'",
          "-f",
          "lavfi",
          "-i",
          "sine=frequency=440:sample_rate=48000:duration=" + d,
          "-filter_complex",
          "[1:v]scale=1920:256:flags=bicubic[band];[2:v]scale=1920:192:flags=neighbor[code];"
          "[0:v][code]overlay=0:0[a];[a][band]overlay=0:192,format=yuv420p[v]",
          "-map",
          "[v]",
          "-map",
          "3:a",
          "-c:v",
          "libx264",
          "-preset",
          "veryfast",
          "-crf",
          "23",
          "-c:a",
          "aac",
          "-b:a",
          "96k",
          "-shortest" });
}

// How far the band departs from the sine of frame `number`: the RMS residual after the best
// gain and offset (so the colour range does not matter), in grey levels.
double bandResidual(const QImage &frame, int number)
{
    const double phase = number * kBandStepPerFrame;
    std::vector<double> expected, seen;
    for (double rowShare : { 0.35, 0.5, 0.65 }) {
        const int y = int((kBandTop + rowShare * (kBandBottom - kBandTop)) * frame.height());
        for (int x = 0; x < frame.width(); ++x) {
            const double u = (x + 0.5) / frame.width();
            expected.push_back(std::sin(2 * std::numbers::pi * (kBandPeriods * u + phase)));
            seen.push_back(luma(frame.pixel(x, y)));
        }
    }
    const double n = double(expected.size());
    double se = 0, ss = 0, see = 0, ses = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        se += expected[i];
        ss += seen[i];
        see += expected[i] * expected[i];
        ses += expected[i] * seen[i];
    }
    const double gain = (n * ses - se * ss) / (n * see - se * se);
    const double offset = (ss - gain * se) / n;
    double residual = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double d = seen[i] - (gain * expected[i] + offset);
        residual += d * d;
    }
    return std::sqrt(residual / n);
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
        const int number = readBarcode(frame);
        if (number < 0) {
            ++unreadable;
            return;
        }
        const double residual = bandResidual(frame, number);
        if (residual > kBandLimit)
            ++wrongBand;
        else
            worstCleanResidual = std::max(worstCleanResidual, residual);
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

    // A picture one frame off shows the band a 24th of a period away: about 18 grey levels
    // of residual; a whole picture leaves a few.
    static constexpr double kBandLimit = 9.0;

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
        QVERIFY2(PlaybackRig::startEngine(&error), qPrintable(error));
    }

    void cleanupTestCase() { PlaybackRig::shutdownEngine(); }

    void heavyTilesStayWholeAndRealTime()
    {
        const QString clip = heavyClip();
        QVERIFY(!clip.isEmpty());
        PlaybackRig rig(QSize(1280, 720));
        QVERIFY(rig.dropAndWait(QStringList(kTiles, clip)));
        QCOMPARE(rig.tileCount(), kTiles);
        QTRY_VERIFY_WITH_TIMEOUT(rig.tile(kTiles - 1)->hasPlayerContainer(), 10000);
        std::vector<std::unique_ptr<TileWatch>> watches;
        for (int i = 0; i < kTiles; ++i)
            watches.push_back(std::make_unique<TileWatch>(
                rig.tile(i)->playerContainer()->targetVideo()->surface()));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int id = 0; id < kTiles; ++id) {
                    if (!rig.player(id) || rig.player(id)->positionMs() <= 0)
                        return false;
                }
                return true;
            }(),
            20000);

        QTest::qWait(3000); // warm-up: every decoder has met the load
        testing::UiGapProbe probe;
        std::vector<std::int64_t> clockStart;
        for (int id = 0; id < kTiles; ++id)
            clockStart.push_back(rig.player(id)->positionMs());
        for (auto &w : watches)
            w->startWindow();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(12000);
        for (auto &w : watches)
            w->stopWindow();
        const double wallMs = double(wall.elapsed());

        for (int id = 0; id < kTiles; ++id) {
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
};

QTEST_MAIN(TestOverload)
#include "tst_overload.moc"
