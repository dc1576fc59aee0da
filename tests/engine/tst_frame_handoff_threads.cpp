// The frame hand-off between libVLC's video threads and the UI thread, run under
// ThreadSanitizer by scripts/sanitize.sh (label `threads`): frames flow into video surfaces
// while the surfaces are resized, targets are swapped and detached, players seek and are
// released mid-frame, and reports arrive from libVLC's event threads.
#include "media/media_player.h"
#include "media/video_surface.h"
#include "rules/report_router.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>

using namespace pelorin;
using testing::EngineRig;

class TestFrameHandoffThreads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // ffmpeg runs before libVLC's threads exist: ThreadSanitizer cannot follow a fork
        // from a process that already runs several threads.
        QVERIFY(!testing::testClip(30).isEmpty());
        QString error;
        QVERIFY2(EngineRig::start(&error), qPrintable(error));
    }

    void cleanupTestCase() { EngineRig::shutdown(); }

    void framesWhileResizingSwappingAndReleasing()
    {
        const QString clip = testing::testClip(30);
        QVERIFY(!clip.isEmpty());
        MediaEngine &engine = *EngineRig::engine();
        QWidget window;
        window.resize(640, 360);
        std::vector<std::unique_ptr<MediaPlayer>> players;
        std::vector<VideoSurface *> surfaces;
        for (int i = 0; i < 3; ++i) {
            auto *surface = new VideoSurface(&window);
            surface->setGeometry(i * 200, 0, 200, 120);
            surfaces.push_back(surface);
            players.push_back(std::make_unique<MediaPlayer>(engine, 9000 + i, QStringList()));
            players.back()->setFrameTarget(surface);
            players.back()->open(clip, true);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(surfaces[0]->framesPainted() > 5
                                     && surfaces[1]->framesPainted() > 5
                                     && surfaces[2]->framesPainted() > 5,
                                 30000);

        QElapsedTimer storm;
        storm.start();
        for (int step = 0; storm.elapsed() < 4000; ++step) {
            surfaces[0]->resize(100 + (step * 37) % 300, 60 + (step * 53) % 200);
            surfaces[1]->setVisible(step % 4 != 0);
            if (step % 5 == 0) // detach and re-attach while frames are in flight
                players[2]->setFrameTarget(step % 10 == 0 ? nullptr : surfaces[2]);
            if (step % 7 == 0)
                players[1]->seek((step * 900) % 25000);
            QTest::qWait(10);
        }
        players[2]->setFrameTarget(surfaces[2]);
        const quint64 painted = surfaces[2]->framesPainted();
        QTRY_VERIFY_WITH_TIMEOUT(surfaces[2]->framesPainted() > painted + 5, 20000);

        // Released mid-playback, the way a tile goes: detach from the view, then the player.
        players[0]->setFrameTarget(nullptr);
        players[0].reset();
        delete surfaces[0];
        QTest::qWait(200); // posted repaints and reports for the released player are dropped
        const quint64 still = surfaces[1]->framesPainted();
        surfaces[1]->show();
        QTRY_VERIFY_WITH_TIMEOUT(surfaces[1]->framesPainted() > still + 5, 20000);
        for (auto &p : players) {
            if (p)
                p->setFrameTarget(nullptr);
        }
        players.clear();
    }
};

QTEST_MAIN(TestFrameHandoffThreads)
#include "tst_frame_handoff_threads.moc"
