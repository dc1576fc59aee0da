// The deck and the store: ids, tiles, notifications, live read-only views, the seek walk,
// lazy creation and the coalesced rebuild of observers.
#include "models/deck_store.h"
#include "models/video_deck.h"

#include <QSignalSpy>
#include <QTest>

using namespace pelorin;

namespace {

// A tile that records the seeks it is asked for; `built` says whether its player view exists.
class FakeTile : public DeckTile
{
public:
    // The item is copied, but the log is only borrowed and must outlive the tile.
    FakeTile(const VideoItem &item, QStringList *log)
        : m_item(item)
        , m_log(log)
    {
    }
    const VideoItem &videoItem() const override { return m_item; }
    // False means no player took the seek, and nothing is logged. A double is written in its short
    // form, so item 0 at 50.0 logs "0:50" and at 12.5 logs "0:12.5".
    bool seekPositionPercentage(double p) override
    {
        if (!built)
            return false;
        *m_log << QStringLiteral("%1:%2").arg(m_item.id).arg(p);
        return true;
    }
    bool built = true;

private:
    VideoItem m_item;
    QStringList *m_log;
};

// Counts its rebuilds and notes how many tiles it saw in the last one. The store is held by
// reference, so it has to be declared before its observers.
class CountingObserver final : public DeckObserver
{
public:
    explicit CountingObserver(DeckStore &store)
        : m_store(store)
    {
        // Reading with itself as the argument is what subscribes the observer; the tests make no
        // other call for it.
        m_store.read(this);
    }
    void rebuild() override
    {
        ++rebuilds;
        // The count is taken during the rebuild, so it shows whether the round ran after the adds
        // or between them.
        lastTileCount = m_store.read(this).VideoWidgets().size();
    }
    int rebuilds = 0;
    std::size_t lastTileCount = 0;

private:
    DeckStore &m_store;
};

} // namespace

class TestVideoDeck : public QObject
{
    Q_OBJECT

    QStringList m_seeks;
    // The lambda captures the test object, and its tiles write to m_seeks, so a deck made with it
    // must not outlive the test object.
    VideoDeck::TileFactory factory()
    {
        return [this](const VideoItem &item) {
            return std::make_unique<FakeTile>(item, &m_seeks);
        };
    }
    // The cast is unchecked and holds only for decks filled through factory().
    FakeTile *tile(const VideoDeck &deck, std::size_t i)
    {
        return static_cast<FakeTile *>(deck.VideoWidgets().at(i));
    }

private slots:
    // Runs before each test and each data row; without it the seeks of one row would turn up in
    // the next row's comparison.
    void init() { m_seeks.clear(); }

    void freshDeckIsEmpty()
    {
        VideoDeck deck(factory());
        QVERIFY(deck.VideoItems().empty());
        QVERIFY(deck.VideoWidgets().empty());
        QCOMPARE(deck.nextId(), 0);
    }

    void addGivesIdsTilesAndOneNotificationPerCall_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("one") << QStringList { "C:\\Videos\\holiday.mp4" };
        QTest::newRow("three") << QStringList { "/a.mp4", "/b.mkv", "/c.avi" };
        // Equal paths are not merged: the two entries get ids 0 and 1 and a tile each.
        QTest::newRow("same path twice") << QStringList { "/same.mp4", "/same.mp4" };
    }
    void addGivesIdsTilesAndOneNotificationPerCall()
    {
        QFETCH(QStringList, paths);
        VideoDeck deck(factory());
        int notifications = 0;
        deck.addListener([&] { ++notifications; });
        for (const QString &path : paths)
            deck.add(VideoItem { path, 42 }); // the caller's id is overwritten
        // One add per path, so three paths give three notifications, ids 0 to 2 and a nextId of 3.
        QCOMPARE(notifications, paths.size());
        QCOMPARE(deck.VideoItems().size(), std::size_t(paths.size()));
        QCOMPARE(deck.VideoWidgets().size(), std::size_t(paths.size()));
        QCOMPARE(deck.nextId(), paths.size());
        for (int i = 0; i < paths.size(); ++i) {
            QCOMPARE(deck.VideoItems().at(i).id, i);
            QCOMPARE(deck.VideoItems().at(i).path, paths[i]);
            QCOMPARE(tile(deck, i)->videoItem().id, i); // tile i holds item i
            QCOMPARE(tile(deck, i)->videoItem().path, paths[i]);
        }
    }

    void readOnlyViewsAreLive()
    {
        VideoDeck deck(factory());
        // Both views are taken while the deck is empty. They must refer to the deck's own storage,
        // since a copy would still have size 0 after the add.
        const auto items = deck.VideoItems();
        const auto tiles = deck.VideoWidgets();
        deck.add(VideoItem { "/x.mp4", 0 });
        QCOMPARE(items.size(), std::size_t(1));
        QCOMPARE(tiles.size(), std::size_t(1));
        QCOMPARE(items[0].path, QStringLiteral("/x.mp4"));
        int seen = 0;
        for (DeckTile *t : tiles)
            seen += t != nullptr;
        QCOMPARE(seen, 1);
        // Refusing modification is a compile-time property of the view type.
        static_assert(!std::is_assignable_v<decltype(items[0]), VideoItem>);
        // Checked while compiling: at() has to give a reference to const, or the test does not
        // build.
        static_assert(std::is_const_v<std::remove_reference_t<decltype(items.at(0))>>);
    }

    void setVideosProgressSeeksBuiltTilesInOrderAndSkipsUnbuilt_data()
    {
        QTest::addColumn<int>("tiles");
        QTest::addColumn<QList<int>>("unbuilt");
        QTest::addColumn<double>("percentage");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty deck") << 0 << QList<int> {} << 50.0 << QStringList {};
        QTest::newRow("all built")
            << 3 << QList<int> {} << 50.0 << QStringList { "0:50", "1:50", "2:50" };
        // Tile 1 answers false, and the walk still goes on to tile 2.
        QTest::newRow("unbuilt middle is skipped")
            << 3 << QList<int> { 1 } << 12.5 << QStringList { "0:12.5", "2:12.5" };
        QTest::newRow("newest not shown yet")
            << 2 << QList<int> { 1 } << 100.0 << QStringList { "0:100" };
    }
    void setVideosProgressSeeksBuiltTilesInOrderAndSkipsUnbuilt()
    {
        QFETCH(int, tiles);
        QFETCH(QList<int>, unbuilt);
        QFETCH(double, percentage);
        QFETCH(QStringList, expected);
        VideoDeck deck(factory());
        for (int i = 0; i < tiles; ++i)
            deck.add(VideoItem { QStringLiteral("/v%1.mp4").arg(i), 0 });
        for (int i : unbuilt)
            tile(deck, i)->built = false;
        // Listening starts after the adds, so the count covers the seek walk alone. It stays 0, as
        // a seek changes neither items nor tiles.
        int notifications = 0;
        deck.addListener([&] { ++notifications; });
        // True is expected even for the empty deck and when a tile was skipped.
        QVERIFY(deck.SetVideosProgress(percentage));
        QCOMPARE(m_seeks, expected);
        QCOMPARE(notifications, 0);
        QCOMPARE(deck.nextId(), tiles);
    }

    void storeCreatesTheDeckLazilyAndOnce()
    {
        DeckStore store(factory());
        QVERIFY(!store.hasDeck());
        VideoDeck &first = store.read();
        QVERIFY(store.hasDeck());
        // Addresses are compared, so a second deck with equal contents would fail.
        QCOMPARE(&store.read(), &first);
    }

    void threeAddsInOneEventRebuildEachObserverOnce()
    {
        DeckStore store(factory());
        CountingObserver a(store), b(store);
        // The spy has to exist before the event loop runs, or it could miss the round.
        QSignalSpy rounds(&store, &DeckStore::rebuilt);
        VideoDeck &deck = store.read();
        deck.add(VideoItem { "/a.mp4", 0 });
        deck.add(VideoItem { "/b.mp4", 0 });
        deck.add(VideoItem { "/c.mp4", 0 });
        QCOMPARE(a.rebuilds, 0); // not at once: in the next turn of the loop
        // wait() runs the event loop until the signal comes. The counts are checked right after,
        // so both observers must have been rebuilt by then.
        QVERIFY(rounds.wait(1000));
        QCOMPARE(a.rebuilds, 1);
        QCOMPARE(b.rebuilds, 1);
        QCOMPARE(a.lastTileCount, std::size_t(3));
        QCOMPARE(deck.VideoItems().at(2).id, 2);
        // Gives a second round, had one been queued, time to run and raise the count.
        QTest::qWait(50);
        QCOMPARE(a.rebuilds, 1);
    }

    void unsubscribedObserverIsNotRebuilt()
    {
        DeckStore store(factory());
        // Made on the heap so that it can go while the store lives on. It is unsubscribed before
        // the delete, so that the store does not call rebuild() on a destroyed object.
        auto *gone = new CountingObserver(store);
        CountingObserver stays(store);
        store.unsubscribe(gone);
        delete gone;
        QSignalSpy rounds(&store, &DeckStore::rebuilt);
        store.read().add(VideoItem { "/a.mp4", 0 });
        QVERIFY(rounds.wait(1000));
        // The observer that stayed proves that a round really ran after the other had gone.
        QCOMPARE(stays.rebuilds, 1);
    }
};

// A core application is enough here: the fake tiles draw nothing, and the store's rounds need only
// an event loop.
QTEST_GUILESS_MAIN(TestVideoDeck)
#include "tst_video_deck.moc"
