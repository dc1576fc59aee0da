// Closing the real window while tiles play (and while others hold files that cannot play):
// every player is stopped and released before the widgets go, without a libVLC thread
// calling into anything destroyed. Runs the application in this process on the X
// display, with videos added through the deck as a user's are.
#include "app/pelorin_application.h"
#include "media/media_player.h"
#include "media/media_view.h"
#include "media/video_surface.h"
#include "models/deck_store.h"
#include "support/fixtures.h"
#include "support/requirement.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

using namespace pelorin;

class TestExitWhilePlaying : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PELORIN_REQUIRE(!qEnvironmentVariableIsEmpty("DISPLAY"),
                        "needs an X display (run through ./test.sh)");
    }

    void closingStopsAndReleasesEveryPlayer()
    {
        auto app = std::make_unique<PelorinApplication>(*qApp);
        QVERIFY2(app->startUp(testing::binDirectory()), qPrintable(app->error()));
        VideoDeck &deck = app->store()->read();
        const QStringList paths { testing::colourSplitClip(QSize(320, 180), 10),
                                  testing::testClip(5), testing::missingFile(), testing::textFile(),
                                  testing::colourSplitClip(QSize(640, 360), 4) };
        for (const QString &path : paths)
            deck.add(VideoItem { path, 0 });
        QTRY_COMPARE(deck.VideoWidgets().size(), std::size_t(paths.size()));
        std::vector<VideoPlayerWindow *> tiles;
        for (DeckTile *t : deck.VideoWidgets())
            tiles.push_back(static_cast<VideoPlayerWindow *>(t));
        // The store rebuilds the grid, which places the tiles.
        for (VideoPlayerWindow *t : tiles)
            QTRY_VERIFY_WITH_TIMEOUT(t->isVisible(), 15000);
        for (VideoPlayerWindow *t : tiles)
            QTRY_VERIFY(t->hasPlayerContainer());
        VideoSurface *first = tiles[0]->playerContainer()->targetVideo()->surface();
        MediaPlayer *firstPlayer = tiles[0]->playerContainer()->player();
        QTRY_VERIFY_WITH_TIMEOUT(firstPlayer->isPlaying(), 15000);
        const quint64 painted = first->framesPainted();
        QTRY_VERIFY_WITH_TIMEOUT(first->framesPainted() > painted + 10, 15000);

        app->window()->close();
        QElapsedTimer closing;
        closing.start();
        app.reset(); // engine shutdown first, then the window, the deck and its tiles
        // Printed, not asserted: bench/run_shutdown_loop.sh holds the figure.
        qInfo("closing took %lld ms", closing.elapsed());
        // Nothing posted from a libVLC thread finds anything to touch now.
        QTest::qWait(300);
    }
};

QTEST_MAIN(TestExitWhilePlaying)
#include "tst_exit_while_playing.moc"
