// The picture of a tile, from real libVLC frames to painted pixels: a clip that is red on
// its left half and blue on its right is scaled to contain, centred between black bars,
// with non-square pixels and rotation honoured, and re-scaled on resize without a restart.
// Every picture format a decoder hands out is shown in its colours (RGB, 10- and 12-bit YUV
// of every subsampling, gray, alpha, semi-planar). An I420 picture reaches the tile without a
// copy (the engine's own display); a rotated one is turned upright first, in its range.
#include "media/media_player.h"
#include "media/media_view.h"
#include "media/video_surface.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "vlc_plugin/picture_counts.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>

using namespace pelorin;

namespace {

enum class Colour { Red, Blue, Black, Other };

Colour classify(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r < 24 && g < 24 && b < 24)
        return Colour::Black;
    if (r > 170 && g < 80 && b < 80)
        return Colour::Red;
    if (b > 170 && r < 80 && g < 80)
        return Colour::Blue;
    return Colour::Other;
}

const char *name(Colour c)
{
    switch (c) {
    case Colour::Red:
        return "red";
    case Colour::Blue:
        return "blue";
    case Colour::Black:
        return "black";
    default:
        return "other";
    }
}

using Points = QList<QPair<QPointF, Colour>>;

// A clip red on its left half and blue on its right, `size`, 2 s, encoded with `videoArgs`.
QString formatClip(const QString &name, QSize size, const QStringList &videoArgs)
{
    const QString half = QString::number(size.width() / 2) + "x" + QString::number(size.height());
    QStringList args { "-f", "lavfi", "-i",
                       "color=c=red:s=" + half + ":r=30:d=2[a];color=c=blue:s=" + half
                           + ":r=30:d=2[b];[a][b]hstack[out0]" };
    return testing::ffmpegFixture(name, args << videoArgs);
}

// Pictures the engine's display has handed over without a copy, over the process (read from
// the loaded decoder module; -1 while it is not loaded).
long long shownWithoutCopy()
{
    const QString module
        = QDir(testing::binDirectory())
              .filePath(QStringLiteral("vlc-plugins/libpelorin_decoder_plugin.so"));
    void *handle = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return -1;
    using Query = int (*)(unsigned long long *, int);
    const auto query = reinterpret_cast<Query>(dlsym(handle, "pelorin_decoder_picture_counts"));
    unsigned long long counts[PictureCounts::FigureCount] = {};
    const int n = query ? query(counts, PictureCounts::FigureCount) : 0;
    dlclose(handle);
    return n == PictureCounts::FigureCount ? (long long)counts[PictureCounts::ShownWithoutCopy]
                                           : -1;
}

} // namespace

class TestPicture : public QObject
{
    Q_OBJECT

    MediaEngine *m_engine = nullptr;
    std::unique_ptr<VideoPlayerWindow> m_tile;
    std::int64_t m_nextId = 0;

    VideoSurface *showTile(const QString &clip, QSize tileSize)
    {
        m_tile = std::make_unique<VideoPlayerWindow>(VideoItem { clip, m_nextId++ }, m_engine);
        m_tile->resize(tileSize);
        m_tile->show();
        return m_tile->playerContainer()->targetVideo()->surface();
    }

    // Checks the colour at points given as fractions of the tile's inner area.
    static QString mismatches(const QImage &shot, const Points &points)
    {
        const QRect inner
            = shot.rect().adjusted(VideoPlayerWindow::kInset, VideoPlayerWindow::kInset,
                                   -VideoPlayerWindow::kInset, -VideoPlayerWindow::kInset);
        QString out;
        for (const auto &[at, expected] : points) {
            const QPoint p(inner.left() + int(at.x() * inner.width()),
                           inner.top() + int(at.y() * inner.height()));
            const QRgb c = shot.pixel(p);
            if (classify(c) != expected)
                out += QStringLiteral("(%1,%2) is %3 #%4, want %5; ")
                           .arg(p.x())
                           .arg(p.y())
                           .arg(QLatin1String(name(classify(c))))
                           .arg(c & 0xffffff, 6, 16, QLatin1Char('0'))
                           .arg(QLatin1String(name(expected)));
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(testing::EngineRig::start(&error), qPrintable(error));
        m_engine = testing::EngineRig::engine();
    }

    void cleanup()
    {
        if (m_tile)
            m_tile->playerContainer()->player()->pause();
        m_tile.reset();
    }

    void paintsThePictureContainedAndCentredOnBlack_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QSize>("tileSize");
        QTest::addColumn<QSize>("expectedFrame"); // device pixels
        QTest::addColumn<Points>("points");
        QTest::addColumn<bool>("withoutCopy"); // shown by the engine's display
        using P = QPair<QPointF, Colour>;
        const QString wide = testing::colourSplitClip(QSize(320, 180), 10);
        // 16:9 in a square: full width, bars above and below.
        QTest::newRow("bars above and below")
            << wide << QSize(404, 404) << QSize(400, 225)
            << QList<P> { P({ 0.25, 0.5 }, Colour::Red), P({ 0.75, 0.5 }, Colour::Blue),
                          P({ 0.5, 0.1 }, Colour::Black), P({ 0.5, 0.9 }, Colour::Black) }
            << true;
        // 16:9 in a 4:1 strip: full height, bars left and right.
        QTest::newRow("bars left and right")
            << wide << QSize(804, 204) << QSize(356, 200)
            << QList<P> { P({ 0.05, 0.5 }, Colour::Black), P({ 0.95, 0.5 }, Colour::Black),
                          P({ 0.4, 0.5 }, Colour::Red), P({ 0.6, 0.5 }, Colour::Blue) }
            << true;
        // Coded 640x368, visible 640x360: no green rows of padding at the bottom.
        QTest::newRow("visible size, not coded size")
            << testing::colourSplitClip(QSize(640, 360), 4) << QSize(644, 364) << QSize(640, 360)
            << QList<P> { P({ 0.25, 0.995 }, Colour::Red), P({ 0.75, 0.995 }, Colour::Blue),
                          P({ 0.25, 0.005 }, Colour::Red) }
            << true;
        // A width libVLC pads (642 -> rows of 672) and a height libavcodec pads (362 -> 384):
        // decoded in place, the picture's rows and edges land where they should.
        QTest::newRow("padded width and height")
            << testing::colourSplitClip(QSize(642, 362), 4) << QSize(646, 366) << QSize(642, 362)
            << QList<P> { P({ 0.25, 0.995 }, Colour::Red), P({ 0.995, 0.995 }, Colour::Blue),
                          P({ 0.995, 0.005 }, Colour::Blue), P({ 0.005, 0.5 }, Colour::Red) }
            << true;
        // Pixels twice as wide: a 320x180 picture shows as 640x180 (32:9).
        QTest::newRow("non-square pixels")
            << testing::colourSplitClip(QSize(320, 180), 4, QStringLiteral("2:1"))
            << QSize(404, 404) << QSize(400, 113)
            << QList<P> { P({ 0.25, 0.5 }, Colour::Red), P({ 0.75, 0.5 }, Colour::Blue),
                          P({ 0.5, 0.3 }, Colour::Black), P({ 0.5, 0.7 }, Colour::Black) }
            << true;
        // Rotated a quarter turn: portrait, the halves now one above the other (the left
        // half at the bottom, as ffmpeg itself shows this file).
        QTest::newRow("rotation metadata")
            << testing::colourSplitClip(QSize(320, 180), 4, QStringLiteral("1:1"), 90)
            << QSize(404, 404) << QSize(224, 400)
            << QList<P> { P({ 0.1, 0.5 }, Colour::Black), P({ 0.9, 0.5 }, Colour::Black),
                          P({ 0.5, 0.25 }, Colour::Blue), P({ 0.5, 0.75 }, Colour::Red) }
            << false;
    }
    void paintsThePictureContainedAndCentredOnBlack()
    {
        QFETCH(QString, clip);
        QFETCH(QSize, tileSize);
        QFETCH(QSize, expectedFrame);
        QFETCH(Points, points);
        QFETCH(bool, withoutCopy);
        QVERIFY(!clip.isEmpty());
        VideoSurface *surface = showTile(clip, tileSize);
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesDelivered() >= 5, 15000);
        // By then the last row's player has gone: only this tile's pictures count on.
        const long long shownBefore = shownWithoutCopy();
        const quint64 deliveredBefore = surface->framesDelivered();
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesDelivered() >= deliveredBefore + 5, 15000);
        if (withoutCopy)
            QVERIFY2(shownWithoutCopy() > shownBefore, "shown through libVLC's memory output");
        else
            QCOMPARE(shownWithoutCopy(), shownBefore);
        QImage shot;
        QString bad;
        // A few frames after the first, compare; retried so a noisy machine can catch up.
        for (int attempt = 0; attempt < 20; ++attempt) {
            shot = m_tile->grab().toImage();
            bad = mismatches(shot, points);
            if (bad.isEmpty() && surface->shownFrameSize() == expectedFrame)
                break;
            QTest::qWait(100);
        }
        QCOMPARE(surface->shownFrameSize(), expectedFrame);
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
        // The 2-pixel inset of the tile is black too.
        QCOMPARE(classify(shot.pixel(0, shot.height() / 2)), Colour::Black);
    }

    // The decoded format named in each row is what the decoder hands out for that file.
    void showsEveryPictureFormat_data()
    {
        QTest::addColumn<QString>("clip");
        // "split" red|blue, "red" all over, "gray" split, "grey40" a dark grey of 40 all over
        QTest::addColumn<QString>("look");
        const QSize size(128, 72);
        const auto x265 = [&](const char *name, const char *format) {
            return formatClip(QLatin1String(name), size,
                              { "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                "log-level=error", "-pix_fmt", format });
        };
        QTest::newRow("gbrp: h264 rgb")
            << formatClip("format-gbrp.mp4", size,
                          { "-c:v", "libx264rgb", "-preset", "ultrafast", "-pix_fmt", "bgr0" })
            << QStringLiteral("split");
        QTest::newRow("gbrp 2x2: h264 rgb")
            << testing::ffmpegFixture(QStringLiteral("format-gbrp-2x2.mp4"),
                                      { "-f", "lavfi", "-i", "color=c=red:s=2x2:r=30:d=2", "-c:v",
                                        "libx264rgb", "-preset", "ultrafast", "-pix_fmt", "bgr0" })
            << QStringLiteral("red");
        QTest::newRow("yuv420p12: hevc")
            << x265("format-yuv420p12.mp4", "yuv420p12le") << QStringLiteral("split");
        QTest::newRow("yuv422p12: hevc")
            << x265("format-yuv422p12.mp4", "yuv422p12le") << QStringLiteral("split");
        QTest::newRow("yuv444p12: hevc")
            << x265("format-yuv444p12.mp4", "yuv444p12le") << QStringLiteral("split");
        QTest::newRow("yuv444p10: h264")
            << formatClip("format-yuv444p10.mp4", size,
                          { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p10le" })
            << QStringLiteral("split");
        QTest::newRow("gray10: hevc")
            << x265("format-gray10.mp4", "gray10le") << QStringLiteral("gray");
        QTest::newRow("yuva420p: ffv1")
            << formatClip("format-yuva420p.mkv", size, { "-c:v", "ffv1", "-pix_fmt", "yuva420p" })
            << QStringLiteral("split");
        // A dark grey (40 of 255) stays 40 whether its samples use the full range (JPEG's,
        // phones' and screen recorders') or the limited one: read wrongly, it shows as 28 or 50.
        const auto grey40 = [](const char *name, const QStringList &videoArgs) {
            return testing::ffmpegFixture(
                QLatin1String(name),
                QStringList { "-f", "lavfi", "-i", "color=c=0x282828:s=128x72:r=30:d=2" }
                    << videoArgs);
        };
        QTest::newRow("limited range: h264")
            << grey40("range-limited.mp4",
                      { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" })
            << QStringLiteral("grey40");
        const QString fullRange
            = grey40("range-full.mp4",
                     { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuvj420p" });
        QTest::newRow("full range: h264") << fullRange << QStringLiteral("grey40");
        // Turned by its metadata (a phone's portrait video): turned upright, still in its range.
        QTest::newRow("full range: h264 rotated") << testing::ffmpegFixture(
            QStringLiteral("range-full-rotated.mp4"),
            { "-i", fullRange, "-c", "copy", "-metadata:s:v:0", "rotate=90" })
                                                  << QStringLiteral("grey40");
        QTest::newRow("full range: mjpeg")
            << grey40("range-full-mjpeg.avi", { "-c:v", "mjpeg", "-pix_fmt", "yuvj420p" })
            << QStringLiteral("grey40");
        // Semi-planar pictures come from hardware decoders (copied back) and raw files; no
        // container here stores raw P010, which takes the same conversion.
        QTest::newRow("nv12: raw")
            << formatClip("format-nv12.mkv", size, { "-c:v", "rawvideo", "-pix_fmt", "nv12" })
            << QStringLiteral("split");
    }
    void showsEveryPictureFormat()
    {
        QFETCH(QString, clip);
        QFETCH(QString, look);
        QVERIFY(!clip.isEmpty());
        VideoSurface *surface = showTile(clip, QSize(260, 148));
        QTRY_VERIFY_WITH_TIMEOUT((m_tile->grab(), surface->framesDelivered()) >= 2, 15000);
        const QImage frame = surface->shownFrame();
        QVERIFY(!frame.isNull());
        const QRgb left = frame.pixel(frame.width() / 4, frame.height() / 2);
        const QRgb right = frame.pixel(frame.width() * 3 / 4, frame.height() / 2);
        const QString seen = QStringLiteral("left #%1, right #%2")
                                 .arg(left & 0xffffff, 6, 16, QLatin1Char('0'))
                                 .arg(right & 0xffffff, 6, 16, QLatin1Char('0'));
        if (look == "grey40") {
            QVERIFY2(std::abs(qGray(left) - 40) <= 6 && std::abs(qGray(right) - 40) <= 6,
                     qPrintable(seen));
        } else if (look == "gray") {
            // Red is the lighter grey, blue the darker, neither black.
            QVERIFY2(qGray(left) > qGray(right) + 15 && qGray(right) > 8, qPrintable(seen));
        } else if (look == "red") {
            QVERIFY2(classify(left) == Colour::Red && classify(right) == Colour::Red,
                     qPrintable(seen));
        } else {
            QVERIFY2(classify(left) == Colour::Red && classify(right) == Colour::Blue,
                     qPrintable(seen));
        }
    }

    void resizeRescalesWithoutRestart()
    {
        VideoSurface *surface
            = showTile(testing::colourSplitClip(QSize(320, 180), 10), QSize(324, 184));
        MediaPlayer *player = m_tile->playerContainer()->player();
        QTRY_VERIFY_WITH_TIMEOUT(surface->shownFrameSize() == QSize(320, 180)
                                     || (m_tile->grab(), surface->shownFrameSize())
                                         == QSize(320, 180),
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() > 1000, 15000);
        const std::int64_t before = player->positionMs();
        m_tile->resize(644, 364);
        QTRY_VERIFY_WITH_TIMEOUT((m_tile->grab(), surface->shownFrameSize()) == QSize(640, 360),
                                 15000);
        QVERIFY(player->positionMs() >= before); // no restart from the beginning
        const QString bad
            = mismatches(m_tile->grab().toImage(),
                         { { { 0.25, 0.5 }, Colour::Red }, { { 0.75, 0.5 }, Colour::Blue } });
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
        // And smaller again.
        m_tile->resize(164, 94);
        QTRY_VERIFY_WITH_TIMEOUT((m_tile->grab(), surface->shownFrameSize()) == QSize(160, 90),
                                 15000);
        QVERIFY(player->positionMs() >= before);
    }

    void anUnplayableFileLeavesTheTileBlack()
    {
        VideoSurface *surface = showTile(testing::textFile(), QSize(324, 184));
        // Checked once libVLC has reported the failure (a not-playing report).
        QSignalSpy reports(m_tile->playerContainer()->player(), &MediaPlayer::playingChanged);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(reports.cbegin(), reports.cend(),
                        [](const QList<QVariant> &args) { return !args.at(0).toBool(); }),
            15000);
        QCOMPARE(surface->framesDelivered(), quint64(0));
        const QImage shot = m_tile->grab().toImage();
        for (const QPoint p : { QPoint(10, 10), QPoint(162, 92), QPoint(300, 170) })
            QCOMPARE(classify(shot.pixel(p)), Colour::Black);
    }

    void cleanupTestCase() { testing::EngineRig::shutdown(); }
};

QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
