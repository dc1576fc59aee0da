// The footer and its master slider in a shown window: a click sends one value to every
// tile, a drag a stream of them, in order and unmerged; the label rounds halves away from
// zero and shows above the thumb while dragging; a change of the deck puts the slider back
// to 0 without seeking; keys follow Qt's slider keys; a failing tile never escapes.
#include "media/media_player.h"
#include "models/deck_store.h"
#include "rules/report_router.h"
#include "support/recording_engine.h"
#include "widgets/app_controls/main_progress_bar.h"
#include "widgets/app_frame/pelorin_app_footer.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/main_containers/window_grid.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <stdexcept>

using namespace pelorin;
using pelorin::testing::RecordingEngine;

namespace {

// A tile widget that records the seeks it is asked for as "id:percentage".
class FakeTile : public QWidget, public DeckTile
{
public:
    FakeTile(const VideoItem &item, QStringList *log)
        : m_item(item)
        , m_log(log)
    {
    }
    const VideoItem &videoItem() const override { return m_item; }
    // The throw comes before the log entry, so a tile that fails leaves no trace in the log. That
    // is how a test tells which tiles were reached.
    bool seekPositionPercentage(double percentage) override
    {
        if (throws)
            throw std::runtime_error("player view gone");
        *m_log << QStringLiteral("%1:%2").arg(m_item.id).arg(percentage);
        return true;
    }
    bool throws = false;

private:
    VideoItem m_item;
    QStringList *m_log;
};

// A shown window holding the grid alone; the slider's track is then 600 pixels long
// (12 pixels kept free at each end for the halo), so x = 12 + 6 * value.
struct SliderWindow
{
    static constexpr int kWidth = 624;

    // Member order matters here. Tiles write into seeks and the store's function reads factory, so
    // both are declared before store and outlive it. The window comes after store, so the grid, a
    // child of the window, is destroyed before the store it was given.
    QStringList seeks;
    std::function<std::unique_ptr<DeckTile>(const VideoItem &)> factory
        = [this](const VideoItem &item) {
              return std::make_unique<FakeTile>(item, &seeks);
          };
    // Looks up factory on each call instead of copying it, so a test can assign another one after
    // construction, as long as it does so before adding the first tile.
    DeckStore store { [this](const VideoItem &item) {
        return factory(item);
    } };
    QWidget window;
    WindowGrid *grid = nullptr;

    SliderWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        // Without margins the grid takes the full 624 pixels. Any margin would shorten the track
        // and break the pixel arithmetic in at().
        layout->setContentsMargins(0, 0, 0, 0);
        grid = new WindowGrid(store, &window);
        layout->addWidget(grid);
        window.setFixedSize(kWidth, 428);
        window.show();
    }

    VideoDeck &deck() { return store.read(); }
    // Adds the items in one go, then runs the event loop until the store reports a rebuild. The
    // wait counts only signals that arrive after it starts, so a rebuild reported from inside
    // add() would not satisfy it. Returns false after five seconds without one.
    bool addAndWait(int count)
    {
        QSignalSpy rounds(&store, &DeckStore::rebuilt);
        for (int i = 0; i < count; ++i)
            deck().add(VideoItem { QStringLiteral("/v/%1.mp4").arg(deck().nextId()), 0 });
        return rounds.wait(5000);
    }
    // Null while the grid has no footer, which is the case before the first tile.
    MainProgressBar *slider() const
    {
        return grid->footer() ? grid->footer()->progressBar() : nullptr;
    }
    // One unit is six pixels, so halves still land on a whole pixel: 99.5 gives 12 + 597 = 609. A
    // value that is not a multiple of 1/6 would be truncated to a slightly lower one.
    static QPoint at(double value) { return QPoint(12 + int(6 * value), 14); }
};

// Keeps only seek commands, so whatever else the engine recorded does not affect a comparison.
// Order is preserved.
QStringList seeksOf(const QStringList &commands)
{
    return commands.filter(QRegularExpression(QStringLiteral("^seek ")));
}

} // namespace

class TestMasterSlider : public QObject
{
    Q_OBJECT

private slots:
    // The 0.5 row is the one that tells this rule from rounding halves to even, which would give
    // 0; 49.5 and 99.5 come out the same either way. 49.49 catches rounding in two stages, through
    // 49.5 to 50.
    void labelRoundsHalvesAwayFromZero_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0.0 << "0";
        QTest::newRow("0.4") << 0.4 << "0";
        QTest::newRow("0.5") << 0.5 << "1";
        QTest::newRow("49.49") << 49.49 << "49";
        QTest::newRow("49.5") << 49.5 << "50";
        QTest::newRow("99.5") << 99.5 << "100";
        QTest::newRow("100") << 100.0 << "100";
    }
    void labelRoundsHalvesAwayFromZero()
    {
        QFETCH(double, value);
        QFETCH(QString, label);
        QCOMPARE(MainProgressBar::labelFor(value), label);
        MainProgressBar slider;
        slider.setSliderValue(value);
        QCOMPARE(slider.sliderValue(), value); // a real value, not a whole step
        QCOMPARE(slider.label(), label);
    }

    void firstTileShowsTheSliderAtZeroAcrossTheFooter()
    {
        SliderWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(!w.slider());
        QVERIFY(w.addAndWait(1));
        QVERIFY(w.slider() && w.slider()->isVisible());
        QCOMPARE(w.slider()->sliderValue(), 0.0);
        QCOMPARE(w.slider()->label(), QStringLiteral("0"));
        QCOMPARE(w.slider()->width(), SliderWindow::kWidth);
        // Confirms the 12 pixel offset that at() relies on.
        QCOMPARE(w.slider()->thumbCenterX(0), 12.0);
        QVERIFY(w.seeks.isEmpty());
    }

    void clickOnTheTrackSendsOneValueToEveryTile()
    {
        SliderWindow w;
        QVERIFY(w.addAndWait(2));
        MainProgressBar *slider = w.slider();
        QTest::mouseClick(slider, Qt::LeftButton, {}, SliderWindow::at(25));
        // Exactly one entry per tile: a click is a press and a release, and a second send on
        // release would double the list.
        QCOMPARE(w.seeks, (QStringList { "0:25", "1:25" }));
        QCOMPARE(slider->sliderValue(), 25.0);
        QCOMPARE(slider->label(), QStringLiteral("25"));
        QVERIFY(!slider->isValueIndicatorShown());
        // Clicking where the thumb already stands still moves every tile there.
        w.seeks.clear();
        QTest::mouseClick(slider, Qt::LeftButton, {}, SliderWindow::at(25));
        QCOMPARE(w.seeks, (QStringList { "0:25", "1:25" }));
    }

    void dragSendsEveryValueToEveryTileAndShowsTheLabel()
    {
        SliderWindow w;
        QVERIFY(w.addAndWait(2));
        MainProgressBar *slider = w.slider();
        // The thumb already stands at 0, yet the press alone sends 0 and shows the label, before
        // any movement.
        QTest::mousePress(slider, Qt::LeftButton, {}, SliderWindow::at(0));
        QVERIFY(slider->isValueIndicatorShown());
        QCOMPARE(slider->valueIndicatorText(), QStringLiteral("0"));
        QTest::mouseMove(slider, SliderWindow::at(10));
        QTest::mouseMove(slider, SliderWindow::at(10) + QPoint(0, 3)); // same value: nothing
        QTest::mouseMove(slider, SliderWindow::at(50));
        QCOMPARE(slider->valueIndicatorText(), QStringLiteral("50"));
        QCOMPARE(slider->sliderValue(), 50.0);
        // x = 664 would be (664 - 12) / 6, about 108.7, and is clamped to 100. The next move
        // clamps to the same value, so the two together add a single pair of entries.
        QTest::mouseMove(slider, QPoint(SliderWindow::kWidth + 40, 14)); // past the end
        QTest::mouseMove(slider, QPoint(SliderWindow::kWidth + 80, 14)); // still 100
        QTest::mouseMove(slider, SliderWindow::at(99.5));
        QCOMPARE(slider->valueIndicatorText(), QStringLiteral("100"));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, SliderWindow::at(99.5));
        QVERIFY(!slider->isValueIndicatorShown());
        // Five values times two tiles. Each value reaches both tiles before the next one is sent,
        // and the release at 99.5 adds nothing because the last move already sent it.
        QCOMPARE(w.seeks,
                 (QStringList { "0:0", "1:0", "0:10", "1:10", "0:50", "1:50", "0:100", "1:100",
                                "0:99.5", "1:99.5" }));
        QCOMPARE(slider->sliderValue(), 99.5);
        // Moves after the release are not a drag.
        QTest::mouseMove(slider, SliderWindow::at(20));
        QCOMPARE(w.seeks.size(), 10);
    }

    void deckChangeResetsToZeroWithoutSeeking()
    {
        SliderWindow w;
        QVERIFY(w.addAndWait(2));
        QTest::mouseClick(w.slider(), Qt::LeftButton, {}, SliderWindow::at(70));
        QCOMPARE(w.slider()->sliderValue(), 70.0);
        // Emptied before the deck changes, so a seek caused by the reset would be the only thing
        // in the log.
        w.seeks.clear();
        QVERIFY(w.addAndWait(1));
        QCOMPARE(w.slider()->sliderValue(), 0.0);
        QCOMPARE(w.slider()->label(), QStringLiteral("0"));
        QVERIFY(w.seeks.isEmpty());
        // The next move sends every tile, the new one too.
        QTest::mouseClick(w.slider(), Qt::LeftButton, {}, SliderWindow::at(10));
        QCOMPARE(w.seeks, (QStringList { "0:10", "1:10", "2:10" }));
    }

    void keysFollowQtSliderKeys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("end, home")
            << QList<int> { Qt::Key_End, Qt::Key_Home } << QStringList { "100", "0" };
        // Arrows step by 1 and page keys by 10, so the value runs 0, 1, 2, 12, 11, 1, 0.
        QTest::newRow("steps") << QList<int> { Qt::Key_Right, Qt::Key_Up,       Qt::Key_PageUp,
                                               Qt::Key_Left,  Qt::Key_PageDown, Qt::Key_Down }
                               << QStringList { "1", "2", "12", "11", "1", "0" };
        // A key pressed at either end still sends the unchanged value, unlike a drag move that
        // stays on the same value.
        QTest::newRow("clamped") << QList<int> { Qt::Key_Left, Qt::Key_End, Qt::Key_PageUp }
                                 << QStringList { "0", "100", "100" };
    }
    void keysFollowQtSliderKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, values);
        SliderWindow w;
        QVERIFY(w.addAndWait(1));
        // Qt gives keyboard focus only within the active window, so activation has to come before
        // setFocus.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.slider()->setFocus(Qt::TabFocusReason);
        QStringList expected;
        for (const QString &v : values)
            expected << QStringLiteral("0:") + v;
        for (int key : keys)
            QTest::keyClick(w.slider(), Qt::Key(key));
        QCOMPARE(w.seeks, expected);
    }

    void aFailingTileKeepsThePreviousValue()
    {
        SliderWindow w;
        QVERIFY(w.addAndWait(2));
        QTest::mouseClick(w.slider(), Qt::LeftButton, {}, SliderWindow::at(30));
        // The cast is unchecked and holds because this window's factory builds only FakeTile.
        static_cast<FakeTile *>(w.deck().VideoWidgets().at(1))->throws = true;
        QTest::mouseClick(w.slider(), Qt::LeftButton, {}, SliderWindow::at(60));
        // The first tile has already moved to 60 when the second throws, and that seek is not
        // taken back. Only the slider keeps 30.
        QCOMPARE(w.seeks, (QStringList { "0:30", "1:30", "0:60" }));
        QCOMPARE(w.slider()->sliderValue(), 30.0);
    }

    // With the real tile on the recording engine: each tile's own player gets the share of
    // the duration it last reported. Runs once tiles build their player view when shown.
    void realTilesSeekTheirOwnPlayers()
    {
        // Locals are destroyed in reverse order: the window, the engine, the instance guard, then
        // the router. The guard must therefore stay above the window, and the engine, which the
        // factory captures by reference, must too.
        ReportRouter router;
        struct RouterInstance // set for as long as the tiles below live
        {
            explicit RouterInstance(ReportRouter *r) { ReportRouter::setInstance(r); }
            ~RouterInstance() { ReportRouter::setInstance(nullptr); }
        } instance(&router);
        RecordingEngine engine(&router);
        SliderWindow w;
        w.factory = [&engine](const VideoItem &item) {
            return std::make_unique<VideoPlayerWindow>(item, &engine);
        };
        QVERIFY(w.addAndWait(2));
        auto *tile = static_cast<VideoPlayerWindow *>(w.deck().VideoWidgets().at(1));
        QTRY_VERIFY(tile->hasPlayerContainer());
        engine.reportPosition(0, 1000, 10000);
        engine.reportPosition(1, 500, 4000);
        // The player may not be registered yet, so a missing one counts as duration 0 and the
        // check is retried. Without a known duration there is nothing to take a percentage of.
        QTRY_COMPARE(router.playerFor(1) ? router.playerFor(1)->durationMs() : 0, 4000);
        // Discards what was recorded during setup, so the next list starts with the click.
        engine.takeCommands();

        QTest::mouseClick(w.slider(), Qt::LeftButton, {}, SliderWindow::at(50));
        // Half of 10000 and half of 4000. The reported positions, 1000 and 500, play no part.
        QCOMPARE(seeksOf(engine.takeCommands()), (QStringList { "seek 0 5000", "seek 1 2000" }));

        QTest::mousePress(w.slider(), Qt::LeftButton, {}, SliderWindow::at(0));
        QTest::mouseMove(w.slider(), SliderWindow::at(25));
        QTest::mouseMove(w.slider(), SliderWindow::at(100));
        QTest::mouseRelease(w.slider(), Qt::LeftButton, {}, SliderWindow::at(100));
        QCOMPARE(seeksOf(engine.takeCommands()),
                 (QStringList { "seek 0 0", "seek 1 0", "seek 0 2500", "seek 1 1000",
                                "seek 0 10000", "seek 1 4000" }));

        QVERIFY(w.addAndWait(1));
        QCOMPARE(w.slider()->sliderValue(), 0.0);
        QVERIFY(seeksOf(engine.takeCommands()).isEmpty());
    }
};

// Widgets need a QApplication, which this main creates. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMasterSlider)
#include "tst_master_slider.moc"
