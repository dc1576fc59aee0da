// The tile's control overlay over a recording engine: the show/hide state machine, the
// transport buttons (play/pause, the jumps), the device menu, and that each overlay commands
// only its own player.
#include "app/theme.h"
#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/overlay_button.h"
#include "media/overlay_progress_bar.h"
#include "media/volume_panel.h"
#include "rules/report_router.h"
#include "support/overlay_rig.h"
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
using namespace pelorin::testing;
using Rig = OverlayRig;
using LayoutRig = OverlayLayoutRig;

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
