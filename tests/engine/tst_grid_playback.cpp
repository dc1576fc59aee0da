// The grid and the master slider with the real engine on real clips: when the fifth video
// raises the columns from 2 to 3, the moved tiles keep their players and keep advancing;
// the slider at 50 sends clips of different lengths to half of their own durations; a
// double-clicked tile fills the grid with the same player while the others play on hidden,
// its picture zooms about the pointer (the engine scales the part that shows), and it
// goes back to its place.
// Runs once the tile builds its player view when it is first shown; skips before that.
#include "media/media_player.h"
#include "media/media_view.h"
#include "media/video_surface.h"
#include "rules/report_router.h"
#include "rules/tile_commands.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "support/playback_rig.h"
#include "widgets/app_controls/main_progress_bar.h"
#include "widgets/app_frame/pelorin_app_footer.h"
#include "widgets/main_containers/drag_drop_container.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/main_containers/window_grid.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

using namespace pelorin;

namespace {

// 640x360, red top-left, lime top-right, blue bottom-left, yellow bottom-right quarters.
QString quartersClip()
{
    return testing::ffmpegFixture(
        QStringLiteral("quarters-640x360-30s.mp4"),
        { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("color=c=red:s=640x360:r=30:d=30,"
                         "drawbox=x=320:y=0:w=320:h=180:color=lime:t=fill,"
                         "drawbox=x=0:y=180:w=320:h=180:color=blue:t=fill,"
                         "drawbox=x=320:y=180:w=320:h=180:color=yellow:t=fill"),
          QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
          QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p") });
}

// The quarter colour a pixel shows: "red", "lime", "blue", "yellow", or "other".
QString colourName(QRgb c)
{
    const bool r = qRed(c) > 160, g = qGreen(c) > 160, b = qBlue(c) > 160;
    if (r && g && !b)
        return QStringLiteral("yellow");
    if (r && !g && !b)
        return QStringLiteral("red");
    if (!r && g && !b)
        return QStringLiteral("lime");
    if (!r && !g && b)
        return QStringLiteral("blue");
    return QStringLiteral("other");
}

// The colours at the four corners of a picture, 4% in from each edge, clockwise from the
// top left.
QStringList cornerColours(const QImage &picture)
{
    const int dx = qMax(1, picture.width() / 25), dy = qMax(1, picture.height() / 25);
    const int r = picture.width() - 1 - dx, b = picture.height() - 1 - dy;
    return { colourName(picture.pixel(dx, dy)), colourName(picture.pixel(r, dy)),
             colourName(picture.pixel(r, b)), colourName(picture.pixel(dx, b)) };
}

// The wheel on the view (a made-up wheel event is not handed on to parents as the
// window system's are).
void wheel(QWidget *widget, QPointF at, int angle)
{
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestGridPlayback : public QObject
{
    Q_OBJECT

    std::unique_ptr<testing::PlaybackRig> m_rig;

    MediaPlayer *player(std::int64_t id) const { return m_rig->player(id); }
    VideoPlayerWindow *tile(int i) const { return m_rig->tile(i); }
    bool dropAndWait(const QStringList &paths) { return m_rig->dropAndWait(paths, 5000); }
    // Whether the first `count` tiles have made their player views (the grid shows them).
    bool tilesBuild(int count)
    {
        return QTest::qWaitFor(
            [&] {
                for (int i = 0; i < count; ++i) {
                    if (!tile(i)->hasPlayerContainer())
                        return false;
                }
                return true;
            },
            15000);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(testing::EngineRig::start(&error), qPrintable(error));
    }

    void init()
    {
        m_rig = std::make_unique<testing::PlaybackRig>(QSize(960, 568));
        QVERIFY(QTest::qWaitForWindowExposed(m_rig->window()));
    }

    // Players stop with their tiles.
    void cleanup() { m_rig.reset(); }

    void cleanupTestCase() { testing::EngineRig::shutdown(); }

    void fifthVideoKeepsTheMovedTilesPlaying()
    {
        const QString clip = testing::testClip(30);
        QVERIFY(!clip.isEmpty());
        QVERIFY(dropAndWait({ clip, clip, clip, clip }));
        QVERIFY2(tilesBuild(4), "the tiles did not build their player views in time");
        // Tiles 3 and 4 (ids 2 and 3) are well into their clips.
        QTRY_VERIFY_WITH_TIMEOUT(player(2) && player(3) && player(2)->positionMs() > 1500
                                     && player(3)->positionMs() > 1500,
                                 20000);
        QList<MediaPlayer *> before;
        for (int id = 0; id < 4; ++id)
            before << player(id);
        const QRect third = tile(2)->geometry();
        const std::int64_t at2 = player(2)->positionMs(), at3 = player(3)->positionMs();
        std::int64_t lowest2 = at2, lowest3 = at3;
        QObject watching; // ends the connections with this function
        connect(player(2), &MediaPlayer::positionChanged, &watching,
                [&](std::int64_t p) { lowest2 = qMin(lowest2, p); });
        connect(player(3), &MediaPlayer::positionChanged, &watching,
                [&](std::int64_t p) { lowest3 = qMin(lowest3, p); });

        QVERIFY(dropAndWait({ clip }));
        QVERIFY(tile(2)->geometry() != third); // it did move
        for (int id = 0; id < 4; ++id)
            QCOMPARE(player(id), before[id]); // the same player: none was made again
        QTRY_VERIFY_WITH_TIMEOUT(
            player(2)->positionMs() > at2 + 1000 && player(3)->positionMs() > at3 + 1000, 15000);
        // No report after the move went back towards the start.
        QVERIFY2(lowest2 >= at2 - 500, qPrintable(QString::number(lowest2)));
        QVERIFY2(lowest3 >= at3 - 500, qPrintable(QString::number(lowest3)));
        QTRY_VERIFY_WITH_TIMEOUT(player(4) && player(4)->positionMs() > 0, 20000);
    }

    void focusFillsTheGridWithTheSamePlayerAndZooms()
    {
        const QString quarters = quartersClip();
        const QString clip = testing::testClip(30);
        QVERIFY(!quarters.isEmpty() && !clip.isEmpty());
        QVERIFY(dropAndWait({ quarters, clip, clip, clip }));
        QVERIFY2(tilesBuild(4), "the tiles did not build their player views in time");
        QTRY_VERIFY_WITH_TIMEOUT(player(0) && player(1) && player(3) && player(0)->isPlaying()
                                     && player(1)->positionMs() > 500
                                     && player(3)->positionMs() > 500,
                                 20000);
        QList<MediaPlayer *> before;
        QList<QRect> places;
        for (int i = 0; i < 4; ++i) {
            before << player(i);
            places << tile(i)->geometry();
        }
        MediaView *view = tile(0)->playerContainer()->targetVideo();
        VideoSurface *surface = view->surface();
        const QSize gridTileFrame = surface->shownFrameSize();
        TileCommands &commands = TileCommands::instance();

        // A double click on the picture (away from the controls) focuses the tile.
        QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(12, 12));
        QCOMPARE(commands.focusedPlayer(), before[0]);
        WindowGrid *grid = m_rig->area()->grid();
        QCOMPARE(tile(0)->geometry(),
                 QRect(0, 0, grid->width(), grid->height() - WindowGrid::kFooterHeight));
        for (int i = 1; i < 4; ++i)
            QVERIFY(tile(i)->isHidden());
        // The engine scales the same player's frames to the larger size.
        QTRY_VERIFY_WITH_TIMEOUT(surface->shownFrameSize().width() > 2 * gridTileFrame.width(),
                                 5000);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(player(i), before[i]);
        // The hidden tiles play on.
        const std::int64_t at1 = player(1)->positionMs(), at3 = player(3)->positionMs();
        QTRY_VERIFY_WITH_TIMEOUT(
            player(1)->positionMs() > at1 + 800 && player(3)->positionMs() > at3 + 800, 10000);
        QVERIFY(player(1)->isPlaying() && player(3)->isPlaying());
        QCOMPARE(cornerColours(surface->shownFrame().copy()),
                 QStringList({ "red", "lime", "yellow", "blue" }));

        // The wheel at the middle of the picture, 2x: the four middle quarters of the
        // quarters show, each colour in its corner.
        const QPointF middle = QRectF(surface->rect()).center();
        wheel(view, middle, int(std::lround(120 * std::log(2.0) / std::log(1.25))));
        QVERIFY2(std::abs(view->zoom().factor() - 2.0) < 0.01,
                 qPrintable(QStringLiteral("%1 %2x%3")
                                .arg(view->zoom().factor())
                                .arg(player(0)->videoSize().width())
                                .arg(player(0)->videoSize().height())));
        QTRY_VERIFY_WITH_TIMEOUT(surface->shownFrameSize() == surface->size(), 5000);
        QCOMPARE(cornerColours(surface->shownFrame().copy()),
                 QStringList({ "red", "lime", "yellow", "blue" }));
        const QImage twoTimes = surface->shownFrame().copy();
        // The middle of the picture stays under the pointer: the colours meet there.
        const QPoint m = middle.toPoint();
        QCOMPARE(colourName(twoTimes.pixel(m.x() - 12, m.y() - 12)), QStringLiteral("red"));
        QCOMPARE(colourName(twoTimes.pixel(m.x() + 12, m.y() + 12)), QStringLiteral("yellow"));

        // Paused, a zoom about the red quarter's middle redraws the shown picture: all red.
        commands.playPause(*player(0));
        QTRY_VERIFY_WITH_TIMEOUT(!player(0)->isPlaying(), 5000);
        QTest::qWait(200);
        const quint64 delivered = surface->framesDelivered();
        // A quarter of the way in from the top-left: picture (0.375, 0.375), inside the red.
        wheel(view, QPointF(surface->width() / 4.0, surface->height() / 4.0), 6 * 120);
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesDelivered() > delivered, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(cornerColours(surface->shownFrame().copy()),
                                  QStringList({ "red", "red", "red", "red" }), 5000);
        // 0 (the commands' zoom reset) shows the whole picture again.
        QVERIFY(commands.resetZoom());
        QVERIFY(view->zoom().isIdentity());
        QTRY_VERIFY_WITH_TIMEOUT(surface->shownFrameSize().width() < surface->width()
                                     || surface->shownFrameSize().height() < surface->height(),
                                 5000);
        commands.playPause(*player(0));

        // Esc (leaving focus) puts every tile back where it was, at 1x, same players.
        wheel(view, middle, 240);
        QVERIFY(!view->zoom().isIdentity());
        QVERIFY(commands.leaveFocus());
        QVERIFY(!commands.focusedPlayer());
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(tile(i)->geometry(), places[i]);
            QVERIFY(tile(i)->isVisible());
            QCOMPARE(player(i), before[i]);
        }
        QVERIFY(view->zoom().isIdentity());
        QTRY_VERIFY_WITH_TIMEOUT(surface->shownFrameSize() == gridTileFrame, 5000);
        // Outside focus the wheel does not zoom.
        wheel(view, middle, 240);
        QVERIFY(view->zoom().isIdentity());

        // A second double click goes back as Esc does; a video added while focused joins the
        // grid behind the focused tile.
        QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(12, 12));
        QCOMPARE(commands.focusedPlayer(), before[0]);
        QVERIFY(dropAndWait({ clip }));
        QCOMPARE(commands.focusedPlayer(), before[0]);
        QVERIFY(tile(4)->isHidden());
        QCOMPARE(tile(0)->geometry().width(), grid->width());
        QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(12, 12));
        QVERIFY(!commands.focusedPlayer());
        QVERIFY(tile(4)->isVisible());
        QVERIFY2(tilesBuild(5), "the tile added while focused did not build");
        QTRY_VERIFY_WITH_TIMEOUT(player(4) && player(4)->positionMs() > 0, 20000);
    }

    void sliderAtHalfSendsEachClipToHalfItsOwnDuration()
    {
        const QString shortClip = testing::testClip(8);
        const QString longClip = testing::testClip(20, QStringLiteral("mkv"));
        QVERIFY(!shortClip.isEmpty() && !longClip.isEmpty());
        QVERIFY(dropAndWait({ shortClip, longClip }));
        QVERIFY2(tilesBuild(2), "the tiles did not build their player views in time");
        QTRY_VERIFY_WITH_TIMEOUT(player(0) && player(1) && player(0)->durationMs() > 0
                                     && player(1)->durationMs() > 0 && player(1)->positionMs() > 0,
                                 20000);
        const std::int64_t half0 = player(0)->durationMs() / 2;
        const std::int64_t half1 = player(1)->durationMs() / 2;
        QVERIFY2(half1 - half0 > 3000,
                 qPrintable(QStringLiteral("halves %1 %2")
                                .arg(half0)
                                .arg(half1))); // different lengths, different targets

        MainProgressBar *slider = m_rig->area()->grid()->footer()->progressBar();
        const QPoint middle(int(slider->thumbCenterX(50)), slider->height() / 2);
        QCOMPARE(slider->valueAt(middle.x()), 50.0);
        QTest::mouseClick(slider, Qt::LeftButton, {}, middle);
        QCOMPARE(slider->sliderValue(), 50.0);
        // Both land at their own half (and play on from there).
        auto near = [](std::int64_t at, std::int64_t target) {
            return at >= target - 300 && at <= target + 1500;
        };
        QTRY_VERIFY_WITH_TIMEOUT(near(player(0)->positionMs(), half0), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(near(player(1)->positionMs(), half1), 10000);
    }
};

QTEST_MAIN(TestGridPlayback)
#include "tst_grid_playback.moc"
