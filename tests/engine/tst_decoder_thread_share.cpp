// The decoder module's split of threads between streams, on the real engine: a lone stream
// decodes in more than one thread on a machine with several cores, and when more tiles open,
// every stream moves to its new share at its next key frame, so that all streams' threads
// together about match the cores. Read through the query the module exports.
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "support/playback_rig.h"
#include "vlc_plugin/decode_thread_share.h"

#include <QDir>
#include <QTest>
#include <dlfcn.h>

using namespace pelorin;
using testing::EngineRig;
using testing::PlaybackRig;

namespace {

using ThreadShareQuery = void (*)(int *, int *, int *);

struct Share
{
    int streams = -1;
    int threadsInUse = -1;
    int cores = -1;
};

// 20 s of 320x180 at 30 fps with a key frame every half second.
QString shortGopClip()
{
    return testing::ffmpegFixture(QStringLiteral("short-gop-320x180.mp4"),
                                  { "-f", "lavfi", "-i",
                                    "testsrc2=size=320x180:rate=30:duration=20", "-c:v", "libx264",
                                    "-preset", "veryfast", "-g", "15", "-pix_fmt", "yuv420p" });
}

} // namespace

class TestDecoderThreadShare : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(EngineRig::start(&error), qPrintable(error));
    }

    void cleanupTestCase() { EngineRig::shutdown(); }

    void threadsFollowTheStreams()
    {
        const QString clip = shortGopClip();
        QVERIFY(!clip.isEmpty());
        PlaybackRig rig;
        QVERIFY(rig.dropAndWait({ clip }));
        // The module is loaded once a stream opens: its query is found in it, not elsewhere.
        const QString module
            = QDir(testing::binDirectory())
                  .filePath(QStringLiteral("vlc-plugins/libpelorin_decoder_plugin.so"));
        void *handle = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (handle = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_NOLOAD)),
            20000);
        const auto query
            = reinterpret_cast<ThreadShareQuery>(dlsym(handle, "pelorin_decoder_thread_share"));
        QVERIFY(query);
        const auto share = [query] {
            Share s;
            query(&s.streams, &s.threadsInUse, &s.cores);
            return s;
        };

        QTRY_COMPARE_WITH_TIMEOUT(share().streams, 1, 20000);
        const int cores = share().cores;
        QVERIFY(cores >= 1);
        QTRY_COMPARE_WITH_TIMEOUT(share().threadsInUse, decodeThreadsPerStream(cores, 1), 10000);
        if (cores >= 2)
            QVERIFY(share().threadsInUse > 1);

        // Three more tiles: the first stream gives up its extra threads at a key frame.
        QVERIFY(rig.dropAndWait({ clip, clip, clip }));
        QTRY_COMPARE_WITH_TIMEOUT(share().streams, 4, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(share().threadsInUse, 4 * decodeThreadsPerStream(cores, 4),
                                  20000);
        dlclose(handle);
    }
};

QTEST_MAIN(TestDecoderThreadShare)
#include "tst_decoder_thread_share.moc"
