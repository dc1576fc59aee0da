// The tile and its player view against a recording engine: the exact commands of one build,
// the one engine option, the percentage seek table, the "targetVideo" and "playerContainer"
// errors, and a tile that is moved or re-parented keeping its one player.
#include "media/media_player.h"
#include "media/media_view.h"
#include "models/unset_field_error.h"
#include "rules/report_router.h"
#include "support/recording_engine.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QHBoxLayout>
#include <QTest>
#include <memory>

using namespace pelorin;
using testing::RecordingEngine;

// The tests drive a real tile and view, then compare the text of the commands the engine recorded.
// takeCommands() also empties the record, so each comparison covers only what happened since the
// last one. Reports go the other way, from the engine to the player, and arrive through the event
// loop, which is why they are awaited with QTRY_COMPARE.
class TestVlcPlayerView : public QObject
{
    Q_OBJECT

    ReportRouter m_router;
    // Tiles and views hold a plain pointer or reference to the engine. They are locals of a test,
    // so they are gone before init() replaces it.
    std::unique_ptr<RecordingEngine> m_engine;

    // The first show builds the player, so the build's commands are already recorded on return;
    // callers take them before checking their own.
    std::unique_ptr<VideoPlayerWindow> shownTile(std::int64_t id, const QString &path)
    {
        auto tile = std::make_unique<VideoPlayerWindow>(VideoItem { path, id }, m_engine.get());
        tile->resize(400, 300);
        tile->show();
        return tile;
    }

    // Returns the field name carried by the error. If nothing is thrown, the text in brackets
    // matches no field name, so the comparison fails with a readable message. Other exceptions
    // pass through.
    template<typename F> static QString unsetFieldOf(F &&f)
    {
        try {
            f();
        } catch (const UnsetFieldError &e) {
            return QString::fromStdString(e.field());
        }
        return QStringLiteral("(nothing thrown)");
    }

private slots:
    void initTestCase() { ReportRouter::setInstance(&m_router); }
    // A new engine for each test and each data row, so no commands or reports carry over.
    void init() { m_engine = std::make_unique<RecordingEngine>(); }
    // The router is a member of this object, so its pointer is withdrawn before the object is
    // destroyed.
    void cleanupTestCase() { ReportRouter::setInstance(nullptr); }

    void firstShowBuildsWithTheExactCommands()
    {
        auto tile = std::make_unique<VideoPlayerWindow>(
            VideoItem { QStringLiteral("C:\\Videos\\holiday.mp4"), 0 }, m_engine.get());
        QVERIFY(!tile->hasPlayerContainer()); // nothing before the grid shows it
        QVERIFY(m_engine->commands.isEmpty());
        tile->show();
        // The order counts as well as the text: the player comes first, then the equalizer, and
        // the volume is set both before and after the file is opened.
        QCOMPARE(m_engine->takeCommands(),
                 QStringList({ "createPlayer 0 [--aout=directsound]", "createEqualizer 9",
                               "setPreamplification 10", "setBandAmplification 31.25 10",
                               "setEqualizer 0", "setVolume 0 0.5",
                               "open 0 C:\\Videos\\holiday.mp4 autostart", "setVolume 0 0.5" }));
        VlcPlayerView *view = tile->playerContainer();
        // The player takes its id from the VideoItem, and the commands name it by that number.
        QCOMPARE(view->player()->id(), 0);
        QCOMPARE(view->player()->options(), QStringList { "--aout=directsound" });
        QCOMPARE(view->targetVideo()->player(), view->player());
        QVERIFY(m_engine->frameTarget(view->player()->handle())); // the picture is attached
        QCOMPARE(view->targetVideo()->sizeHint(), QSize(750, 400));
        // The tile's layout: black, 2-pixel inset, the view filling the rest.
        QCOMPARE(tile->contentsMargins(), QMargins(2, 2, 2, 2));
        QCOMPARE(tile->palette().color(QPalette::Window), QColor(Qt::black));
        // With the inset of 2 on each side, a tile 400 wide leaves 396 for the view. The check is
        // retried because the layout may settle only once events have run.
        QTRY_COMPARE(view->geometry(), tile->rect().adjusted(2, 2, -2, -2));
        QTRY_COMPARE(view->targetVideo()->size(), view->size());
        // Hiding and showing again builds nothing.
        tile->hide();
        // The tile already has its player view, so a second show must not build again; a build
        // would record the eight commands once more.
        tile->show();
        QVERIFY(m_engine->takeCommands().isEmpty());
    }

    void idOfTheItemAndEveryBuildUsesTheOneOption()
    {
        auto a = shownTile(7, QStringLiteral("/videos/a.mkv"));
        auto b = shownTile(8, QStringLiteral("/videos/b.avi"));
        const QStringList commands = m_engine->takeCommands();
        // filter() keeps the entries that contain the text, in order, so the other build commands
        // in between do not matter.
        QCOMPARE(commands.filter(QStringLiteral("createPlayer")),
                 QStringList({ "createPlayer 7 [--aout=directsound]",
                               "createPlayer 8 [--aout=directsound]" }));
        QVERIFY(commands.contains(QStringLiteral("open 8 /videos/b.avi autostart")));
    }

    void seekPositionPercentage_data()
    {
        QTest::addColumn<qint64>("duration"); // -1: no report yet
        QTest::addColumn<double>("percentage");
        QTest::addColumn<qint64>("target");
        QTest::newRow("9000 / 50") << qint64(9000) << 50.0 << qint64(4500);
        QTest::newRow("1001 / 33.3") << qint64(1001) << 33.3 << qint64(333);
        // Half of 59 is 29.5 and the target is 29: fractions are cut off, not rounded. The next
        // row shows it too, as 99.99 % of 2999 is 2998.7 and gives 2998.
        QTest::newRow("59 / 50") << qint64(59) << 50.0 << qint64(29);
        QTest::newRow("2999 / 99.99") << qint64(2999) << 99.99 << qint64(2998);
        QTest::newRow("5000 / 100") << qint64(5000) << 100.0 << qint64(5000);
        QTest::newRow("5000 / 0") << qint64(5000) << 0.0 << qint64(0);
        // With no report the duration is still 0, so 75 % of it is a seek to 0, not an error.
        QTest::newRow("none reported yet / 75") << qint64(-1) << 75.0 << qint64(0);
    }
    void seekPositionPercentage()
    {
        QFETCH(qint64, duration);
        QFETCH(double, percentage);
        QFETCH(qint64, target);
        auto tile = shownTile(3, QStringLiteral("/v.mp4"));
        MediaPlayer *player = tile->playerContainer()->player();
        if (duration >= 0) {
            m_engine->reportPosition(3, 10, duration);
            // The target is worked out from the reported duration, so the seek has to wait until
            // the report has reached the player.
            QTRY_COMPARE(player->durationMs(), duration);
        }
        // Drops the build's commands, so that the seek is the only one left to compare.
        m_engine->takeCommands();
        QVERIFY(tile->seekPositionPercentage(percentage));
        QCOMPARE(m_engine->takeCommands(), QStringList { QStringLiteral("seek 3 %1").arg(target) });
        QCOMPARE(player->positionMs(), duration >= 0 ? 10 : 0); // the seek reports nothing itself
    }

    void unsetAndTwiceWrittenFieldsRaiseTheirNames()
    {
        // A view that was never built: reading targetVideo or seeking raises, sending nothing.
        VlcPlayerView view(VideoItem { QStringLiteral("/v.mp4"), 1 }, *m_engine);
        QVERIFY(!view.hasTargetVideo());
        QCOMPARE(unsetFieldOf([&] { view.targetVideo(); }), QStringLiteral("targetVideo"));
        // The error names targetVideo, the field the seek needs, and the empty record below shows
        // that it is raised before a command is sent.
        QCOMPARE(unsetFieldOf([&] { view.seekPositionPercentage(50); }),
                 QStringLiteral("targetVideo"));
        QVERIFY(m_engine->takeCommands().isEmpty());

        // Built once: fine. Built again: the player steps run, then the second write fails
        // and the first MediaView stays.
        view.build();
        MediaView *first = view.targetVideo();
        // The same eight commands that firstShowBuildsWithTheExactCommands lists one by one.
        QCOMPARE(m_engine->takeCommands().size(), 8);
        QCOMPARE(unsetFieldOf([&] { view.build(); }), QStringLiteral("targetVideo"));
        QCOMPARE(view.targetVideo(), first);
        // createPlayer was recorded again, so the second build fails only after it has sent
        // commands to the engine.
        QCOMPARE(m_engine->takeCommands().first(),
                 QStringLiteral("createPlayer 1 [--aout=directsound]"));

        // An unbuilt tile: playerContainer raises; the deck's seek skips it (false, nothing sent).
        VideoPlayerWindow tile(VideoItem { QStringLiteral("/w.mp4"), 2 }, m_engine.get());
        // The two calls differ on purpose: the getter raises, while the seek answers false so that
        // a walk over several tiles can go on.
        QCOMPARE(unsetFieldOf([&] { tile.playerContainer(); }), QStringLiteral("playerContainer"));
        QVERIFY(!tile.seekPositionPercentage(50));
        QVERIFY(m_engine->takeCommands().isEmpty());
    }

    void movedOrReparentedTileKeepsItsPlayer()
    {
        QWidget window;
        window.resize(800, 600);
        auto *rows = new QVBoxLayout(&window);
        QWidget *rowA = new QWidget;
        QWidget *rowB = new QWidget;
        auto *layoutA = new QHBoxLayout(rowA);
        auto *layoutB = new QHBoxLayout(rowB);
        rows->addWidget(rowA);
        rows->addWidget(rowB);
        window.show();

        auto tile = std::make_unique<VideoPlayerWindow>(VideoItem { QStringLiteral("/v.mp4"), 4 },
                                                        m_engine.get());
        layoutA->addWidget(tile.get(), VideoPlayerWindow::kRowWeight);
        // The layout shows an added widget from the event loop, so the first show, and the build
        // with it, has to be awaited.
        QTRY_VERIFY(tile->hasPlayerContainer());
        VlcPlayerView *view = tile->playerContainer();
        MediaPlayer *player = view->player();
        // Taking the commands here also empties the record, so the later check covers the moves
        // alone.
        QCOMPARE(m_engine->takeCommands().filter(QStringLiteral("createPlayer")).size(), 1);

        // A later layout puts the tile in another row, then takes it out and back again.
        layoutB->addWidget(tile.get(), VideoPlayerWindow::kRowWeight);
        QTest::qWait(20);
        // setParent() hides the widget, and without a parent it would be a window of its own,
        // hence the explicit show() further down.
        tile->setParent(nullptr);
        tile->setParent(rowA);
        layoutA->addWidget(tile.get(), VideoPlayerWindow::kRowWeight);
        tile->show();
        // Lets queued layout and show events run, so that a rebuild they caused would be on record
        // before the check.
        QTest::qWait(20);
        QVERIFY(m_engine->takeCommands().isEmpty()); // no second player, no reopen
        QCOMPARE(tile->playerContainer(), view);
        QCOMPARE(view->player(), player);
        QVERIFY(m_engine->frameTarget(player->handle()));
        // Its reports still arrive.
        m_engine->reportPosition(4, 1200, 9000);
        // The report is addressed by id 4, so its arrival shows that the moved tile's player is
        // still the one the engine knows by that id.
        QTRY_COMPARE(player->positionMs(), 1200);
        tile->setParent(nullptr); // the deck owns the tile, not the window
    }

    void reportsChangeStateAndCommandsDoNot()
    {
        auto tile = shownTile(5, QStringLiteral("/v.mp4"));
        MediaPlayer *player = tile->playerContainer()->player();
        QCOMPARE(player->positionMs(), 0);
        QCOMPARE(player->durationMs(), 0);
        QCOMPARE(player->isPlaying(), false);
        QCOMPARE(player->volume(), 1.0); // the build set 0.5, but nothing reported it yet
        QCOMPARE(player->videoSize(), QSize(0, 0));
        // Neither command may change the player's own state: the position stays 0 after a seek to
        // 700 until the engine reports one.
        player->pause();
        player->seek(700);
        QCOMPARE(player->positionMs(), 0);
        m_engine->reportPlaying(5, true);
        m_engine->reportVolume(5, 0.5);
        m_engine->reportVideoSize(5, 640, 360);
        m_engine->reportPosition(5, 250, 4000);
        // The position is reported last, so once it has arrived the three reports before it are
        // expected to be in, and they are compared without waiting.
        QTRY_COMPARE(player->positionMs(), 250);
        QCOMPARE(player->isPlaying(), true);
        QCOMPARE(player->volume(), 0.5);
        QCOMPARE(player->videoSize(), QSize(640, 360));
    }
};

// Tiles are real widgets, so a full QApplication is needed, not just an event loop.
QTEST_MAIN(TestVlcPlayerView)
#include "tst_vlc_player_view.moc"
