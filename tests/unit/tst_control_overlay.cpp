// The tile's control overlay over a recording engine: the show/hide state machine, the
// layout, play/pause, the jumps, the seek bar's drag, volume and mute, and the device menu.
#include "app/theme.h"
#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/overlay_button.h"
#include "media/overlay_progress_bar.h"
#include "media/report_router.h"
#include "media/volume_panel.h"
#include "support/recording_engine.h"
#include "widgets/main_containers/window_grid.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <memory>

using namespace pelorin;
using pelorin::testing::RecordingEngine;

namespace {

constexpr std::int64_t kId = 7;

// Short waits for the state machine; one test keeps the real durations.
ControlOverlay::Timings fastTimings()
{
    ControlOverlay::Timings t;
    t.hideDelayMs = 400;
    t.fadeMs = 40;
    t.symbolMs = 40;
    t.panelFadeMs = 20;
    return t;
}

// A 640 x 360 view with a picture child under the overlay, like a tile's media view, shown
// as its own window so that the pointer is dispatched to whatever lies under it.
struct Rig
{
    ReportRouter router;
    RecordingEngine engine;
    std::unique_ptr<MediaPlayer> player;
    std::unique_ptr<QWidget> view;
    ControlOverlay *overlay = nullptr;
    QWidget *picture = nullptr;

    explicit Rig(bool playing = false, ControlOverlay::Timings timings = fastTimings())
    {
        ReportRouter::setInstance(&router);
        player = std::make_unique<MediaPlayer>(engine, kId, QStringList());
        if (playing)
            report([&] { engine.reportPlaying(kId, true); });
        view = std::make_unique<QWidget>();
        view->resize(640, 360);
        overlay = new ControlOverlay(*player, view.get());
        overlay->setTimings(timings);
        // Made after the overlay, as a view may do: the overlay must still lie on top.
        picture = new QWidget(view.get());
        picture->setGeometry(view->rect());
        picture->setAutoFillBackground(true);
        QPalette palette = picture->palette();
        palette.setColor(QPalette::Window, Qt::red);
        picture->setPalette(palette);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qWarning("view not exposed");
        engine.takeCommands();
    }
    ~Rig()
    {
        view.reset();
        player.reset();
        ReportRouter::setInstance(nullptr);
    }

    // Sends reports and lets the router apply them.
    template<typename F> void report(F send)
    {
        send();
        QCoreApplication::processEvents();
    }
    QWindow *window() const { return view->windowHandle(); }
    QPoint at(const QWidget *part, QPoint local) const { return part->mapTo(view.get(), local); }
    QPoint centreOf(const QWidget *part) const { return at(part, part->rect().center()); }
    template<typename T> T *part(const char *name) const
    {
        return overlay->findChild<T *>(QLatin1String(name));
    }

    // The pointer, driven through the window so that it reaches whatever lies under it. Qt
    // drops a move to where the pointer already is, so such a move goes one pixel further;
    // a press or release elsewhere is a move first, as with a real mouse.
    static QPoint &lastGlobal()
    {
        static QPoint last(-1, -1);
        return last;
    }
    QPoint pointer() const { return view->mapFromGlobal(lastGlobal()); }
    void move(QPoint windowPos)
    {
        if (view->mapToGlobal(windowPos) == lastGlobal())
            windowPos += QPoint(1, 0);
        lastGlobal() = view->mapToGlobal(windowPos);
        QTest::mouseMove(window(), windowPos);
    }
    void press(QPoint windowPos)
    {
        lastGlobal() = view->mapToGlobal(windowPos);
        QTest::mousePress(window(), Qt::LeftButton, {}, windowPos);
    }
    void release(QPoint windowPos)
    {
        lastGlobal() = view->mapToGlobal(windowPos);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, windowPos);
    }
    // A move with the button held (after press()).
    void drag(QPoint windowPos)
    {
        lastGlobal() = view->mapToGlobal(windowPos);
        QTest::mouseMove(window(), windowPos);
    }
    void click(QPoint windowPos)
    {
        press(windowPos);
        release(windowPos);
    }
    void reveal()
    {
        move(QPoint(320, 100));
        QTRY_VERIFY(overlay->isVisible() && overlay->opacity() == 1.0);
    }
};

const QPoint kBackground(320, 100); // over the view, on no control

// The size of a tile's media view in a window of `window` holding `tiles` tiles: the grid
// lies below the 35-pixel bar inside a 2-pixel inset, and each tile insets its view by 2.
QList<QSize> viewSizes(QSize window, int tiles)
{
    QList<QSize> sizes;
    const QSize grid = window - QSize(2 * 2, 35 + 2 * 2);
    for (const QRect &tile : WindowGrid::tileGeometries(tiles, grid)) {
        const QSize view = tile.size() - QSize(4, 4);
        if (!sizes.contains(view))
            sizes.append(view);
    }
    return sizes;
}

// A view with its overlay, for the layout alone. Both are shown, so that every resize
// reaches them at once (a hidden widget gets its last one when it is shown).
struct LayoutRig
{
    ReportRouter router;
    RecordingEngine engine;
    std::unique_ptr<MediaPlayer> player;
    std::unique_ptr<QWidget> view;
    ControlOverlay *overlay = nullptr;

    LayoutRig()
    {
        ReportRouter::setInstance(&router);
        player = std::make_unique<MediaPlayer>(engine, kId, QStringList());
        view = std::make_unique<QWidget>();
        // The program's font: the time labels' size decides what fits.
        QFont font(theme::loadFontFamily());
        font.setPointSizeF(QApplication::font().pointSizeF());
        view->setFont(font);
        overlay = new ControlOverlay(*player, view.get());
        view->show();
        overlay->show();
    }
    ~LayoutRig()
    {
        view.reset();
        player.reset();
        ReportRouter::setInstance(nullptr);
    }
    template<typename T> T *part(const char *name) const
    {
        return overlay->findChild<T *>(QLatin1String(name));
    }

    // The controls shown at the view's size, in the order in which they give way, and
    // their hit boxes in the overlay's coordinates.
    QStringList shown(QList<QRect> *hitBoxes = nullptr) const
    {
        QStringList names;
        auto *bar = part<OverlayProgressBar>("progressBar");
        if (!bar->isHidden() && bar->areLabelsShown())
            names << QStringLiteral("labels");
        for (const char *name :
             { "backButton", "forwardButton", "deviceButton", "volumeButton", "playPauseButton" }) {
            auto *button = part<OverlayButton>(name);
            if (button->isHidden())
                continue;
            names << QString::fromLatin1(name).chopped(6);
            if (hitBoxes)
                hitBoxes->append(button->geometry());
        }
        if (!bar->isHidden()) {
            names << QStringLiteral("bar");
            if (hitBoxes)
                hitBoxes->append(bar->hitBox().translated(bar->pos()));
        }
        return names;
    }
};

// Every control, in the order in which they give way on smaller tiles.
const QStringList kAllControls {
    "labels", "back", "forward", "device", "volume", "playPause", "bar"
};

} // namespace

class TestControlOverlay : public QObject
{
    Q_OBJECT

private slots:
    void startsHiddenAndCostsNothing()
    {
        Rig rig;
        QVERIFY(rig.overlay->isOverlayHidden());
        QVERIFY(!rig.overlay->isRevealed());
        QVERIFY(!rig.overlay->isHideTimerActive());
        // Hidden as a widget, not only transparent: skipped by every repaint of the picture.
        QVERIFY(!rig.overlay->isVisible());
        QCOMPARE(rig.overlay->opacity(), 0.0);
        QCOMPARE(rig.overlay->geometry(), rig.view->rect());
        QVERIFY(!rig.overlay->testAttribute(Qt::WA_NativeWindow));
        QVERIFY(!rig.overlay->autoFillBackground());
        // Before the first report: play symbol, both labels 0:00, thumb at the start.
        QCOMPARE(rig.overlay->playPauseSymbol(), 0.0);
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        QCOMPARE(bar->thumbX(), bar->usableStart());
        QVERIFY(rig.engine.commands.isEmpty());
    }

    void pointerMoveRevealsAndTimerHides()
    {
        Rig rig;
        rig.move(kBackground); // lands on the picture: the overlay is hidden
        QVERIFY(!rig.overlay->isOverlayHidden());
        QVERIFY(rig.overlay->isRevealed());
        QVERIFY(rig.overlay->isHideTimerActive());
        QVERIFY(rig.overlay->isVisible());
        QTRY_COMPARE(rig.overlay->opacity(), 1.0);
        QVERIFY(!rig.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

        // Every move restarts the one timer.
        QTest::qWait(150);
        const int before = rig.overlay->hideTimerRemainingMs();
        rig.move(QPoint(330, 120)); // now over the overlay itself
        QVERIFY(rig.overlay->hideTimerRemainingMs() > before);

        // It hides whether or not the pointer is still there, and fades to a hidden widget.
        QTRY_VERIFY(rig.overlay->isOverlayHidden());
        QVERIFY(!rig.overlay->isRevealed());
        QVERIFY(rig.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_VERIFY(!rig.overlay->isVisible());
        QCOMPARE(rig.overlay->opacity(), 0.0);

        // A move over one of the controls counts as well.
        rig.move(rig.centreOf(rig.part<OverlayButton>("forwardButton")));
        QVERIFY(!rig.overlay->isOverlayHidden());
        QTRY_VERIFY(rig.overlay->isVisible());
        const int first = rig.overlay->hideTimerRemainingMs();
        QTest::qWait(150);
        rig.move(rig.centreOf(rig.part<OverlayButton>("forwardButton")) + QPoint(3, 3));
        QVERIFY(rig.overlay->hideTimerRemainingMs() > first - 100);
    }

    void realDurations()
    {
        Rig rig(false, ControlOverlay::Timings {});
        QElapsedTimer clock;
        clock.start();
        rig.move(kBackground);
        // Fades in over 300 ms: not fully there at once.
        QVERIFY(rig.overlay->opacity() < 1.0);
        QTRY_COMPARE(rig.overlay->opacity(), 1.0);
        QTest::qWait(2000);
        if (clock.elapsed() < 2800)
            QVERIFY(!rig.overlay->isOverlayHidden());
        QTRY_VERIFY_WITH_TIMEOUT(rig.overlay->isOverlayHidden(), 5000);
        QVERIFY(clock.elapsed() >= 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.overlay->isVisible(), 3000);
    }

    void clickRules_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("revealedBefore");
        QTest::addColumn<bool>("hiddenAfter");
        QTest::addColumn<bool>("revealedAfter");
        QTest::newRow("playing, hidden: shows for a while") << true << false << false << true;
        QTest::newRow("playing, revealed: hides at once") << true << true << true << false;
        QTest::newRow("paused, revealed: hides") << false << true << true << true;
        QTest::newRow("paused, hidden: stays hidden") << false << false << true << false;
    }
    void clickRules()
    {
        QFETCH(bool, playing);
        QFETCH(bool, revealedBefore);
        QFETCH(bool, hiddenAfter);
        QFETCH(bool, revealedAfter);
        Rig rig(playing);
        // A click where the pointer already rests: a click elsewhere would be a move first.
        rig.reveal();
        if (!revealedBefore)
            QTRY_VERIFY(rig.overlay->isOverlayHidden());
        rig.click(rig.pointer());
        QCOMPARE(rig.overlay->isOverlayHidden(), hiddenAfter);
        QCOMPARE(rig.overlay->isRevealed(), revealedAfter);
        if (!hiddenAfter) {
            QVERIFY(rig.overlay->isHideTimerActive());
            QTRY_VERIFY(rig.overlay->isOverlayHidden()); // for the timer's while
        }
        QVERIFY(rig.engine.commands.isEmpty()); // a click on no control commands nothing
    }

    void pausedTileClickThenMoveShowsAgain()
    {
        Rig rig(false);
        rig.reveal();
        rig.click(kBackground + QPoint(5, 5));
        QVERIFY(rig.overlay->isOverlayHidden());
        QTRY_VERIFY(!rig.overlay->isVisible());
        rig.move(kBackground + QPoint(40, 0));
        QVERIFY(!rig.overlay->isOverlayHidden());
        QTRY_VERIFY(rig.overlay->isVisible());
    }

    void hideTimerAfterTheViewIsGone()
    {
        Rig rig(true);
        rig.reveal();
        QPointer<ControlOverlay> overlay = rig.overlay;
        rig.view.reset();
        QVERIFY(overlay.isNull());
        QTest::qWait(fastTimings().hideDelayMs + 200);
        // The player outlives its view: its reports reach nothing that is gone.
        rig.report([&] { rig.engine.reportPlaying(kId, false); });
        rig.report([&] { rig.engine.reportPosition(kId, 1000, 2000); });
        QVERIFY(rig.engine.commands.isEmpty());
    }

    void playerGoneBeforeTheView()
    {
        Rig rig(true);
        rig.reveal();
        auto *back = rig.part<OverlayButton>("backButton");
        rig.engine.takeCommands();
        rig.player.reset();
        QCOMPARE(rig.engine.takeCommands(),
                 QStringList { QStringLiteral("releasePlayer %1").arg(kId) });
        QTest::mouseClick(back, Qt::LeftButton);
        rig.click(kBackground); // a click with no player: treated as not playing
        QVERIFY(rig.overlay->isOverlayHidden());
        QVERIFY(rig.engine.commands.isEmpty());
    }

    void layoutInLogicalPixels()
    {
        Rig rig;
        rig.reveal();
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        const int pad = OverlayProgressBar::kPadding;
        QCOMPARE(bar->x(), 20);
        QCOMPARE(bar->width(), 600);
        QCOMPARE(bar->geometry().bottom() + 1 - pad, 360 - 60); // the box's bottom
        QCOMPARE(bar->height() - 2 * pad, std::max(16, bar->fontMetrics().height()));

        // Transport row: 50 + 48 + 20 + 48 + 20 + 48 + 50 = 284 wide, centred, 10 above the bottom.
        const QRect back = rig.part<OverlayButton>("backButton")->geometry();
        const QRect play = rig.part<OverlayButton>("playPauseButton")->geometry();
        const QRect forward = rig.part<OverlayButton>("forwardButton")->geometry();
        QCOMPARE(back.left(), (640 - 284) / 2 + 50);
        QCOMPARE(play.left() - back.right() - 1, 20);
        QCOMPARE(forward.left() - play.right() - 1, 20);
        QCOMPARE(640 - (forward.right() + 1) - 50, (640 - 284) / 2);
        for (const QRect &r : { back, play, forward })
            QCOMPARE(r.bottom() + 1, 360 - 10);
        QCOMPARE(rig.part<OverlayButton>("playPauseButton")->iconSize(), 30);

        // Sound buttons: right edge 15 from the right, bottom 12.5 above the bottom.
        auto *device = rig.part<OverlayButton>("deviceButton");
        auto *volume = rig.part<OverlayButton>("volumeButton");
        QCOMPARE(device->geometry().right() + 1, 640 - 15);
        QCOMPARE(volume->geometry().right() + 1, device->x());
        // The hit box rounded to the nearest pixel, the icon drawn half a pixel higher.
        QCOMPARE(device->geometry().bottom() + 1 - 0.5, 360 - 12.5);
        QCOMPARE(device->iconSize(), 24);
        auto *panel = rig.part<VolumePanel>("volumePanel");
        QCOMPARE(panel->size(), QSize(60, 250));
        QCOMPARE(panel->geometry().center().x() + 1, volume->geometry().center().x() + 1);
        QCOMPARE(panel->geometry().bottom() + 1, volume->y());

        // Follows the view's size.
        rig.view->resize(800, 500);
        QCOMPARE(rig.overlay->geometry(), QRect(0, 0, 800, 500));
        QCOMPARE(device->geometry().right() + 1, 800 - 15);
    }

    void paintsWithRealTransparency()
    {
        Rig rig;
        rig.reveal();
        const QImage image = rig.view->grab().toImage();
        // The middle of the view shows the picture untouched; the top edge is darkened.
        QCOMPARE(image.pixelColor(320, 180), QColor(Qt::red));
        const QColor top = image.pixelColor(320, 0);
        QVERIFY(top.red() < 80 && top.red() > 20);
        // The thumb stands at the start in the green accent.
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        const QPoint thumb = rig.at(bar, QPoint(qRound(bar->thumbX()), qRound(bar->lineY())));
        QCOMPARE(image.pixelColor(thumb), QColor::fromRgba(0xFF0DAC20));
    }

    void playPause()
    {
        Rig rig(false);
        rig.reveal();
        auto *button = rig.part<OverlayButton>("playPauseButton");
        QCOMPARE(rig.overlay->playPauseTarget(), 0.0);
        rig.click(rig.centreOf(button));
        QCOMPARE(rig.engine.takeCommands(), QStringList { "play 7" });
        QCOMPARE(rig.overlay->playPauseTarget(), 1.0); // the press moves the symbol at once
        QTRY_COMPARE(rig.overlay->playPauseSymbol(), 1.0);
        // Still reported as not playing: the next press asks for play again.
        rig.click(rig.centreOf(button) + QPoint(1, 0));
        QCOMPARE(rig.engine.takeCommands(), QStringList { "play 7" });
        rig.report([&] { rig.engine.reportPlaying(kId, true); });
        rig.click(rig.centreOf(button));
        QCOMPARE(rig.engine.takeCommands(), QStringList { "pause 7" });
        QCOMPARE(rig.overlay->playPauseTarget(), 0.0);
        // Each playing report runs the symbol too.
        rig.report([&] { rig.engine.reportPlaying(kId, true); });
        QCOMPARE(rig.overlay->playPauseTarget(), 1.0);
        rig.report([&] { rig.engine.reportPlaying(kId, false); });
        QCOMPARE(rig.overlay->playPauseTarget(), 0.0);
        QTRY_COMPARE(rig.overlay->playPauseSymbol(), 0.0);
        // Pressing the control is not a click on the view: the overlay stays.
        QVERIFY(!rig.overlay->isOverlayHidden());
    }

    void createdForAPlayingPlayer()
    {
        Rig rig(true, ControlOverlay::Timings {});
        QCOMPARE(rig.overlay->playPauseTarget(), 1.0);
        QTRY_COMPARE(rig.overlay->playPauseSymbol(), 1.0);
    }

    void jumps_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QStringList>("commands");
        const qint64 len = 3725000;
        QTest::newRow("back at 7 s stays")
            << false << 7000LL << len << QStringList { "seek 7 7000" };
        QTest::newRow("back at 25 s") << false << 25000LL << len << QStringList { "seek 7 15000" };
        QTest::newRow("back at 10 s") << false << 10000LL << len << QStringList { "seek 7 0" };
        QTest::newRow("back at 9.999 s") << false << 9999LL << len << QStringList { "seek 7 9999" };
        QTest::newRow("back at 0") << false << 0LL << 0LL << QStringList { "seek 7 0" };
        QTest::newRow("forward, 6 s left") << true << len - 6000 << len << QStringList {};
        QTest::newRow("forward, 10 s left")
            << true << len - 10000 << len << QStringList { "seek 7 3725000" };
        QTest::newRow("forward, 10.001 s left")
            << true << len - 10001 << len << QStringList { "seek 7 3724999" };
        QTest::newRow("forward from the start")
            << true << 0LL << len << QStringList { "seek 7 10000" };
        QTest::newRow("forward, length unknown") << true << 0LL << 0LL << QStringList {};
    }
    void jumps()
    {
        QFETCH(bool, forward);
        QFETCH(qint64, position);
        QFETCH(qint64, length);
        QFETCH(QStringList, commands);
        Rig rig(true);
        rig.report([&] { rig.engine.reportPosition(kId, position, length); });
        rig.reveal();
        rig.click(rig.centreOf(rig.part<OverlayButton>(forward ? "forwardButton" : "backButton")));
        QCOMPARE(rig.engine.takeCommands(), commands);
    }

    void timeLabels_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0LL << "0:00";
        QTest::newRow("under a second") << 999LL << "0:00";
        QTest::newRow("65 s") << 65000LL << "1:05";
        QTest::newRow("cut, not rounded") << 65999LL << "1:05";
        QTest::newRow("just under an hour") << 3599999LL << "59:59";
        QTest::newRow("one hour") << 3600000LL << "1:00:00";
        QTest::newRow("3725 s") << 3725000LL << "1:02:05";
        QTest::newRow("ten hours") << 36000000LL << "10:00:00";
        QTest::newRow("negative") << -5000LL << "0:00";
    }
    void timeLabels()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(formatTimeLabel(ms), text);
    }

    void labelsAndPlayedPartFollowReports()
    {
        Rig rig;
        rig.reveal();
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        rig.report([&] { rig.engine.reportPosition(kId, 65000, 3725000); });
        const QImage image = bar->grab().toImage();
        QVERIFY(!image.isNull());
        const double share = 65000.0 / 3725000.0;
        QCOMPARE(bar->playedEndX(), bar->usableStart() + share * bar->usableLength());
        QCOMPARE(bar->thumbX(), bar->playedEndX());
        const QFontMetrics fm = bar->fontMetrics();
        QCOMPARE(bar->barStart(), fm.horizontalAdvance("1:05") + 13.0);
        QCOMPARE(bar->barEnd(), bar->width() - fm.horizontalAdvance("1:02:05") - 13.0);
        QCOMPARE(bar->usableLength(), bar->barEnd() - bar->barStart() - 3);
    }

    void longSeekBarDragKeepsTheOverlayAndSeeks()
    {
        Rig rig(true);
        rig.report([&] { rig.engine.reportPosition(kId, 10000, 100000); });
        rig.reveal();
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        const int y = qRound(bar->lineY());
        const int x = qRound(bar->usableStart() + 0.6 * bar->usableLength());
        rig.press(rig.at(bar, QPoint(x, y)));
        rig.engine.takeCommands();
        QTest::qWait(3 * fastTimings().hideDelayMs); // held still, well past the hide delay
        QVERIFY(!rig.overlay->isOverlayHidden());
        QVERIFY(bar->isDragging());
        rig.release(rig.at(bar, QPoint(x, y)));
        const QStringList seeks = rig.engine.takeCommands();
        QCOMPARE(seeks.size(), 1);
        QVERIFY(seeks.first().startsWith(QStringLiteral("seek ")));
        // After the drag the usual delay applies again.
        QTRY_VERIFY_WITH_TIMEOUT(rig.overlay->isOverlayHidden(), 5000);
    }

    void seekBarDrag()
    {
        Rig rig(true);
        rig.report([&] { rig.engine.reportPosition(kId, 10000, 100000); });
        rig.reveal();
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        const int y = qRound(bar->lineY());
        const auto xAt = [&](double share) {
            return qRound(bar->usableStart() + share * bar->usableLength());
        };
        const auto shareOf = [&](int x) {
            return (x - bar->usableStart()) / bar->usableLength();
        };

        // A press starts the drag at once: the thumb jumps to the pointer.
        const int x1 = xAt(0.25);
        rig.press(rig.at(bar, QPoint(x1, y)));
        QVERIFY(bar->isDragging());
        QCOMPARE(bar->thumbX(), double(x1));
        // Reports move the played part and the labels, not the thumb.
        rig.report([&] { rig.engine.reportPosition(kId, 50000, 100000); });
        QCOMPARE(bar->playedEndX(), bar->usableStart() + 0.5 * bar->usableLength());
        QCOMPARE(bar->thumbX(), double(x1));
        const int x2 = xAt(0.75);
        rig.drag(rig.at(bar, QPoint(x2, y + 4)));
        QCOMPARE(bar->thumbX(), double(x2));
        rig.release(rig.at(bar, QPoint(x2, y + 4)));
        QVERIFY(!bar->isDragging());
        QCOMPARE(
            rig.engine.takeCommands(),
            QStringList { QStringLiteral("seek 7 %1").arg(std::llround(shareOf(x2) * 100000)) });
        QVERIFY(!rig.overlay->isOverlayHidden()); // the bar is a control, not the view
    }

    void seekBarClickAndLimits_data()
    {
        QTest::addColumn<double>("share"); // where the press lands, as a share of the usable length
        QTest::addColumn<qint64>("length");
        QTest::addColumn<double>("expectedShare");
        QTest::newRow("middle") << 0.5 << 100000LL << 0.5;
        QTest::newRow("a third") << 0.33 << 3725000LL << 0.33;
        QTest::newRow("past the end: clamped") << 1.01 << 100000LL << 1.0;
        QTest::newRow("before the start: clamped") << -0.01 << 100000LL << 0.0;
        QTest::newRow("length 0 seeks 0") << 0.6 << 0LL << 0.0;
    }
    void seekBarClickAndLimits()
    {
        QFETCH(double, share);
        QFETCH(qint64, length);
        QFETCH(double, expectedShare);
        Rig rig(true);
        rig.report([&] { rig.engine.reportPosition(kId, 0, length); });
        rig.reveal();
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        const int x = qRound(bar->usableStart() + share * bar->usableLength());
        rig.click(rig.at(bar, QPoint(x, qRound(bar->lineY()))));
        const double clamped = std::clamp(x, qCeil(bar->usableStart()),
                                          qFloor(bar->usableStart() + bar->usableLength()));
        const double thumbShare = expectedShare == 0.0 || expectedShare == 1.0
            ? expectedShare
            : (clamped - bar->usableStart()) / bar->usableLength();
        QCOMPARE(
            rig.engine.takeCommands(),
            QStringList { QStringLiteral("seek 7 %1").arg(std::llround(thumbShare * length)) });
    }

    void cancelledDragSeeksNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("view hidden") << "hidden";
    }
    void cancelledDragSeeksNothing()
    {
        QFETCH(QString, how);
        Rig rig(true);
        rig.report([&] { rig.engine.reportPosition(kId, 0, 100000); });
        rig.reveal();
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        const QPoint start
            = rig.at(bar, QPoint(qRound(bar->usableStart() + 30), qRound(bar->lineY())));
        rig.press(start);
        rig.drag(start + QPoint(100, 0));
        QVERIFY(bar->isDragging());
        if (how == "escape") {
            QTest::keyClick(bar, Qt::Key_Escape);
        } else {
            // The tile goes away under the pointer (e.g. its window is minimized).
            rig.view->hide();
            QVERIFY(!rig.overlay->isVisible());
        }
        QVERIFY(!bar->isDragging());
        if (how == "hidden")
            rig.view->show();
        rig.release(start + QPoint(100, 0));
        QVERIFY(rig.engine.takeCommands().isEmpty());
        // The thumb is back with the reported position.
        QCOMPARE(bar->thumbX(), bar->usableStart());
    }

    void muteAndUnmute_data()
    {
        // Reports and presses in order: "r<volume>" is a report, "p" a press on the button.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("mute at 0.8, unmute") << QStringList { "r0.8", "p", "r0", "p" }
                                             << QStringList { "setVolume 7 0", "setVolume 7 0.8" };
        QTest::newRow("brought to 0 by the slider: unmute to 0.5")
            << QStringList { "r0", "p" } << QStringList { "setVolume 7 0.5" };
        QTest::newRow("unreported volume is 1")
            << QStringList { "p", "r0", "p" } << QStringList { "setVolume 7 0", "setVolume 7 1" };
        QTest::newRow("no report yet: mutes again")
            << QStringList { "r0.3", "p", "p" } << QStringList { "setVolume 7 0", "setVolume 7 0" };
        QTest::newRow("second mute remembers the newer volume")
            << QStringList { "r0.8", "p", "r0", "p", "r0.6", "p", "r0", "p" }
            << QStringList { "setVolume 7 0", "setVolume 7 0.8", "setVolume 7 0",
                             "setVolume 7 0.6" };
    }
    void muteAndUnmute()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, commands);
        Rig rig(true);
        rig.reveal();
        auto *button = rig.part<OverlayButton>("volumeButton");
        for (const QString &step : steps) {
            if (step == "p")
                QTest::mouseClick(button, Qt::LeftButton);
            else
                rig.report([&] { rig.engine.reportVolume(kId, step.mid(1).toDouble()); });
        }
        QCOMPARE(rig.engine.takeCommands(), commands);
    }

    void volumeIcon_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<int>("icon");
        QTest::newRow("0") << 0.0 << int(overlay_icons::VolumeIcon::Muted);
        QTest::newRow("0.3") << 0.3 << int(overlay_icons::VolumeIcon::Soft);
        QTest::newRow("0.5") << 0.5 << int(overlay_icons::VolumeIcon::Soft);
        QTest::newRow("0.51") << 0.51 << int(overlay_icons::VolumeIcon::Loud);
        QTest::newRow("1") << 1.0 << int(overlay_icons::VolumeIcon::Loud);
    }
    void volumeIcon()
    {
        QFETCH(double, volume);
        QFETCH(int, icon);
        Rig rig;
        QCOMPARE(rig.overlay->volumeIcon(), overlay_icons::VolumeIcon::Loud); // 1 until reported
        rig.report([&] { rig.engine.reportVolume(kId, volume); });
        QCOMPARE(int(rig.overlay->volumeIcon()), icon);
        QCOMPARE(rig.part<VolumePanel>("volumePanel")->volume(), volume);
    }

    void volumePanel()
    {
        Rig rig(true);
        rig.report([&] { rig.engine.reportVolume(kId, 0.5); });
        rig.reveal();
        auto *button = rig.part<OverlayButton>("volumeButton");
        auto *panel = rig.part<VolumePanel>("volumePanel");
        QVERIFY(!rig.overlay->isVolumePanelShown());
        QVERIFY(!panel->isVisible());

        // Hidden, the panel takes no input: a press there is a click on the view (playing and
        // revealed: it hides the overlay).
        rig.click(rig.centreOf(panel));
        QVERIFY(rig.engine.takeCommands().isEmpty());
        QVERIFY(rig.overlay->isOverlayHidden());
        rig.reveal();

        // Shown while the pointer is over the button or the panel.
        rig.move(rig.centreOf(button));
        QTRY_VERIFY(rig.overlay->isVolumePanelShown());
        QTRY_VERIFY(panel->isVisible());
        rig.move(rig.centreOf(panel));
        QTest::qWait(50);
        QVERIFY(rig.overlay->isVolumePanelShown());

        // Press and drag: set volume on every change; the thumb waits for the report.
        const auto yOf = [&](double v) {
            return qRound(panel->yOf(v));
        };
        const int x = panel->width() / 2;
        rig.press(rig.at(panel, QPoint(x, yOf(0.75))));
        rig.drag(rig.at(panel, QPoint(x, yOf(1.0) - 20)));
        rig.drag(rig.at(panel, QPoint(x, yOf(0.0) + 20)));
        rig.release(rig.at(panel, QPoint(x, yOf(0.0) + 20)));
        const QStringList commands = rig.engine.takeCommands();
        QCOMPARE(commands.size(), 3);
        QCOMPARE(commands.at(0),
                 QStringLiteral("setVolume 7 %1")
                     .arg(QString::number(panel->valueAt(yOf(0.75)), 'g', 10)));
        QCOMPARE(commands.at(1), QStringLiteral("setVolume 7 1"));
        QCOMPARE(commands.at(2), QStringLiteral("setVolume 7 0"));
        QCOMPARE(panel->volume(), 0.5);
        rig.report([&] { rig.engine.reportVolume(kId, 0.0); });
        QCOMPARE(panel->volume(), 0.0);
        QCOMPARE(rig.overlay->volumeIcon(), overlay_icons::VolumeIcon::Muted);

        // Leaving both hides it again.
        rig.move(kBackground);
        QTRY_VERIFY(!rig.overlay->isVolumePanelShown());
        QTRY_VERIFY(!panel->isVisible());
    }

    void deviceMenu()
    {
        Rig rig(true);
        rig.engine.devices = { { "sink-a", "Device A" }, { "sink-b", "Speakers & Co" } };
        rig.reveal();
        auto *button = rig.part<OverlayButton>("deviceButton");
        rig.click(rig.centreOf(button));
        QCOMPARE(rig.engine.takeCommands(), QStringList { "audioOutputDevices" });
        QMenu *menu = rig.overlay->deviceMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Device A"));
        QCOMPARE(actions.at(1)->text(), QStringLiteral("Speakers && Co"));
        QCOMPARE(menu->font().pixelSize(), 14);
        for (QAction *action : actions)
            QCOMPARE(menu->actionGeometry(action).height(), 48);
        actions.at(1)->trigger();
        QCOMPARE(rig.engine.takeCommands(),
                 QStringList { "setAudioOutputDevice 7 sink-b Speakers & Co" });
        menu->close();

        // Asked again at each press: a device that went away is gone from the menu.
        rig.engine.devices = { { "sink-b", "Speakers & Co" } };
        rig.reveal();
        rig.click(rig.centreOf(button) + QPoint(1, 1));
        QTRY_VERIFY(rig.overlay->deviceMenu() && rig.overlay->deviceMenu() != menu);
        QCOMPARE(rig.overlay->deviceMenu()->actions().size(), 1);
        rig.overlay->deviceMenu()->close();

        // No devices: an empty menu, nothing to choose.
        rig.engine.devices.clear();
        rig.engine.takeCommands();
        rig.reveal();
        rig.click(rig.centreOf(button));
        QVERIFY(rig.overlay->deviceMenu());
        QVERIFY(rig.overlay->deviceMenu()->actions().isEmpty());
        QCOMPARE(rig.engine.takeCommands(), QStringList { "audioOutputDevices" });
    }

    // Every tile size the grid makes, from one tile to 15 columns, in the default window and a
    // larger one: every control shown lies inside the tile, no two hit boxes overlap, nothing
    // covers a control, and controls give way in their fixed order (labels, jumps, device,
    // volume; play/pause and the bar last). The row names the controls shown on the
    // smallest tiles of that column count.
    void layoutOnEveryTileSize_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("smallestShows");
        const QStringList all = kAllControls;
        const QStringList noJumps = all.mid(3);
        const QStringList bar { "bar" };
        const QStringList playAndBar { "playPause", "bar" };
        const QStringList volumePlayAndBar { "volume", "playPause", "bar" };
        struct Row
        {
            QSize window;
            QList<QStringList> byColumns; // 1 to 15
        };
        const Row rows[] = {
            { QSize(1280, 760), // the window the program opens
              { all, all, all, all, noJumps, noJumps, noJumps, volumePlayAndBar, playAndBar, bar,
                bar, bar, bar, bar, bar } },
            { QSize(1600, 860),
              { all, all, all, all, all, noJumps, noJumps, noJumps, noJumps, playAndBar, playAndBar,
                bar, bar, bar, bar } },
        };
        for (const Row &row : rows)
            for (int c = 1; c <= 15; ++c)
                QTest::addRow("%dx%d, %d columns", row.window.width(), row.window.height(), c)
                    << row.window << c << row.byColumns.at(c - 1);
    }

    void layoutOnEveryTileSize()
    {
        QFETCH(QSize, window);
        QFETCH(int, columns);
        QFETCH(QStringList, smallestShows);
        LayoutRig rig;
        auto *panel = rig.part<VolumePanel>("volumePanel");

        // Every tile count that makes this many columns, and each size of tile it makes.
        QList<QSize> sizes;
        for (int n = (columns - 1) * (columns - 1) + 1; n <= columns * columns; ++n)
            for (const QSize &size : viewSizes(window, n))
                if (!sizes.contains(size))
                    sizes.append(size);
        QSize smallest = sizes.first();
        for (const QSize &size : sizes) {
            if (size.width() * size.height() < smallest.width() * smallest.height())
                smallest = size;
            rig.view->resize(size);
            const QRect tile = rig.overlay->rect();
            QCOMPARE(tile.size(), size);
            QList<QRect> boxes;
            const QStringList shown = rig.shown(&boxes);
            const QString where = QStringLiteral("%1x%2: %3")
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(shown.join(QLatin1Char(' ')));
            for (QWidget *part :
                 rig.overlay->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                if (!part->isHidden())
                    QVERIFY2(tile.contains(part->geometry()), qPrintable(where));
            for (int i = 0; i < boxes.size(); ++i) {
                QVERIFY2(tile.contains(boxes[i]), qPrintable(where));
                for (int j = i + 1; j < boxes.size(); ++j)
                    QVERIFY2(!boxes[i].intersects(boxes[j]), qPrintable(where));
                // Nothing lies over it: the pointer reaches it at its corners and centre.
                const QRect b = boxes[i];
                for (QPoint p :
                     { b.topLeft(), b.topRight(), b.bottomLeft(), b.bottomRight(), b.center() }) {
                    QWidget *hit = rig.overlay->childAt(p);
                    QVERIFY2(hit && hit->geometry().contains(p) && hit->isVisibleTo(rig.overlay),
                             qPrintable(where));
                    QVERIFY2(boxes.indexOf(hit->geometry()) == i
                                 || hit->objectName() == QLatin1String("progressBar"),
                             qPrintable(where));
                }
            }
            // The fixed order: a control is shown only if every control after it is, but
            // play/pause and the bar, which go last, may each stay alone.
            for (int i = 0; i < 4; ++i)
                if (shown.contains(kAllControls[i]))
                    QVERIFY2(shown.mid(shown.indexOf(kAllControls[i])) == kAllControls.mid(i)
                                 || (i == 1 && shown.mid(1) == kAllControls.mid(2)),
                             qPrintable(where));
            if (size.width() >= 320 && size.height() >= 120)
                QVERIFY2(shown == kAllControls, qPrintable(where));
            // The volume panel opens above its button, inside the tile, over no button; on a
            // tile too low for it, the pointer on the button opens nothing.
            if (shown.contains(QLatin1String("volume"))) {
                QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
                QCoreApplication::sendEvent(rig.part<OverlayButton>("volumeButton"), &enter);
                const bool opened = rig.overlay->isVolumePanelShown();
                QCOMPARE(opened, rig.overlay->layout().isPanelAvailable());
                if (opened) {
                    QVERIFY2(tile.contains(panel->geometry()), qPrintable(where));
                    QVERIFY2(panel->height() >= OverlayLayout::kMinPanelHeight, qPrintable(where));
                    for (int i = 0; i + 1 < boxes.size(); ++i)
                        QVERIFY2(!panel->geometry().intersects(boxes[i]), qPrintable(where));
                }
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(rig.part<OverlayButton>("volumeButton"), &leave);
                QCoreApplication::processEvents();
            }
        }
        rig.view->resize(smallest);
        QCOMPARE(rig.shown(), smallestShows);
    }

    void controlsCommandOnlyTheirOwnPlayer()
    {
        Rig rig(true);
        MediaPlayer other(rig.engine, 8, QStringList());
        rig.report([&] { rig.engine.reportPlaying(8, true); });
        rig.report([&] { rig.engine.reportPosition(kId, 30000, 100000); });
        rig.report([&] { rig.engine.reportPosition(8, 60000, 100000); });
        QWidget otherView;
        otherView.resize(640, 360);
        auto *otherOverlay = new ControlOverlay(other, &otherView);
        rig.engine.takeCommands();
        rig.reveal();
        for (const char *name :
             { "playPauseButton", "backButton", "forwardButton", "volumeButton" })
            QTest::mouseClick(rig.part<OverlayButton>(name), Qt::LeftButton);
        const QStringList commands = rig.engine.takeCommands();
        QCOMPARE(commands,
                 (QStringList { "pause 7", "seek 7 20000", "seek 7 40000", "setVolume 7 0" }));
        QCOMPARE(otherOverlay->playPauseTarget(), 1.0);
        QCOMPARE(other.isPlaying(), true);
    }
};

QTEST_MAIN(TestControlOverlay)
#include "tst_control_overlay.moc"
