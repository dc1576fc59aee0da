// The player keys on the home page against a recording engine: each key gives every built
// tile the command of its own control (play/pause by the tiles' reported states, the
// 10-second jump rules, each tile's mute), R loops every tile, L locks them to one clock, A
// aligns them by sound to the tile under the pointer (else the first; Esc stops it), '.'
// and ',' step every paused tile (a held key repeats), V and B cycle the tracks of the tile under
// the pointer, F11/F/Esc move the window in and out of full screen, Esc first takes a focused
// tile back to the grid and 0 sets its zoom to 1x, '[' ']' and Backspace set every tile's
// speed, Alt+'.' and Alt+',' nudge a locked tile, Ctrl+O opens
// the add button's dialog; a focused master slider keeps its keys, an open menu takes every key,
// and keys with other modifiers do nothing.
#include "app/my_app.h"
#include "media/media_player.h"
#include "media/media_view.h"
#include "media/video_surface.h"
#include "models/deck_store.h"
#include "platform/window_control.h"
#include "rules/lockstep.h"
#include "rules/report_router.h"
#include "rules/sound_alignment.h"
#include "rules/tile_commands.h"
#include "rules/tile_tracks.h"
#include "support/recording_engine.h"
#include "widgets/app_controls/main_progress_bar.h"
#include "widgets/app_frame/pelorin_app_bar.h"
#include "widgets/app_frame/pelorin_app_menu.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace pelorin;
using testing::RecordingEngine;

namespace {

// The main window as start-up makes it, with two tiles built, playing from the reports.
struct HomeWindow
{
    RecordingEngine engine;
    DeckStore store { [this](const VideoItem &item) {
        return std::make_unique<VideoPlayerWindow>(item, &engine);
    } };
    QWidget window;
    WindowControl windowControl { &window };

    HomeWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.resize(900, 600);
        MyApp::buildHomePage(store, windowControl, &window);
        window.show();
    }

    bool addTiles(int count)
    {
        for (int i = 0; i < count; ++i)
            store.read().add(VideoItem { QStringLiteral("/v/%1.mp4").arg(i), 0 });
        return QTest::qWaitFor([&] {
            for (DeckTile *tile : store.read().VideoWidgets()) {
                if (!static_cast<VideoPlayerWindow *>(tile)->hasPlayerContainer())
                    return false;
            }
            return true;
        });
    }

    // Reports and waits until the UI thread applied them.
    void settle() { QTest::qWait(50); }

    // Tile i plays at positionsMs[i] of lengthsMs[i]; the commands so far are dropped.
    void playAt(const QList<qint64> &positionsMs, const QList<qint64> &lengthsMs)
    {
        for (int i = 0; i < positionsMs.size(); ++i)
            engine.reportPosition(i, positionsMs[i], lengthsMs[i]);
        for (int i = 0; i < positionsMs.size(); ++i)
            engine.reportPlaying(i, true);
        settle();
        engine.takeCommands();
    }

    // The key as a user gives it: to the focused widget, or the window when none is.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
};

} // namespace

class TestPlayerKeys : public QObject
{
    Q_OBJECT

    ReportRouter m_router;

private slots:
    void initTestCase() { ReportRouter::setInstance(&m_router); }
    void cleanup()
    {
        if (m_router.commands().isLocked())
            m_router.commands().toggleLock();
        m_router.commands().resetSpeed();
    }
    void cleanupTestCase() { ReportRouter::setInstance(nullptr); }

    void spacePausesThePlayingOrPlaysAll()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(3));
        home.engine.reportPlaying(0, true);
        home.engine.reportPlaying(2, true);
        home.settle();
        home.engine.takeCommands();
        home.press(Qt::Key_Space);
        QCOMPARE(home.engine.takeCommands(), QStringList({ "pause 0", "pause 2" }));
        home.engine.reportPlaying(0, false);
        home.engine.reportPlaying(2, false);
        home.settle();
        home.press(Qt::Key_Space);
        QCOMPARE(home.engine.takeCommands(), QStringList({ "play 0", "play 1", "play 2" }));
    }

    void arrowsJumpEveryTileByItsOwnRule()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(2));
        home.engine.reportPosition(0, 25000, 60000);
        home.engine.reportPosition(1, 4000, 12000);
        home.settle();
        home.engine.takeCommands();
        home.press(Qt::Key_Left);
        // Back never goes before the start: tile 1 stays where it is.
        QCOMPARE(home.engine.takeCommands(), QStringList({ "seek 0 15000", "seek 1 4000" }));
        home.press(Qt::Key_Right);
        // Forward is not made past the end.
        QCOMPARE(home.engine.takeCommands(), QStringList({ "seek 0 35000" }));
    }

    void rLoopsEveryTileAndAnEndedTilePlaysAgain()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(2));
        home.engine.takeCommands();
        home.engine.reportEnded(0); // not looping: stays ended
        home.settle();
        QVERIFY(home.engine.takeCommands().isEmpty());
        home.press(Qt::Key_R);
        home.engine.reportEnded(1);
        home.settle();
        QCOMPARE(home.engine.takeCommands(), QStringList({ "play 1" }));
        home.press(Qt::Key_R); // every tile loops: R turns it off for all
        home.engine.reportEnded(0);
        home.settle();
        QVERIFY(home.engine.takeCommands().isEmpty());
    }

    // Locked, a looping tile that ends holds its last picture; when the last one ends, every
    // tile starts again from the group's start.
    void lockedTilesLoopAsAGroup()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(2));
        home.playAt({ 5000, 5000 }, { 60000, 20000 });
        home.press(Qt::Key_L);
        home.press(Qt::Key_R);
        home.engine.takeCommands();
        home.engine.reportEnded(1);
        home.settle();
        QVERIFY(home.engine.takeCommands().isEmpty());
        home.engine.reportEnded(0);
        home.settle();
        QCOMPARE(home.engine.takeCommands(),
                 QStringList({ "seek 0 0", "play 0", "seek 1 0", "play 1" }));
    }

    // L locks every tile to the first tile's time (marker beside the master slider); Space
    // then pauses them all (tiles without picture clocks: at once, after a short wait for
    // one) and, once they report the pause, sends them to one group time; the arrows move the
    // group; L again unlocks with no command (each tile stays where it is) and hides the marker.
    void lLocksEveryTileToOneClock()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(2));
        home.playAt({ 5000, 12000 }, { 60000, 20000 });
        QWidget *marker = home.window.findChild<QWidget *>("lockMarker");
        QVERIFY(marker);
        QVERIFY(!marker->isVisible());

        home.press(Qt::Key_L);
        QCOMPARE(home.engine.takeCommands(),
                 QStringList({ "seek 0 5000", "play 0", "seek 1 5000", "play 1" }));
        QVERIFY(marker->isVisible());

        home.press(Qt::Key_Space);
        QStringList commands;
        QTRY_VERIFY_WITH_TIMEOUT((commands += home.engine.takeCommands()).size() >= 2, 3000);
        QCOMPARE(commands, QStringList({ "pause 0", "pause 1" }));
        home.engine.reportPlaying(0, false);
        home.engine.reportPlaying(1, false);
        QStringList paused;
        QTRY_VERIFY_WITH_TIMEOUT((paused += home.engine.takeCommands()).size() >= 4, 3000);
        QCOMPARE(paused.size(), 4);
        QCOMPARE(paused[0], QStringLiteral("pause 0"));
        QCOMPARE(paused[2], QStringLiteral("pause 1"));
        const qint64 groupMs = paused[1].section(' ', 2).toLongLong();
        QVERIFY2(groupMs >= 5000 && groupMs < 6000, qPrintable(paused.join(", ")));
        QCOMPARE(paused[3], QStringLiteral("seek 1 %1").arg(groupMs));

        // Forward by the longest video; the 20 s one holds its last picture past its end.
        home.press(Qt::Key_Right);
        QCOMPARE(home.engine.takeCommands(),
                 QStringList({ "pause 0", QStringLiteral("seek 0 %1").arg(groupMs + 10000),
                               "pause 1", QStringLiteral("seek 1 %1").arg(groupMs + 10000) }));
        home.press(Qt::Key_Right);
        QCOMPARE(home.engine.takeCommands(),
                 QStringList({ "pause 0", QStringLiteral("seek 0 %1").arg(groupMs + 20000),
                               "seek 1 19940", "play 1" })); // plays out to its last picture

        home.press(Qt::Key_L);
        QVERIFY(home.engine.takeCommands().isEmpty());
        QVERIFY(!marker->isVisible());
    }

    void aAlignsToTheTileUnderThePointer()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(2));
        MediaView *second = nullptr;
        for (MediaView *view : home.window.findChildren<MediaView *>()) {
            if (view->player() && view->player()->path() == QStringLiteral("/v/1.mp4"))
                second = view;
        }
        QVERIFY(second);
        QTRY_VERIFY(second->isVisible()); // the layout shows it
        // The pointer finds a widget only once the window is on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&home.window));
        SoundAlignment &alignment = m_router.commands().soundAlignment();
        QSignalSpy notes(&alignment, &SoundAlignment::notificationRequested);
        QSignalSpy finished(&alignment, &SoundAlignment::finished);
        // The recording engine's files do not exist: each run ends naming its reference.
        const QList<QPair<QPoint, QString>> cases {
            { second->mapToGlobal(second->rect().center()), QStringLiteral("1.mp4") },
            { home.window.mapToGlobal(QPoint(-50, -50)), QStringLiteral("0.mp4") }, // no tile
        };
        for (const auto &[pointer, reference] : cases) {
            QCursor::setPos(pointer);
            home.press(Qt::Key_A);
            QVERIFY(alignment.isRunning());
            QVERIFY(finished.wait());
            QCOMPARE(finished.takeFirst().first().toBool(), false);
            QCOMPARE(notes.takeFirst().first().toString(),
                     QStringLiteral("No sound to align by: %1").arg(reference));
        }
        // Esc stops a run on its way, before it does anything else.
        home.press(Qt::Key_A);
        QVERIFY(alignment.isRunning());
        home.press(Qt::Key_Escape);
        QVERIFY(!alignment.isRunning());
        QCOMPARE(finished.takeFirst().first().toBool(), false);
        QCOMPARE(notes.takeFirst().first().toString(), QStringLiteral("Align by sound cancelled"));
        // The cancel waited for the run's thread: what it posted is queued now, and dropped.
        QCoreApplication::sendPostedEvents();
        QVERIFY(finished.isEmpty());
        QVERIFY(!m_router.commands().isLocked());
    }

    void stepKeysStepEveryPausedTileAndRepeat()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(2));
        home.engine.reportPlaying(0, true);
        home.settle();
        QCursor::setPos(home.window.mapToGlobal(QPoint(-50, -50))); // over no tile
        home.engine.takeCommands();
        home.press(Qt::Key_Period);
        QCOMPARE(home.engine.takeCommands(), QStringList({ "stepFrame 1 1" }));
        home.press(Qt::Key_Comma);
        QCOMPARE(home.engine.takeCommands(), QStringList({ "stepFrame 1 -1" }));
        // A held key: every repeat steps again.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, QStringLiteral("."),
                         true);
        QCoreApplication::sendEvent(&home.window, &repeat);
        QCOMPARE(home.engine.takeCommands(), QStringList({ "stepFrame 1 1" }));
    }

    // '[' and ']' halve and double every tile's speed between 0.25x and 4x, Backspace sets it
    // back to 1x; the footer shows it while it is not 1x, and a tile added meanwhile plays at
    // it. Locked, the tiles are steered about it.
    void bracketsSetEveryTilesSpeed()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(2));
        home.playAt({ 5000, 5000 }, { 60000, 60000 });
        QWidget *marker = home.window.findChild<QWidget *>("speedMarker");
        QVERIFY(marker);
        QVERIFY(!marker->isVisible());
        const auto speeds = [&](const QString &speed) {
            return QStringList(
                { QStringLiteral("speed 0 ") + speed, QStringLiteral("speed 1 ") + speed });
        };
        home.press(Qt::Key_BracketLeft);
        QCOMPARE(home.engine.takeCommands(), speeds("0.5"));
        QVERIFY(marker->isVisible());
        QCOMPARE(marker->property("text").toString(), QStringLiteral("0.5x"));
        home.press(Qt::Key_BracketLeft);
        QCOMPARE(home.engine.takeCommands(), speeds("0.25"));
        home.press(Qt::Key_BracketLeft); // the slowest stays
        QVERIFY(home.engine.takeCommands().isEmpty());
        for (const char *speed : { "0.5", "1", "2", "4" }) {
            home.press(Qt::Key_BracketRight);
            QCOMPARE(home.engine.takeCommands(), speeds(QLatin1String(speed)));
        }
        home.press(Qt::Key_BracketRight); // the fastest stays
        QVERIFY(home.engine.takeCommands().isEmpty());
        QCOMPARE(marker->property("text").toString(), QStringLiteral("4x"));

        // A tile added now plays at 4x from its start.
        QVERIFY(home.addTiles(1));
        QVERIFY(home.engine.takeCommands().contains(QStringLiteral("speed 2 4")));

        // Locked, each tile plays at the group's speed times its correction.
        home.engine.shown.insert(0, { true, true, 5000, 4.0, 5000, 40 });
        home.engine.shown.insert(1, { true, true, 5000, 4.0, 5000, 40 });
        m_router.commands().toggleLock();
        QCOMPARE(m_router.commands().lockstep().baseSpeed(), 4.0);
        home.engine.takeCommands();
        home.press(Qt::Key_Backspace);
        QVERIFY(!marker->isVisible());
        QCOMPARE(m_router.commands().lockstep().baseSpeed(), 1.0);
        const QStringList reset = home.engine.takeCommands();
        QVERIFY2(reset.contains("speed 0 1") && reset.contains("speed 1 1"),
                 qPrintable(reset.join(", ")));
    }

    // Alt+'.' and Alt+',' move the locked tile under the pointer one picture of its own video
    // later / earlier against the group; unlocked they do nothing.
    void altStepKeysNudgeTheTileUnderThePointer()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(2));
        home.playAt({ 5000, 5000 }, { 60000, 60000 });
        MediaView *second = nullptr;
        for (MediaView *view : home.window.findChildren<MediaView *>()) {
            if (view->player() && view->player()->path() == QStringLiteral("/v/1.mp4"))
                second = view;
        }
        QVERIFY(second);
        QTRY_VERIFY(second->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&home.window));
        QCursor::setPos(second->mapToGlobal(second->rect().center()));
        Lockstep &lockstep = m_router.commands().lockstep();
        home.press(Qt::Key_Period, Qt::AltModifier);
        QCOMPARE(lockstep.offsetMs(*second->player()), 0.0);

        m_router.commands().toggleLock();
        // Its video's frame interval comes from the clock its pictures are shown by.
        home.engine.shown.insert(1, { true, true, 5000, 1.0, 5000, 1000.0 / 24 });
        home.press(Qt::Key_Period, Qt::AltModifier);
        QCOMPARE(lockstep.offsetMs(*second->player()), 1000.0 / 24);
        // Held down: every repeat moves it once more.
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Comma, Qt::AltModifier, QStringLiteral(","),
                             true);
            QCoreApplication::sendEvent(&home.window, &repeat);
        }
        QVERIFY(qFuzzyCompare(lockstep.offsetMs(*second->player()) + 1000.0, 1000.0 - 2000.0 / 24));
    }

    // V and B act on the tile under the pointer only: its next subtitle track, Off among
    // them (after the last, and before the first), its next sound track, round again; each
    // choice is named once the tile reports it. Over no tile, or a tile without tracks, they
    // command nothing.
    void vAndBCycleTheTracksOfTheTileUnderThePointer()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(2));
        home.engine.reportTracks(1, { "eng", "fre" }, 2, { "eng", "deu" }, 101);
        home.settle();
        MediaView *first = nullptr;
        MediaView *second = nullptr;
        for (MediaView *view : home.window.findChildren<MediaView *>()) {
            if (view->player() && view->player()->path() == QStringLiteral("/v/0.mp4"))
                first = view;
            if (view->player() && view->player()->path() == QStringLiteral("/v/1.mp4"))
                second = view;
        }
        QVERIFY(first && second);
        QTRY_VERIFY(first->isVisible() && second->isVisible());
        QSignalSpy status(&m_router.commands().tracks(), &TileTracks::statusRequested);
        QCursor::setPos(second->mapToGlobal(second->rect().center()));
        home.engine.takeCommands();
        home.press(Qt::Key_V); // French shown: Off comes next
        QCOMPARE(home.engine.takeCommands(), QStringList({ "subtitles 1 -1" }));
        home.engine.reportTracks(1, { "eng", "fre" }, -1, { "eng", "deu" }, 101);
        QTRY_COMPARE(status.size(), 1);
        QCOMPARE(status.takeFirst().first().toString(), QStringLiteral("Subtitles: Off"));
        home.press(Qt::Key_V);
        QCOMPARE(home.engine.takeCommands(), QStringList({ "subtitles 1 1" }));
        home.engine.reportTracks(1, { "eng", "fre" }, 1, { "eng", "deu" }, 101);
        QTRY_COMPARE(status.size(), 1);
        QCOMPARE(status.takeFirst().first().toString(), QStringLiteral("Subtitles: English"));
        home.press(Qt::Key_B);
        QCOMPARE(home.engine.takeCommands(), QStringList({ "sound 1 102" }));
        home.engine.reportTracks(1, { "eng", "fre" }, 1, { "eng", "deu" }, 102);
        QTRY_COMPARE(status.size(), 1);
        QCOMPARE(status.takeFirst().first().toString(), QStringLiteral("Sound track: German"));
        home.press(Qt::Key_B); // round again
        QCOMPARE(home.engine.takeCommands(), QStringList({ "sound 1 101" }));

        QCursor::setPos(home.window.mapToGlobal(QPoint(-50, -50))); // over no tile
        home.press(Qt::Key_V);
        home.press(Qt::Key_B);
        QVERIFY(home.engine.takeCommands().isEmpty());
        QCursor::setPos(first->mapToGlobal(first->rect().center())); // no tracks
        home.press(Qt::Key_V);
        QVERIFY(home.engine.takeCommands().isEmpty());
        QTRY_VERIFY(!status.isEmpty());
        QCOMPARE(status.takeLast().first().toString(), QStringLiteral("No subtitles"));
    }

    void mTogglesEachTilesMute()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(2));
        home.engine.reportVolume(0, 0.8);
        home.engine.reportVolume(1, 0.0);
        home.settle();
        home.engine.takeCommands();
        home.press(Qt::Key_M);
        QCOMPARE(home.engine.takeCommands(), QStringList({ "setVolume 0 0", "setVolume 1 0.5" }));
        home.engine.reportVolume(0, 0.0);
        home.settle();
        home.press(Qt::Key_M);
        QCOMPARE(home.engine.takeCommands().first(), QStringLiteral("setVolume 0 0.8"));
    }

    void fullScreenKeys()
    {
        HomeWindow home;
        QVERIFY(QTest::qWaitForWindowExposed(&home.window));
        home.press(Qt::Key_Escape); // not full screen: nothing
        QVERIFY(!home.window.isFullScreen());
        home.press(Qt::Key_F11);
        QTRY_VERIFY(home.window.isFullScreen());
        home.press(Qt::Key_F11);
        QTRY_VERIFY(!home.window.isFullScreen());
        home.press(Qt::Key_F);
        QTRY_VERIFY(home.window.isFullScreen());
        home.press(Qt::Key_Escape);
        QTRY_VERIFY(!home.window.isFullScreen());
    }

    // A double click on a tile's picture focuses it; the wheel zooms it; 0 sets it back to
    // 1x (a paused tile's picture is asked for again each time), Esc goes back to the grid
    // before it leaves full screen. Without focus, 0 and the wheel do nothing.
    void escAndZeroActOnTheFocusedTile()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(3));
        QVERIFY(QTest::qWaitForWindowExposed(&home.window));
        home.engine.reportVideoSize(1, 640, 360);
        home.settle();
        auto *tile = static_cast<VideoPlayerWindow *>(home.store.read().VideoWidgets().at(1));
        MediaView *view = tile->playerContainer()->targetVideo();
        TileCommands &commands = TileCommands::instance();
        home.engine.takeCommands();
        home.press(Qt::Key_0); // no focus: not taken, nothing sent
        QVERIFY(home.engine.takeCommands().isEmpty());

        QTest::mouseDClick(view->surface(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(commands.focusedPlayer(), view->player());
        QTRY_VERIFY(view->width() > 800); // fills the grid
        QTest::qWait(20);
        QVERIFY(home.engine.takeCommands().contains(QStringLiteral("refreshFrame 1")));
        QWheelEvent wheel(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel); // made up: Qt hands it to no parent
        QCOMPARE(view->zoom().factor(), PictureZoom::kNotchFactor * PictureZoom::kNotchFactor);
        QCOMPARE(home.engine.takeCommands(), QStringList({ "refreshFrame 1" }));
        home.press(Qt::Key_0);
        QVERIFY(view->zoom().isIdentity());
        QCOMPARE(home.engine.takeCommands(), QStringList({ "refreshFrame 1" }));

        home.press(Qt::Key_F11);
        QTRY_VERIFY(home.window.isFullScreen());
        home.press(Qt::Key_Escape); // the focused tile first
        QVERIFY(!commands.focusedPlayer());
        QVERIFY(home.window.isFullScreen());
        home.press(Qt::Key_Escape);
        QTRY_VERIFY(!home.window.isFullScreen());
        for (DeckTile *t : home.store.read().VideoWidgets())
            QVERIFY(static_cast<VideoPlayerWindow *>(t)->isVisible());
    }

    void focusedSliderKeepsItsKeysAndMenusTakeAll()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(2));
        home.engine.reportPosition(0, 25000, 60000);
        home.engine.reportPosition(1, 4000, 12000);
        home.engine.reportPlaying(0, true);
        home.settle();
        home.engine.takeCommands();

        // At start the window holds the focus, not the first focusable control.
        QVERIFY(QTest::qWaitForWindowActive(&home.window));
        QCOMPARE(QApplication::focusWidget(), &home.window);
        auto *slider = home.window.findChild<MainProgressBar *>();
        QVERIFY(slider);
        slider->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), slider);
        home.press(Qt::Key_Right); // the slider's step, not a 10 s jump
        QCOMPARE(home.engine.takeCommands(), QStringList({ "seek 0 600", "seek 1 120" }));
        home.press(Qt::Key_Space); // not a slider key: it reaches the player keys
        QCOMPARE(home.engine.takeCommands(), QStringList({ "pause 0" }));

        // A click on a tile gives the window its focus back: the arrows jump again.
        auto *tile = static_cast<VideoPlayerWindow *>(home.store.read().VideoWidgets()[1]);
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        QTRY_COMPARE(QApplication::focusWidget(), &home.window);
        home.engine.takeCommands();
        home.press(Qt::Key_Right);
        QCOMPARE(home.engine.takeCommands(), QStringList({ "seek 0 35000" }));

        auto *bar = home.window.findChild<PelorinAppBar *>();
        QMenu *menu = bar->menuBar()->actions().first()->menu();
        menu->popup(bar->mapToGlobal(QPoint(40, 35)));
        QTRY_VERIFY(QApplication::activePopupWidget());
        for (int key : { int(Qt::Key_Space), int(Qt::Key_Left), int(Qt::Key_M), int(Qt::Key_F11) })
            QTest::keyClick(&home.window, Qt::Key(key));
        QVERIFY(home.engine.takeCommands().isEmpty());
        QVERIFY(!home.window.isFullScreen());
        menu->close();
    }

    void otherModifiersDoNothing()
    {
        HomeWindow home;
        QVERIFY(home.addTiles(1));
        home.engine.reportPlaying(0, true);
        home.settle();
        home.engine.takeCommands();
        home.press(Qt::Key_Space, Qt::ControlModifier);
        home.press(Qt::Key_M, Qt::ShiftModifier);
        home.press(Qt::Key_O, Qt::AltModifier | Qt::ControlModifier);
        home.press(Qt::Key_F11, Qt::ShiftModifier);
        QVERIFY(home.engine.takeCommands().isEmpty());
        QVERIFY(!home.window.isFullScreen());
    }

    void ctrlOOpensTheAddDialog()
    {
        HomeWindow home;
        auto dialogs = [] {
            QList<QFileDialog *> shown;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    shown << d;
            }
            return shown;
        };
        QVERIFY(dialogs().isEmpty());
        home.press(Qt::Key_O, Qt::ControlModifier);
        QTRY_COMPARE(dialogs().size(), 1);
        dialogs().first()->reject();
        QTRY_VERIFY(dialogs().isEmpty());
    }
};

QTEST_MAIN(TestPlayerKeys)
#include "tst_player_keys.moc"
