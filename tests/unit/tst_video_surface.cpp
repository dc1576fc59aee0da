// The picture widget as a FrameTarget, fed from another thread as libVLC would feed it:
// frames are asked for at the contain-fit of the widget's pixel area, painted 1:1 centred
// on black; frames that come before a paint wait their turn, two at most.
#include "media/video_surface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QThread>

using namespace pelorin;

namespace {

// Delivers `count` frames of one colour from a thread of its own, as the engine does.
void deliver(VideoSurface &surface, QSize displaySize, QRgb colour, int count = 1)
{
    QThread *thread = QThread::create([&] {
        for (int i = 0; i < count; ++i) {
            const FrameTarget::Buffer b = surface.beginFrame(displaySize);
            if (b.size.isEmpty())
                return;
            QVERIFY(quintptr(b.bits) % 32 == 0);
            QVERIFY(b.stride % 32 == 0 && b.stride >= b.size.width() * 4);
            for (int y = 0; y < b.size.height(); ++y) {
                auto *row = reinterpret_cast<QRgb *>(b.bits + y * b.stride);
                std::fill(row, row + b.size.width(), colour);
            }
            surface.endFrame();
        }
    });
    thread->start();
    thread->wait();
    delete thread;
}

// Runs the event loop until `painted` frames in all have been painted; returns the colour
// at the centre of each frame painted meanwhile, in order, and the milliseconds between the
// first and the last of them.
struct Painted
{
    QList<QRgb> colours;
    qint64 spanMs = 0;
};
Painted paintsUntil(VideoSurface &surface, quint64 painted)
{
    Painted result;
    QElapsedTimer clock;
    clock.start();
    qint64 firstMs = -1;
    quint64 seen = surface.framesPainted();
    while (seen < painted && clock.elapsed() < 5000) {
        QCoreApplication::processEvents();
        if (surface.framesPainted() != seen) {
            seen = surface.framesPainted();
            const QImage frame = surface.shownFrame();
            result.colours.append(frame.pixel(frame.width() / 2, frame.height() / 2));
            if (firstMs < 0)
                firstMs = clock.elapsed();
            result.spanMs = clock.elapsed() - firstMs;
        }
        QThread::msleep(1);
    }
    return result;
}

} // namespace

class TestVideoSurface : public QObject
{
    Q_OBJECT
private slots:
    void containSize_data()
    {
        QTest::addColumn<QSize>("display");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("wider picture") << QSize(1280, 720) << QSize(400, 400) << QSize(400, 225);
        QTest::newRow("taller picture") << QSize(1280, 720) << QSize(800, 200) << QSize(356, 200);
        QTest::newRow("same aspect") << QSize(640, 360) << QSize(320, 180) << QSize(320, 180);
        QTest::newRow("portrait") << QSize(180, 320) << QSize(400, 400) << QSize(224, 400);
        QTest::newRow("upscaled") << QSize(160, 90) << QSize(640, 480) << QSize(640, 360);
        QTest::newRow("odd width made even")
            << QSize(1280, 720) << QSize(800, 237) << QSize(420, 237);
        QTest::newRow("tiny area keeps a pixel")
            << QSize(1000, 10) << QSize(10, 10) << QSize(10, 1);
        QTest::newRow("no area") << QSize(640, 360) << QSize(0, 0) << QSize();
        QTest::newRow("no picture") << QSize(0, 0) << QSize(100, 100) << QSize();
    }
    void containSize()
    {
        QFETCH(QSize, display);
        QFETCH(QSize, area);
        QFETCH(QSize, expected);
        QCOMPARE(VideoSurface::containSize(display, area), expected);
    }

    void paintsTheFrameCentredBetweenBlackBars()
    {
        VideoSurface surface;
        surface.resize(400, 400);
        surface.show();
        QImage before = surface.grab().toImage();
        QCOMPARE(before.pixel(200, 200) & 0xffffff, 0u); // black before any frame
        deliver(surface, QSize(1280, 720), qRgb(255, 0, 0));
        QTRY_COMPARE(surface.framesPainted(), quint64(1));
        const QImage shot = surface.grab().toImage();
        QCOMPARE(surface.shownFrameSize(), QSize(400, 225));
        QCOMPARE(shot.pixel(200, 200), qRgb(255, 0, 0));
        QCOMPARE(shot.pixel(0, 88), qRgb(255, 0, 0)); // (400 - 225) / 2 = 87
        QCOMPARE(shot.pixel(0, 86), qRgb(0, 0, 0));
        QCOMPARE(shot.pixel(399, 311), qRgb(255, 0, 0));
        QCOMPARE(shot.pixel(399, 313), qRgb(0, 0, 0));
    }

    void aBurstKeepsItsLastTwoFramesAndShowsEachForARefresh()
    {
        VideoSurface surface;
        surface.resize(320, 180);
        surface.show();
        QTest::qWait(20);
        deliver(surface, QSize(320, 180), qRgb(255, 0, 0), 8);
        deliver(surface, QSize(320, 180), qRgb(0, 0, 255), 1);
        deliver(surface, QSize(320, 180), qRgb(0, 255, 0), 1);
        QCOMPARE(surface.framesDelivered(), quint64(10));
        // The eight oldest were pushed out unpainted; back to back, most of them within the
        // burst window (a thread start may fall between two).
        QCOMPARE(surface.framesReplacedUnpainted(), quint64(8));
        QVERIFY(surface.framesReplacedInBurst() >= 1);
        QVERIFY(surface.framesReplacedInBurst() <= 8);
        // The older of the two waiting is painted first and stays for a refresh; then the
        // newest.
        const Painted shown = paintsUntil(surface, 2);
        QCOMPARE(shown.colours, (QList<QRgb> { qRgb(0, 0, 255), qRgb(0, 255, 0) }));
        QVERIFY2(shown.spanMs >= 10, qPrintable(QString::number(shown.spanMs)));
        QTest::qWait(50);
        QCOMPARE(surface.framesPainted(), quint64(2));
        QCOMPARE(surface.grab().toImage().pixel(160, 90), qRgb(0, 255, 0));
    }

    void aFrameThatComesBeforeThePaintWaitsItsTurn()
    {
        VideoSurface surface;
        surface.resize(320, 180);
        surface.show();
        QTest::qWait(20);
        deliver(surface, QSize(320, 180), qRgb(0, 0, 255));
        QTRY_COMPARE(surface.framesPainted(), quint64(1));
        QTest::qWait(40); // past the first frame's refresh
        // The UI thread does not run while this one waits: two frames come a frame apart
        // before any paint, and both are painted.
        deliver(surface, QSize(320, 180), qRgb(255, 0, 0));
        QThread::msleep(33);
        deliver(surface, QSize(320, 180), qRgb(0, 255, 0));
        QCOMPARE(surface.framesReplacedUnpainted(), quint64(0));
        QCOMPARE(paintsUntil(surface, 3).colours,
                 (QList<QRgb> { qRgb(255, 0, 0), qRgb(0, 255, 0) }));
        // A third before any paint pushes out the oldest, and the output was on time (it came
        // long after the one before), so the UI thread is counted as late.
        deliver(surface, QSize(320, 180), qRgb(255, 0, 0));
        QThread::msleep(3 * VideoSurface::kBurstMs);
        deliver(surface, QSize(320, 180), qRgb(0, 0, 255));
        QThread::msleep(3 * VideoSurface::kBurstMs);
        deliver(surface, QSize(320, 180), qRgb(255, 255, 255));
        QCOMPARE(surface.framesReplacedUnpainted(), quint64(1));
        QCOMPARE(surface.framesReplacedInBurst(), quint64(0));
        QCOMPARE(paintsUntil(surface, 5).colours,
                 (QList<QRgb> { qRgb(0, 0, 255), qRgb(255, 255, 255) }));
    }

    // Each buffer is a whole picture at the tile's size: a surface whose frames are painted
    // before the next comes writes two buffers in turn and never touches the others.
    void aSurfaceThatKeepsUpWritesTwoBuffers()
    {
        VideoSurface surface;
        surface.resize(320, 180);
        surface.show();
        QTest::qWait(20);
        QSet<const uchar *> written;
        for (int i = 0; i < 8; ++i) {
            QThread *thread = QThread::create([&] {
                const FrameTarget::Buffer b = surface.beginFrame(QSize(320, 180));
                QVERIFY(b.bits);
                written.insert(b.bits);
                std::fill_n(reinterpret_cast<QRgb *>(b.bits), b.stride / 4 * b.size.height(),
                            qRgb(i * 30, 0, 0));
                surface.endFrame();
            });
            thread->start();
            thread->wait();
            delete thread;
            QTRY_COMPARE(surface.framesPainted(), quint64(i + 1));
            QTest::qWait(20); // past the frame's refresh
        }
        QCOMPARE(written.size(), 2);
    }

    void resizeChangesTheNextFrameAndScalesTheShownOne()
    {
        VideoSurface surface;
        surface.resize(320, 180);
        surface.show();
        deliver(surface, QSize(320, 180), qRgb(255, 0, 0));
        QTRY_COMPARE(surface.framesPainted(), quint64(1));
        surface.resize(640, 400); // paused player: no new frame, so the old one is scaled
        QImage shot = surface.grab().toImage();
        QCOMPARE(shot.pixel(320, 200), qRgb(255, 0, 0));
        QCOMPARE(shot.pixel(2, 200), qRgb(255, 0, 0)); // 640x360 between bars of 20
        QCOMPARE(shot.pixel(320, 10), qRgb(0, 0, 0));
        QCOMPARE(shot.pixel(320, 390), qRgb(0, 0, 0));
        deliver(surface, QSize(320, 180), qRgb(0, 0, 255));
        QTRY_COMPARE(surface.framesPainted(), quint64(2));
        QCOMPARE(surface.shownFrameSize(), QSize(640, 360));
        surface.resize(160, 90);
        deliver(surface, QSize(320, 180), qRgb(0, 0, 255));
        QTRY_COMPARE(surface.framesPainted(), quint64(3));
        QCOMPARE(surface.shownFrameSize(), QSize(160, 90));
    }

    // Zoomed in, the surface asks the engine for only the part that shows, at the size it
    // shows at, and paints it 1:1 over the whole tile (no bars once it covers them).
    void zoomedSurfaceAsksForThePartItShows()
    {
        VideoSurface surface;
        surface.resize(400, 400);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        const QSize picture(1280, 720);
        PictureZoom zoom;
        zoom.zoomAbout(QPointF(200, 200), 2.0, QSizeF(400, 400), QSizeF(picture));
        surface.setZoom(zoom);
        const FrameTarget::Buffer b = surface.beginFrame(picture);
        QCOMPARE(b.size, QSize(400, 400)); // 800x450 zoomed: covers the tile both ways
        const QRectF expected = zoom.sourceRect(QSizeF(400, 400), QSizeF(picture));
        QCOMPARE(b.source, expected);
        QCOMPARE(expected.width(), 0.5);
        surface.endFrame();
        deliver(surface, picture, qRgb(255, 0, 0));
        QTRY_COMPARE(surface.framesPainted(), quint64(2)); // the unfilled one, then red
        const QImage shot = surface.grab().toImage();
        for (const QPoint p : { QPoint(1, 1), QPoint(200, 5), QPoint(398, 398) })
            QCOMPARE(shot.pixel(p), qRgb(255, 0, 0));
        // Back at 1x: the whole picture, contained, with its bars.
        surface.setZoom({});
        QCOMPARE(surface.beginFrame(picture).source, QRectF(0, 0, 1, 1));
        QCOMPARE(surface.beginFrame(picture).size, QSize(400, 225));
    }

    void noAreaAsksForNoFrame()
    {
        VideoSurface surface; // never shown, size 0 until laid out
        surface.resize(0, 0);
        QVERIFY(surface.beginFrame(QSize(640, 360)).size.isEmpty());
    }
};

QTEST_MAIN(TestVideoSurface)
#include "tst_video_surface.moc"
