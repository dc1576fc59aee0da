// The tile grid: the column and row rules (with the choice above 225 tiles), and the
// geometry of the real widget tree in a shown top-level window: equal bands, tiles sharing
// a band's width, the 28-pixel footer, the empty state; tiles are moved, never re-created.
#include "models/deck_store.h"
#include "rules/report_router.h"
#include "support/recording_engine.h"
#include "widgets/app_controls/main_progress_bar.h"
#include "widgets/app_frame/pelorin_app_footer.h"
#include "widgets/main_containers/drag_drop_container.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/main_containers/window_grid.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace pelorin;
using pelorin::testing::RecordingEngine;

namespace {

// Counts how often a tile is re-parented (re-inserted into the widget tree).
class ParentChangeCounter : public QObject
{
public:
    using QObject::QObject;
    QHash<QObject *, int> counts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ParentChange)
            ++counts[watched];
        return false;
    }
};

// A shown top-level window holding only the drop area (and with it the grid), at a fixed
// size, with the real tiles on a recording engine.
struct GridWindow
{
    static constexpr QSize kSize { 600, 628 }; // 600 x 600 for the bands, 28 for the footer

    ReportRouter router;
    RecordingEngine engine { &router };
    DeckStore store { [this](const VideoItem &item) {
        return std::make_unique<VideoPlayerWindow>(item, &engine);
    } };
    QWidget window;
    PelorinDragDropContainer *area = nullptr;

    GridWindow()
    {
        ReportRouter::setInstance(&router);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        area = new PelorinDragDropContainer(store, &window);
        layout->addWidget(area);
        window.setFixedSize(kSize);
        window.show();
    }
    ~GridWindow() { ReportRouter::setInstance(nullptr); }

    WindowGrid *grid() const { return area->grid(); }
    VideoDeck &deck() { return store.read(); }
    QWidget *tile(int i) { return dynamic_cast<QWidget *>(deck().VideoWidgets().at(i)); }

    bool addAndWait(int count)
    {
        QSignalSpy rounds(&store, &DeckStore::rebuilt);
        for (int i = 0; i < count; ++i)
            deck().add(VideoItem { QStringLiteral("/videos/clip %1.mp4").arg(i), 0 });
        return rounds.wait(5000);
    }
};

} // namespace

class TestWindowGrid : public QObject
{
    Q_OBJECT

private slots:
    void columnsAndRows_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("calcGridColumn");
        QTest::addColumn<int>("columnsUsed"); // differs only above 225 tiles
        QTest::addColumn<QList<int>>("rows"); // tiles per band, top to bottom

        auto full = [](int rows, int size) {
            return QList<int>(rows, size);
        };
        QTest::newRow("0") << 0 << 0 << 0 << QList<int> {};
        QTest::newRow("1") << 1 << 1 << 1 << QList<int> { 1 };
        QTest::newRow("2") << 2 << 2 << 2 << QList<int> { 2 };
        QTest::newRow("3") << 3 << 2 << 2 << QList<int> { 2, 1 };
        QTest::newRow("4") << 4 << 2 << 2 << QList<int> { 2, 2 };
        QTest::newRow("5") << 5 << 3 << 3 << QList<int> { 3, 2 };
        QTest::newRow("9") << 9 << 3 << 3 << QList<int> { 3, 3, 3 };
        QTest::newRow("10") << 10 << 4 << 4 << QList<int> { 4, 4, 2 };
        QTest::newRow("16") << 16 << 4 << 4 << QList<int> { 4, 4, 4, 4 };
        QTest::newRow("17") << 17 << 5 << 5 << QList<int> { 5, 5, 5, 2 };
        QTest::newRow("225") << 225 << 15 << 15 << full(15, 15);
        // Above 225 the plain rule gives 0 columns (no tile shown); the grid uses the
        // smallest c with c * c >= n instead and as many rows as needed.
        QTest::newRow("226") << 226 << 0 << 16 << full(14, 16) + QList<int> { 2 };
        QTest::newRow("300") << 300 << 0 << 18 << full(16, 18) + QList<int> { 12 };
    }
    void columnsAndRows()
    {
        QFETCH(int, n);
        QFETCH(int, calcGridColumn);
        QFETCH(int, columnsUsed);
        QFETCH(QList<int>, rows);
        QCOMPARE(WindowGrid::calcGridColumn(n), calcGridColumn);
        QCOMPARE(WindowGrid::layoutColumnCount(n), columnsUsed);
        QCOMPARE(WindowGrid::rowSizes(n, columnsUsed), rows);

        // Every tile gets its own non-empty place, band by band, left to right.
        const QList<QRect> rects = WindowGrid::tileGeometries(n, QSize(1800, 1028));
        QCOMPARE(rects.size(), n);
        QRegion covered;
        for (int i = 0; i < n; ++i) {
            QVERIFY(!rects[i].isEmpty());
            QVERIFY(!covered.intersects(rects[i]));
            covered += rects[i];
            if (i > 0)
                QVERIFY(rects[i].top() > rects[i - 1].top()
                        || rects[i].left() > rects[i - 1].left());
        }
        // ...and together they fill the area above the footer band exactly.
        if (n > 0)
            QCOMPARE(covered, QRegion(0, 0, 1800, 1000));
    }

    void emptyStateShowsTheTextAndNoFooter()
    {
        GridWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QLabel *text = w.grid()->emptyText();
        QVERIFY(text->isVisible());
        QCOMPARE(text->text(), QStringLiteral("Selet video files to play..."));
        QCOMPARE(text->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(text->font(), QApplication::font()); // the default text style
        QCOMPARE(w.grid()->geometry(), QRect(QPoint(0, 0), GridWindow::kSize));
        QVERIFY(w.window.findChildren<PelorinAppFooter *>().isEmpty());
        QVERIFY(w.window.findChildren<MainProgressBar *>().isEmpty());
    }

    void tileRectangles_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<QRect>>("expected");
        QTest::newRow("1: fills the area") << 1 << QList<QRect> { { 0, 0, 600, 600 } };
        QTest::newRow("2: side by side")
            << 2 << QList<QRect> { { 0, 0, 300, 600 }, { 300, 0, 300, 600 } };
        QTest::newRow("3: full-width last tile")
            << 3 << QList<QRect> { { 0, 0, 300, 300 }, { 300, 0, 300, 300 }, { 0, 300, 600, 300 } };
        QTest::newRow("5: thirds above halves") << 5
                                                << QList<QRect> { { 0, 0, 200, 300 },
                                                                  { 200, 0, 200, 300 },
                                                                  { 400, 0, 200, 300 },
                                                                  { 0, 300, 300, 300 },
                                                                  { 300, 300, 300, 300 } };
    }
    void tileRectangles()
    {
        QFETCH(int, n);
        QFETCH(QList<QRect>, expected);
        GridWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(w.addAndWait(n));
        QVERIFY(!w.grid()->emptyText()->isVisible());
        for (int i = 0; i < n; ++i) {
            QWidget *tile = w.tile(i);
            QCOMPARE(tile->parentWidget(), w.grid());
            QVERIFY(tile->isVisible());
            QCOMPARE(tile->geometry(), expected[i]);
        }
        PelorinAppFooter *footer = w.grid()->footer();
        QVERIFY(footer && footer->isVisible());
        QCOMPARE(footer->geometry(), QRect(0, 600, 600, 28));
        QCOMPARE(footer->progressBar()->geometry(), QRect(0, 0, 600, 28)); // full width
        QCOMPARE(w.window.findChildren<MainProgressBar *>().size(), 1);
    }

    void layoutFollowsTheWindowSize()
    {
        GridWindow w;
        QVERIFY(w.addAndWait(3));
        w.window.setFixedSize(801, 529); // 501 for the bands: not evenly divisible
        QTRY_COMPARE(w.grid()->size(), QSize(801, 529));
        const QRect a = w.tile(0)->geometry(), b = w.tile(1)->geometry(), c = w.tile(2)->geometry();
        QVERIFY(qAbs(a.height() - c.height()) <= 1); // equal bands, to the pixel
        QCOMPARE(a.height() + c.height(), 501);
        QCOMPARE(a.width() + b.width(), 801);
        QCOMPARE(c.width(), 801);
        QCOMPARE(w.grid()->footer()->geometry(), QRect(0, 501, 801, 28));
    }

    // When the fifth tile raises the columns from 2 to 3, the tiles are the same objects,
    // only moved; tiles that keep their place are not even re-inserted.
    void tilesAreMovedNeverRecreated()
    {
        GridWindow w;
        QVERIFY(w.addAndWait(4));
        QList<QWidget *> before;
        ParentChangeCounter counter;
        for (int i = 0; i < 4; ++i) {
            before << w.tile(i);
            w.tile(i)->installEventFilter(&counter);
        }
        QCOMPARE(w.tile(2)->geometry(), QRect(0, 300, 300, 300));
        QCOMPARE(w.tile(3)->geometry(), QRect(300, 300, 300, 300));
        PelorinAppFooter *footer = w.grid()->footer();

        QVERIFY(w.addAndWait(1));
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(w.tile(i), before[i]);
            QCOMPARE(counter.counts.value(before[i]), 0);
            QVERIFY(w.tile(i)->isVisible());
        }
        QCOMPARE(w.tile(2)->geometry(), QRect(400, 0, 200, 300)); // moved
        QCOMPARE(w.tile(3)->geometry(), QRect(0, 300, 300, 300)); // moved
        QCOMPARE(w.grid()->findChildren<VideoPlayerWindow *>(Qt::FindDirectChildrenOnly).size(), 5);
        QCOMPARE(w.grid()->footer(), footer);
    }

    void manyTilesInOneDropAreAllPlaced()
    {
        GridWindow w;
        w.window.setFixedSize(1800, 1028);
        QVERIFY(w.addAndWait(300));
        QRegion covered;
        for (int i = 0; i < 300; ++i) {
            QWidget *tile = w.tile(i);
            QVERIFY(tile->isVisible());
            QVERIFY(!tile->geometry().isEmpty());
            QVERIFY(!covered.intersects(tile->geometry()));
            covered += tile->geometry();
        }
        QCOMPARE(covered, QRegion(0, 0, 1800, 1000));
    }

    // The deck owns the tiles: closing the window hands them back instead of deleting them.
    void destroyingTheGridLeavesTheTilesToTheDeck()
    {
        auto w = std::make_unique<GridWindow>();
        QVERIFY(w->addAndWait(2));
        QPointer<QWidget> tile = w->tile(0);
        delete w->area;
        QVERIFY(!tile.isNull());
        QCOMPARE(tile->parentWidget(), nullptr);
        QCOMPARE(w->deck().VideoWidgets().size(), std::size_t(2));
    }
};

QTEST_MAIN(TestWindowGrid)
#include "tst_window_grid.moc"
