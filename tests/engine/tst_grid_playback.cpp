// The grid and the master slider with the real engine on real clips: when the fifth video
// raises the columns from 2 to 3, the moved tiles keep their players and keep advancing;
// the slider at 50 sends clips of different lengths to half of their own durations.
// Runs once the tile builds its player view when it is first shown; skips before that.
#include "media/engine_loader.h"
#include "media/media_player.h"
#include "media/report_router.h"
#include "models/deck_store.h"
#include "support/fixtures.h"
#include "widgets/app_controls/main_progress_bar.h"
#include "widgets/app_frame/pelorin_app_footer.h"
#include "widgets/main_containers/drag_drop_container.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/main_containers/window_grid.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace pelorin;

class TestGridPlayback : public QObject
{
    Q_OBJECT

    ReportRouter m_router;
    MediaEngine *m_engine = nullptr;
    std::unique_ptr<DeckStore> m_store;
    std::unique_ptr<QWidget> m_window;
    PelorinDragDropContainer *m_area = nullptr;

    MediaPlayer *player(std::int64_t id) const { return m_router.playerFor(id); }
    VideoPlayerWindow *tile(int i) const
    {
        return dynamic_cast<VideoPlayerWindow *>(m_store->read().VideoWidgets().at(i));
    }
    bool dropAndWait(const QStringList &paths)
    {
        QSignalSpy rounds(m_store.get(), &DeckStore::rebuilt);
        m_area->addDroppedPaths(paths);
        return rounds.wait(5000);
    }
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
        ReportRouter::setInstance(&m_router);
        QString error;
        m_engine = EngineLoader::start(&m_router, &error, testing::binDirectory());
        QVERIFY2(m_engine, qPrintable(error));
    }

    void init()
    {
        MediaEngine *engine = m_engine;
        m_store = std::make_unique<DeckStore>([engine](const VideoItem &item) {
            return std::make_unique<VideoPlayerWindow>(item, engine);
        });
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_area = new PelorinDragDropContainer(*m_store, m_window.get());
        layout->addWidget(m_area);
        m_window->setFixedSize(960, 568);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // Players stop with their tiles; the deck (and the tiles) go after the window.
        m_window.reset();
        m_store.reset();
    }

    void cleanupTestCase()
    {
        if (m_engine)
            m_engine->shutdown();
        ReportRouter::setInstance(nullptr);
    }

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

        MainProgressBar *slider = m_area->grid()->footer()->progressBar();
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
