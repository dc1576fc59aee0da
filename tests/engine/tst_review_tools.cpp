// Looking closer at tiles together, on the real engine: the group's speed (every tile's
// clock runs at 0.5x and 2x, and a locked group stays within one picture), a picture of every
// tile (saved at its video's own size and orientation, the same picture ffmpeg decodes for
// that frame; an unwritable folder leaves nothing behind), the nudge of one locked tile (its
// offset changes by exactly one frame interval and it shows the next picture), and zoom in
// step (two tiles of one scene at different sizes show the same part of it).
#include "media/media_player.h"
#include "media/media_view.h"
#include "media/tile_snapshots.h"
#include "media/video_surface.h"
#include "rules/lockstep.h"
#include "rules/tile_commands.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "support/frame_barcode.h"
#include "support/picture_code.h"
#include "support/playback_rig.h"
#include "widgets/main_containers/drag_drop_container.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace pelorin;
using testing::EngineRig;
using testing::PlaybackRig;

namespace {

// Pauses every tile (locked or not) and waits until each reports it.
bool pauseAll(const QList<MediaView *> &views)
{
    TileCommands::instance().playOrPauseAll();
    return QTest::qWaitFor(
        [&] {
            return std::none_of(views.begin(), views.end(),
                                [](MediaView *view) { return view->player()->isPlaying(); });
        },
        5000);
}

// Mean absolute difference of two pictures' channels (0-255), scaled to the first's size.
double meanDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32)
                         .scaled(x.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

// Frame `number` of `clip` as ffmpeg decodes it.
QImage ffmpegFrame(const QString &clip, int number, const QString &folder)
{
    const QString out = QDir(folder).filePath(QStringLiteral("ffmpeg-%1.png").arg(number));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 { "-v", "error", "-y", "-i", clip, "-vf",
                   QStringLiteral("select=eq(n\\,%1)").arg(number), "-vsync", "0", "-frames:v", "1",
                   out });
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return QImage(out);
}

enum class Colour { Red, Blue, Other };
Colour colourAt(const QImage &image, double x, double y)
{
    const QRgb c = image.pixel(int(x * (image.width() - 1)), int(y * (image.height() - 1)));
    if (qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80)
        return Colour::Red;
    if (qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80)
        return Colour::Blue;
    return Colour::Other;
}

} // namespace

class TestReviewTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(EngineRig::start(&error), qPrintable(error));
        m_clip = testing::numberedClip(QStringLiteral("h264"), 900); // 30 s
        QVERIFY(!m_clip.isEmpty());
    }
    void cleanup()
    {
        TileCommands &commands = TileCommands::instance();
        if (commands.isLocked())
            commands.toggleLock();
        commands.resetSpeed();
        TileSnapshots::instance().setBaseFolder(TileSnapshots::defaultBaseFolder());
    }
    void cleanupTestCase() { EngineRig::shutdown(); }

    // Every tile's clock runs at the group's speed; a locked group's clocks stay within one
    // picture of each other meanwhile.
    void speedMovesEveryClock_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("locked");
        QTest::newRow("0.5x") << 0.5 << false;
        QTest::newRow("2x") << 2.0 << false;
        QTest::newRow("0.5x locked") << 0.5 << true;
        QTest::newRow("2x locked") << 2.0 << true;
    }
    void speedMovesEveryClock()
    {
        QFETCH(double, speed);
        QFETCH(bool, locked);
        PlaybackRig rig(QSize(960, 568));
        QVERIFY(rig.dropAndWait(QStringList(3, m_clip)));
        const QList<MediaView *> views = rig.playingViews(3, false);
        QVERIFY2(!views.isEmpty(), "the tiles do not all play");
        TileCommands &commands = TileCommands::instance();
        for (int i = 0; i < views.size(); ++i)
            commands.seek(*views[i]->player(), 2000 + 400 * i);
        if (locked)
            commands.toggleLock();
        commands.setSpeed(speed);
        QCOMPARE(commands.speed(), speed);
        const auto shown = [&](MediaView *view) {
            return view->player()->engine().shownTime(view->player()->handle());
        };
        const auto clockSpread = [&] {
            double low = 1e12, high = -1e12;
            for (MediaView *view : views) {
                const ShownTime time = shown(view);
                if (!time.known || !time.exact)
                    return 1e12;
                low = std::min(low, time.mediaMs);
                high = std::max(high, time.mediaMs);
            }
            return high - low;
        };
        QTest::qWait(1000);
        // The lock lines the tiles up (on a loaded machine a tile's seek can land late and it
        // is then steered in over a few seconds).
        if (locked)
            QTRY_VERIFY_WITH_TIMEOUT(clockSpread() <= 1000.0 / 30, 20000);

        QList<double> startMs;
        QElapsedTimer wall;
        wall.start();
        for (MediaView *view : views)
            startMs.append(shown(view).mediaMs);
        std::vector<double> spreads;
        while (wall.elapsed() < 4000) {
            QTest::qWait(97);
            double low = 1e12, high = -1e12;
            bool known = true;
            for (MediaView *view : views) {
                const ShownTime time = shown(view);
                known = known && time.known && time.exact;
                low = std::min(low, time.mediaMs);
                high = std::max(high, time.mediaMs);
            }
            if (known)
                spreads.push_back(high - low);
        }
        const double elapsed = double(wall.nsecsElapsed()) / 1e6;
        for (int i = 0; i < views.size(); ++i) {
            const ShownTime time = shown(views[i]);
            QVERIFY(time.known && time.exact);
            const double rate = (time.mediaMs - startMs[i]) / elapsed;
            qInfo("tile %d: clock ran at %.3fx (reported %.3fx)", i, rate, time.speed);
            QVERIFY2(std::abs(rate / speed - 1.0) < 0.15, qPrintable(QString::number(rate)));
        }
        if (locked) {
            QVERIFY(spreads.size() > 20);
            std::sort(spreads.begin(), spreads.end());
            const double median = spreads[spreads.size() / 2];
            qInfo("locked clocks' spread at %.2fx: median %.1f ms, largest %.1f ms", speed, median,
                  spreads.back());
            QVERIFY2(median <= 1000.0 / 30, qPrintable(QString::number(median)));
        }
    }

    // S saves every tile's picture at its video's own size and orientation, and the grid.
    void snapshotsKeepEachVideosSizeAndOrientation_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("redOnTop"); // else red on the left
        QTest::newRow("plain") << testing::colourSplitClip(QSize(320, 180), 10) << QSize(320, 180)
                               << false;
        // Turned a quarter: portrait, the left half at the bottom (as ffmpeg shows it).
        QTest::newRow("rotated") << testing::colourSplitClip(QSize(320, 180), 10,
                                                             QStringLiteral("1:1"), 90)
                                 << QSize(180, 320) << true;
        QTest::newRow("non-square pixels")
            << testing::colourSplitClip(QSize(320, 180), 10, QStringLiteral("2:1"))
            << QSize(640, 180) << false;
    }
    void snapshotsKeepEachVideosSizeAndOrientation()
    {
        QFETCH(QString, clip);
        QFETCH(QSize, size);
        QFETCH(bool, redOnTop);
        QVERIFY(!clip.isEmpty());
        QTemporaryDir pictures;
        PlaybackRig rig(QSize(960, 568));
        QVERIFY(rig.dropAndWait({ m_clip, clip }));
        const QList<MediaView *> views = rig.playingViews(2, false);
        QVERIFY(!views.isEmpty());
        TileCommands::instance().seek(*views[0]->player(), 4321); // a picture well inside
        QTest::qWait(1000);
        QVERIFY(pauseAll(views));
        const QList<int> numbers = testing::settledFrameNumbers({ views[0] }, 800);
        QVERIFY(!numbers.isEmpty());

        TileCommands &commands = TileCommands::instance();
        TileSnapshots &snapshots = TileSnapshots::instance();
        snapshots.setBaseFolder(pictures.path());
        QSignalSpy finished(&snapshots, &TileSnapshots::finished);
        QSignalSpy notes(&snapshots, &TileSnapshots::notificationRequested);
        const QImage grid = rig.area()->grab().toImage();
        QVERIFY(snapshots.save(commands.players(), grid));
        QVERIFY(!snapshots.save(commands.players(), grid)); // one save at a time
        QVERIFY(finished.wait(20000));
        const QList<QVariant> outcome = finished.takeFirst();
        QVERIFY2(outcome[0].toBool(), qPrintable(notes.first().first().toString()));
        QCOMPARE(outcome[2].toInt(), 3);
        const QString saved = outcome[1].toString();
        QVERIFY(notes.first().first().toString().contains(saved));
        QCOMPARE(QFileInfo(saved).absolutePath(), QDir(pictures.path()).absolutePath());
        const QDir folder(saved);
        const QStringList files = folder.entryList(QDir::Files, QDir::Name);
        const QString first = TileSnapshots::pictureName(0, 2, m_clip);
        const QString second = TileSnapshots::pictureName(1, 2, clip);
        QCOMPARE(files, QStringList({ first, second, "grid.png" }));
        QCOMPARE(QImage(folder.filePath("grid.png")).size(), grid.size());

        // The numbered clip: its own size, and the very picture ffmpeg decodes for its frame.
        const QImage numbered(folder.filePath(first));
        QCOMPARE(numbered.size(), QSize(320, 180));
        const int number = testing::readFrameNumber(numbered);
        QCOMPARE(number, numbers.first());
        const QImage decoded = ffmpegFrame(m_clip, number, pictures.path());
        QVERIFY(!decoded.isNull());
        const double difference = meanDifference(numbered, decoded);
        qInfo("snapshot against ffmpeg's frame %d: mean difference %.2f of 255", number,
              difference);
        // Closer to its own frame than to the next one (the pattern moves every frame).
        const double next
            = meanDifference(numbered, ffmpegFrame(m_clip, number + 1, pictures.path()));
        qInfo("... and against frame %d: %.2f", number + 1, next);
        QVERIFY2(difference < 3.0 && difference * 2 < next,
                 qPrintable(QStringLiteral("%1, the next frame %2").arg(difference).arg(next)));

        // The row's clip: its own size and orientation.
        const QImage split(folder.filePath(second));
        QCOMPARE(split.size(), size);
        if (redOnTop) {
            QCOMPARE(colourAt(split, 0.5, 0.25), Colour::Blue);
            QCOMPARE(colourAt(split, 0.5, 0.75), Colour::Red);
        } else {
            QCOMPARE(colourAt(split, 0.25, 0.5), Colour::Red);
            QCOMPARE(colourAt(split, 0.75, 0.5), Colour::Blue);
        }
    }

    // A folder that cannot be made: a clear notification, and nothing written anywhere.
    void snapshotIntoAnUnwritableFolderLeavesNothing()
    {
        QTemporaryDir scratch;
        QFile blocker(QDir(scratch.path()).filePath(QStringLiteral("not a folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PlaybackRig rig(QSize(960, 568));
        QVERIFY(rig.dropAndWait({ m_clip }));
        QVERIFY(!rig.playingViews(1, false).isEmpty());
        TileSnapshots &snapshots = TileSnapshots::instance();
        snapshots.setBaseFolder(
            QDir(blocker.fileName()).filePath(QStringLiteral("Pelorin Player")));
        QSignalSpy finished(&snapshots, &TileSnapshots::finished);
        QSignalSpy notes(&snapshots, &TileSnapshots::notificationRequested);
        QVERIFY(snapshots.save(TileCommands::instance().players(), QImage()));
        QVERIFY(finished.wait(20000));
        QVERIFY(!finished.first().first().toBool());
        QVERIFY2(notes.first().first().toString().startsWith("Could not save the pictures"),
                 qPrintable(notes.first().first().toString()));
        QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({ "not a folder" }));
        QCOMPARE(blocker.size(), 0);
    }

    // While locked and paused, a nudge moves one tile exactly one frame interval of its
    // video: its offset and its picture; back twice, one picture before the group.
    void nudgeMovesOneTileOnePicture()
    {
        PlaybackRig rig(QSize(960, 568));
        QVERIFY(rig.dropAndWait({ m_clip, m_clip }));
        const QList<MediaView *> views = rig.playingViews(2, false);
        QVERIFY(!views.isEmpty());
        TileCommands &commands = TileCommands::instance();
        commands.toggleLock();
        QTest::qWait(1500);
        QVERIFY(pauseAll(views));
        const QList<int> paused = testing::settledFrameNumbers(views, 800);
        QVERIFY(!paused.isEmpty());
        QCOMPARE(paused[0], paused[1]);

        MediaPlayer &player = *views[1]->player();
        const Lockstep &lockstep = commands.lockstep();
        const double before = lockstep.offsetMs(player);
        // One frame interval as the engine's picture clock has it (whole microseconds).
        const auto oneFrame = [](double ms) {
            return std::abs(ms - 1000.0 / 30) < 0.001;
        };
        QVERIFY(commands.nudge(player, 1));
        QVERIFY2(oneFrame(lockstep.offsetMs(player) - before),
                 qPrintable(QString::number(lockstep.offsetMs(player) - before, 'f', 6)));
        // A step back is a seek: on a loaded machine it can take a while to show.
        QList<int> moved = testing::settledFrameNumbers(views, 1500);
        QVERIFY(!moved.isEmpty());
        QCOMPARE(moved[1] - moved[0], 1);
        QVERIFY(commands.nudge(player, -1));
        QVERIFY(commands.nudge(player, -1));
        QVERIFY(oneFrame(before - lockstep.offsetMs(player)));
        moved = testing::settledFrameNumbers(views, 1500);
        QVERIFY(!moved.isEmpty());
        QCOMPARE(moved[1] - moved[0], -1);

        // The group plays on with it one picture behind.
        commands.playOrPauseAll();
        QTest::qWait(2500);
        QVERIFY(pauseAll(views));
        moved = testing::settledFrameNumbers(views, 800);
        QVERIFY(!moved.isEmpty());
        QVERIFY2(std::abs(moved[1] - moved[0] + 1) <= 1,
                 qPrintable(QStringLiteral("%1 %2").arg(moved[0]).arg(moved[1])));
    }

    // Locked, the wheel over one tile zooms both about the same share of their pictures: two
    // encodes of one scene at 640x360 and 320x180 show the same part of it. Unlocked, a grid
    // tile's wheel zooms nothing; 0 resets every tile.
    void zoomInStepShowsTheSameRegion()
    {
        const QString large = testing::ffmpegFixture(
            QStringLiteral("zoom-scene-640.mp4"),
            { "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-t", "10", "-c:v", "libx264",
              "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p" });
        const QString small
            = testing::ffmpegFixture(QStringLiteral("zoom-scene-320.mp4"),
                                     { "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-t",
                                       "10", "-vf", "scale=320:180", "-c:v", "libx264", "-preset",
                                       "veryfast", "-crf", "16", "-pix_fmt", "yuv420p" });
        QVERIFY(!large.isEmpty() && !small.isEmpty());
        PlaybackRig rig(QSize(960, 568));
        QVERIFY(rig.dropAndWait({ large, small }));
        const QList<MediaView *> views = rig.playingViews(2, false);
        QVERIFY(!views.isEmpty());
        TileCommands &commands = TileCommands::instance();
        const auto wheel = [&](MediaView *view, QPointF at, int notches) {
            QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &event);
        };
        const QPointF pointer(views[0]->width() * 0.3, views[0]->height() * 0.4);
        wheel(views[0], pointer, 3);
        QVERIFY(views[0]->zoom().isIdentity()); // unlocked grid tile: no zoom

        commands.toggleLock();
        QTest::qWait(1000);
        QVERIFY(pauseAll(views));
        QTest::qWait(500);
        wheel(views[0], pointer, 6); // 1.25^6: 3.8x
        QVERIFY(!views[0]->zoom().isIdentity());
        QCOMPARE(views[1]->zoom(), views[0]->zoom());
        // Each paused picture is made again for the zoom: the frame covers the tile.
        for (MediaView *view : views)
            QTRY_VERIFY_WITH_TIMEOUT(view->surface()->shownFrameSize().height() > 400, 5000);
        QTest::qWait(300);
        const QImage a = views[0]->surface()->shownFrame().copy();
        const QImage b = views[1]->surface()->shownFrame().copy();
        QCOMPARE(a.size(), b.size());
        const double same = meanDifference(a, b);
        // Against the small tile's whole picture: another region entirely.
        commands.resetZoom();
        QVERIFY(views[0]->zoom().isIdentity() && views[1]->zoom().isIdentity());
        QTRY_VERIFY_WITH_TIMEOUT(views[1]->surface()->shownFrameSize().height() < 400, 5000);
        const double other = meanDifference(a, views[1]->surface()->shownFrame());
        qInfo("zoomed tiles differ by %.2f, the zoomed and the whole picture by %.2f", same, other);
        QVERIFY2(same < 12 && same * 3 < other,
                 qPrintable(QStringLiteral("%1 against %2").arg(same).arg(other)));

        // A drag pans both alike.
        wheel(views[1], pointer, 6);
        const PictureZoom zoomed = views[0]->zoom();
        const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, views[1]->mapToGlobal(at), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(views[1], &event);
        };
        mouse(QEvent::MouseButtonPress, QPointF(200, 200), Qt::LeftButton);
        mouse(QEvent::MouseMove, QPointF(230, 215), Qt::LeftButton);
        mouse(QEvent::MouseMove, QPointF(260, 230), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, QPointF(260, 230), Qt::NoButton);
        QVERIFY(!(views[0]->zoom() == zoomed));
        QCOMPARE(views[0]->zoom(), views[1]->zoom());
    }

private:
    QString m_clip;
};

QTEST_MAIN(TestReviewTools)
#include "tst_review_tools.moc"
