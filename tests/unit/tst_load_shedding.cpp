// The decoder module's plain parts: the shedding ladder (climbs on late pictures over the
// rungs its codec has, steps down after calm, skips to a key frame when hopeless or when the
// top rung does not hold, shows late pictures up to its lag allowance and keeps a later
// stream's picture moving, gives up waiting for a key
// frame after a bound), the key-frame probe over H.264 and HEVC access units in both
// framings, and the split of decoding threads between streams.
#include "vlc_plugin/decode_thread_share.h"
#include "vlc_plugin/key_frame_probe.h"
#include "vlc_plugin/load_shedding_policy.h"

#include <QTest>
#include <vector>

using namespace pelorin;

Q_DECLARE_METATYPE(pelorin::VideoCodec)

namespace {
constexpr std::int64_t kMs = 1000;
constexpr std::int64_t kFrame = 33 * kMs;

// Feeds pictures every frame interval from `start` for `duration`, all `lateness` late.
std::int64_t feed(LoadSheddingPolicy &policy, std::int64_t start, std::int64_t duration,
                  std::int64_t lateness)
{
    std::int64_t t = start;
    for (; t < start + duration; t += kFrame)
        policy.onPicture(t, lateness, kFrame);
    return t;
}

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}
} // namespace

class TestLoadShedding : public QObject
{
    Q_OBJECT
private slots:
    void latePicturesClimbOneRungAtATime()
    {
        LoadSheddingPolicy policy;
        QCOMPARE(policy.level(), LoadSheddingPolicy::Full);
        // Pictures that arrive just on time (inside the margin) are at risk: one rung a gap.
        std::int64_t t = feed(policy, 0, 200 * kMs, -5 * kMs);
        QCOMPARE(policy.level(), LoadSheddingPolicy::SkipNonRefDeblock);
        t = feed(policy, t, 2000 * kMs, 100 * kMs);
        QCOMPARE(policy.level(), LoadSheddingPolicy::MaxLevel);
        QVERIFY(!policy.skipToKeyFrame());
    }

    void calmStepsDownAndAFailedStepDownWaitsLonger()
    {
        LoadSheddingPolicy policy;
        std::int64_t t = feed(policy, 0, 2000 * kMs, 100 * kMs);
        QCOMPARE(policy.level(), LoadSheddingPolicy::MaxLevel);
        // Early by two frames and more for the calm time: one rung down.
        t = feed(policy, t, 1600 * kMs, -200 * kMs);
        QCOMPARE(policy.level(), LoadSheddingPolicy::SkipAllDeblock);
        // That rung is too low: late again at once, back up.
        t = feed(policy, t, 300 * kMs, 100 * kMs);
        QCOMPARE(policy.level(), LoadSheddingPolicy::MaxLevel);
        // The next step down now needs a longer calm spell.
        t = feed(policy, t, 1600 * kMs, -200 * kMs);
        QCOMPARE(policy.level(), LoadSheddingPolicy::MaxLevel);
        feed(policy, t, 2000 * kMs, -200 * kMs);
        QCOMPARE(policy.level(), LoadSheddingPolicy::SkipAllDeblock);
    }

    void hopelessLatenessSkipsToTheNextKeyFrame_data()
    {
        QTest::addColumn<std::int64_t>("keyInterval"); // 0: no key frame seen yet
        QTest::addColumn<std::int64_t>("lateness");
        QTest::addColumn<bool>("skips");
        QTest::newRow("short gop, 2 s late") << 1000 * kMs << 2000 * kMs << true;
        QTest::newRow("short gop, 1 s late") << 1000 * kMs << 1000 * kMs << false;
        QTest::newRow("long gop, 2 s late: lags instead") << 8000 * kMs << 2000 * kMs << false;
        QTest::newRow("long gop, 5 s late") << 8000 * kMs << 5000 * kMs << true;
        QTest::newRow("unknown gop, 2 s late") << std::int64_t(0) << 2000 * kMs << false;
    }

    void hopelessLatenessSkipsToTheNextKeyFrame()
    {
        QFETCH(std::int64_t, keyInterval);
        QFETCH(std::int64_t, lateness);
        QFETCH(bool, skips);
        LoadSheddingPolicy policy;
        if (keyInterval > 0) {
            policy.onKeyFrame(1000 * kMs);
            policy.onKeyFrame(1000 * kMs + keyInterval);
        }
        policy.onPicture(0, lateness, kFrame);
        QCOMPARE(policy.skipToKeyFrame(), skips);
        if (skips) {
            QCOMPARE(policy.level(), LoadSheddingPolicy::MaxLevel);
            policy.onKeyFrame(0);
            QVERIFY(!policy.skipToKeyFrame());
        }
    }

    // A picture decoded late is shown while the stream lags by less than its allowance; later
    // ones (and, for intra-only codecs, pictures not decoded yet, beyond the drop lateness)
    // only one a quarter second, so the tile's picture still moves.
    void latePicturesShownUpToTheLagAllowance_data()
    {
        QTest::addColumn<std::int64_t>("lateness");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<int>("minShown"); // of the 31 pictures of one second
        QTest::addColumn<int>("maxShown");
        QTest::newRow("on time") << std::int64_t(0) << true << 31 << 31;
        QTest::newRow("decoded, 0.3 s late: behind the sound") << 300 * kMs << true << 31 << 31;
        QTest::newRow("decoded, 0.6 s late") << 600 * kMs << true << 4 << 5;
        QTest::newRow("not decoded yet, 10 ms late") << 10 * kMs << false << 31 << 31;
        QTest::newRow("not decoded yet, 0.1 s late") << 100 * kMs << false << 4 << 5;
        QTest::newRow("refreshes gradually, decoded, 0.3 s late") << 300 * kMs << true << 4 << 5;
    }

    void latePicturesShownUpToTheLagAllowance()
    {
        QFETCH(std::int64_t, lateness);
        QFETCH(bool, decoded);
        QFETCH(int, minShown);
        QFETCH(int, maxShown);
        LoadSheddingPolicy policy;
        policy.onKeyFrame(1000 * kMs);
        if (QByteArray(QTest::currentDataTag()).startsWith("refreshes gradually"))
            policy.onRecoveryPoint();
        else
            policy.onKeyFrame(2000 * kMs);
        int shown = 0;
        for (std::int64_t t = 0; t < 1000 * kMs; t += kFrame)
            shown += policy.shouldShow(t, lateness, decoded) ? 1 : 0;
        QVERIFY2(shown >= minShown && shown <= maxShown, qPrintable(QString::number(shown)));
    }

    void aFlushForgetsTheSkipAndTheLastKeyFrame()
    {
        LoadSheddingPolicy policy;
        policy.onKeyFrame(1000 * kMs);
        policy.onKeyFrame(2000 * kMs); // 1 s apart: short
        policy.onPicture(0, 2000 * kMs, kFrame);
        QVERIFY(policy.skipToKeyFrame());
        policy.onFlush();
        QVERIFY(!policy.skipToKeyFrame());
        // After the seek the next key frame measures no interval against the old one.
        policy.onKeyFrame(90000 * kMs);
        policy.onPicture(kFrame, 2000 * kMs, kFrame);
        QVERIFY(policy.skipToKeyFrame()); // still the 1-s interval learnt before
    }

    void climbsOnlyTheRungsTheCodecHas_data()
    {
        using P = LoadSheddingPolicy;
        QTest::addColumn<unsigned>("rungs");
        QTest::addColumn<QList<int>>("climb"); // the levels after each step up
        QTest::newRow("all rungs") << P::kAllRungs
                                   << QList<int> { P::SkipNonRefDeblock, P::SkipAllDeblock,
                                                   P::SkipNonRefFrames, P::SkipNonRefFrames };
        QTest::newRow("unreferenced frames only (MPEG family)")
            << P::rung(P::SkipNonRefFrames)
            << QList<int> { P::SkipNonRefFrames, P::SkipNonRefFrames };
        QTest::newRow("none (VP9, AV1, intra-only)") << 0u << QList<int> { P::Full, P::Full };
    }

    void climbsOnlyTheRungsTheCodecHas()
    {
        QFETCH(unsigned, rungs);
        QFETCH(QList<int>, climb);
        LoadSheddingPolicy policy;
        policy.setRungs(rungs);
        std::int64_t t = 0;
        for (int expected : climb) {
            t = feed(policy, t, 100 * kMs, -5 * kMs); // at risk: one step up
            QCOMPARE(int(policy.level()), expected);
            t = feed(policy, t, 300 * kMs, -50 * kMs); // holding: neither late nor calm
        }
        QCOMPARE(int(policy.topLevel()), climb.last());
        // And down again the same way after calm.
        feed(policy, t, 20000 * kMs, -200 * kMs);
        QCOMPARE(policy.level(), LoadSheddingPolicy::Full);
    }

    // On its top rung a stream later than its lag allowance jumps to its next key frame,
    // whatever its key frames' distance; one still climbing lags on.
    void whenTheTopRungDoesNotHoldItSkipsToAKeyFrame_data()
    {
        using P = LoadSheddingPolicy;
        QTest::addColumn<unsigned>("rungs");
        QTest::addColumn<bool>("climbFirst"); // 2 s of late pictures first: on the top rung
        QTest::addColumn<std::int64_t>("keyInterval");
        QTest::addColumn<std::int64_t>("lateness");
        QTest::addColumn<bool>("skips");
        QTest::newRow("no rungs, short gop, 0.6 s late")
            << 0u << false << 500 * kMs << 600 * kMs << true;
        QTest::newRow("no rungs, 0.3 s late: shown behind the sound")
            << 0u << false << 500 * kMs << 300 * kMs << false;
        QTest::newRow("no rungs, long gop, 0.6 s late")
            << 0u << false << 8000 * kMs << 600 * kMs << true;
        QTest::newRow("all rungs, still on the first")
            << P::kAllRungs << false << 500 * kMs << 600 * kMs << false;
        QTest::newRow("all rungs climbed, long gop, 0.6 s late")
            << P::kAllRungs << true << 8000 * kMs << 600 * kMs << true;
        QTest::newRow("all rungs climbed, 0.3 s late")
            << P::kAllRungs << true << 8000 * kMs << 300 * kMs << false;
        QTest::newRow("unreferenced frames skipped, 0.6 s late")
            << P::rung(P::SkipNonRefFrames) << true << 500 * kMs << 600 * kMs << true;
        QTest::newRow("refreshes gradually, 0.6 s late: lags on")
            << P::rung(P::SkipNonRefFrames) << true << std::int64_t(-1) << 600 * kMs << false;
    }

    void whenTheTopRungDoesNotHoldItSkipsToAKeyFrame()
    {
        QFETCH(unsigned, rungs);
        QFETCH(bool, climbFirst);
        QFETCH(std::int64_t, keyInterval);
        QFETCH(std::int64_t, lateness);
        QFETCH(bool, skips);
        LoadSheddingPolicy policy;
        policy.setRungs(rungs);
        policy.onKeyFrame(1000 * kMs);
        if (keyInterval < 0)
            policy.onRecoveryPoint(); // -1: recovery points after the first key frame
        else
            policy.onKeyFrame(1000 * kMs + keyInterval);
        std::int64_t t = 0;
        if (climbFirst) {
            t = feed(policy, t, 2000 * kMs, 100 * kMs);
            QCOMPARE(policy.level(), policy.topLevel());
            QVERIFY(!policy.skipToKeyFrame());
        }
        policy.onPicture(t + 1000 * kMs, lateness, kFrame);
        QCOMPARE(policy.skipToKeyFrame(), skips);
    }

    // A stream can come out of a restart late (its decoding since the key frame took longer
    // than the wait): its allowance counts from there (else it jumped again at its first
    // picture and showed nothing), and from less once it has caught up some of it.
    void theLagAllowanceCountsFromTheLeastLatenessSinceARestart()
    {
        LoadSheddingPolicy policy;
        policy.setRungs(0); // nothing to shed: on the top rung at once
        policy.onKeyFrame(500 * kMs);
        policy.restartAtKeyFrame();
        policy.onKeyFrame(8500 * kMs); // key frames 8 s apart: hopeless only at 4 s
        std::int64_t t = 1000 * kMs;
        policy.onPicture(t, 1200 * kMs, kFrame); // out of the restart, 1.2 s late
        QVERIFY(!policy.skipToKeyFrame());
        QVERIFY(policy.shouldShow(t, 1200 * kMs));
        t += 300 * kMs;
        policy.onPicture(t, 1600 * kMs, kFrame); // 0.4 s later than that: shown, no jump
        QVERIFY(!policy.skipToKeyFrame());
        QVERIFY(policy.shouldShow(t, 1600 * kMs));
        t += 300 * kMs;
        policy.onPicture(t, 900 * kMs, kFrame); // caught up some
        t += 300 * kMs;
        policy.onPicture(t, 1500 * kMs, kFrame); // 0.6 s later than the least: jump
        QVERIFY(policy.skipToKeyFrame());
        // A flush forgets it: after a seek the allowance counts from on time again.
        policy.onFlush();
        t += 300 * kMs;
        QVERIFY(policy.shouldShow(t, 0));
        QVERIFY(!policy.shouldShow(t + kFrame, 600 * kMs));
        policy.onPicture(t + kFrame, 600 * kMs, kFrame);
        QVERIFY(policy.skipToKeyFrame());
    }

    void aRestartWaitsForAKeyFrameOnlySoLong_data()
    {
        QTest::addColumn<QList<std::int64_t>>("packets"); // stream times of non-key packets
        QTest::addColumn<int>("skipped");
        QTest::addColumn<std::int64_t>("keyInterval"); // 0: not known
        const std::int64_t f = kFrame;
        QTest::newRow("within the bound")
            << QList<std::int64_t> { 1, 10 * f, 80 * f } << 3 << std::int64_t(0);
        QTest::newRow("past the bound: decodes on")
            << QList<std::int64_t> { 1000 * kMs, 2000 * kMs, 3999 * kMs, 4000 * kMs, 4100 * kMs }
            << 3 << std::int64_t(0);
        QTest::newRow("key frames 4 s apart: waits 6 s")
            << QList<std::int64_t> { 1000 * kMs, 5000 * kMs, 6999 * kMs, 7000 * kMs } << 3
            << 4000 * kMs;
        QTest::newRow("no stream times: counts packets")
            << QList<std::int64_t>(301, 0) << 300 << std::int64_t(0);
    }

    void aRestartWaitsForAKeyFrameOnlySoLong()
    {
        QFETCH(QList<std::int64_t>, packets);
        QFETCH(int, skipped);
        QFETCH(std::int64_t, keyInterval);
        LoadSheddingPolicy policy;
        if (keyInterval > 0) {
            policy.onKeyFrame(100 * kMs);
            policy.onKeyFrame(100 * kMs + keyInterval);
        }
        policy.restartAtKeyFrame();
        int n = 0;
        for (std::int64_t t : packets) {
            if (!policy.skipPacket(t))
                break;
            ++n;
        }
        QCOMPARE(n, skipped);
        const bool gaveUp = skipped < packets.size();
        QCOMPARE(policy.skipToKeyFrame(), !gaveUp);
        QCOMPARE(policy.restartsGivenUp(), gaveUp ? 1 : 0);
        // A key frame ends a restart, and the next one waits its full bound again.
        policy.onKeyFrame(0);
        QVERIFY(!policy.skipToKeyFrame());
        policy.restartAtKeyFrame();
        QVERIFY(policy.skipPacket(90000 * kMs));
        QVERIFY(policy.skipPacket(92000 * kMs));
    }

    void keyFrames_data()
    {
        QTest::addColumn<pelorin::VideoCodec>("codec");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<int>("lengthSize");
        QTest::addColumn<bool>("key");
        const auto h264 = VideoCodec::H264;
        const auto hevc = VideoCodec::Hevc;
        // Slice payloads: first_mb_in_slice 0, then slice_type (I 7, P 5, B 6, I 2).
        QTest::newRow("h264 annex b idr")
            << h264 << bytes({ 0, 0, 0, 1, 0x65, 0x88, 0x80 }) << 4 << true;
        QTest::newRow("h264 sps pps then idr")
            << h264
            << bytes({ 0, 0, 0, 1, 0x67, 0x64, 0, 0x1f, 0, 0, 1, 0x68, 0xeb, 0, 0, 1, 0x65, 0x88 })
            << 4 << true;
        QTest::newRow("h264 aud then idr")
            << h264 << bytes({ 0, 0, 0, 1, 0x09, 0xf0, 0, 0, 0, 1, 0x65, 0x88 }) << 4 << true;
        QTest::newRow("h264 non-idr i slice")
            << h264 << bytes({ 0, 0, 1, 0x41, 0x88, 0x80 }) << 4 << true;
        QTest::newRow("h264 p slice") << h264 << bytes({ 0, 0, 1, 0x41, 0x98, 0x80 }) << 4 << false;
        QTest::newRow("h264 b slice") << h264 << bytes({ 0, 0, 1, 0x01, 0xa0, 0x80 }) << 4 << false;
        QTest::newRow("h264 i slice type 2") << h264 << bytes({ 0, 0, 1, 0x21, 0xb0 }) << 4 << true;
        QTest::newRow("h264 length-prefixed idr")
            << h264 << bytes({ 0, 0, 0, 3, 0x65, 0x88, 0x80 }) << 4 << true;
        QTest::newRow("h264 2-byte lengths, sei then p")
            << h264 << bytes({ 0, 2, 0x06, 0x05, 0, 3, 0x41, 0x98, 0x80 }) << 2 << false;
        QTest::newRow("h264 length past the end")
            << h264 << bytes({ 0, 0, 0, 9, 0x65, 0x88 }) << 4 << false;
        QTest::newRow("h264 only a parameter set")
            << h264 << bytes({ 0, 0, 0, 1, 0x67, 0x64 }) << 4 << false;
        QTest::newRow("too short") << h264 << bytes({ 0, 0, 1 }) << 4 << false;
        QTest::newRow("empty") << h264 << QByteArray() << 4 << false;
        QTest::newRow("hevc idr_w_radl")
            << hevc << bytes({ 0, 0, 0, 1, 0x26, 0x01, 0xaf }) << 4 << true;
        QTest::newRow("hevc cra") << hevc << bytes({ 0, 0, 1, 0x2a, 0x01, 0xaf }) << 4 << true;
        QTest::newRow("hevc vps then idr")
            << hevc << bytes({ 0, 0, 0, 1, 0x40, 0x01, 0x0c, 0, 0, 1, 0x28, 0x01, 0xaf }) << 4
            << true;
        QTest::newRow("hevc trail_r") << hevc << bytes({ 0, 0, 1, 0x02, 0x01, 0xd0 }) << 4 << false;
        QTest::newRow("hevc length-prefixed idr")
            << hevc << bytes({ 0, 0, 0, 3, 0x26, 0x01, 0xaf }) << 4 << true;
    }

    void keyFrames()
    {
        QFETCH(pelorin::VideoCodec, codec);
        QFETCH(QByteArray, unit);
        QFETCH(int, lengthSize);
        QFETCH(bool, key);
        QCOMPARE(startsDecoding(codec, reinterpret_cast<const std::uint8_t *>(unit.constData()),
                                std::size_t(unit.size()), lengthSize),
                 key);
    }

    void lengthSizeComesFromTheStreamHeader()
    {
        const QByteArray avcc = bytes({ 1, 0x64, 0, 0x1f, 0xfd, 0xe1 });
        QCOMPARE(nalLengthSize(VideoCodec::H264,
                               reinterpret_cast<const std::uint8_t *>(avcc.data()),
                               std::size_t(avcc.size())),
                 2);
        const QByteArray annexB = bytes({ 0, 0, 0, 1, 0x67, 0x64 });
        QCOMPARE(nalLengthSize(VideoCodec::H264,
                               reinterpret_cast<const std::uint8_t *>(annexB.data()),
                               std::size_t(annexB.size())),
                 0);
        QByteArray hvcc(23, 0);
        hvcc[0] = 1;
        hvcc[21] = char(0x0f); // lengthSizeMinusOne 3
        QCOMPARE(nalLengthSize(VideoCodec::Hevc,
                               reinterpret_cast<const std::uint8_t *>(hvcc.data()),
                               std::size_t(hvcc.size())),
                 4);
        QCOMPARE(nalLengthSize(VideoCodec::Hevc, nullptr, 0), 0);
    }

    // All streams' threads together about match the cores; a lone stream uses them all.
    void threadsFollowTheLoad_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("streams");
        QTest::addColumn<int>("threadsPerStream");
        QTest::newRow("lone stream, 2 cores") << 2 << 1 << 2;
        QTest::newRow("no stream yet: the first one's share") << 2 << 0 << 2;
        QTest::newRow("two streams, 2 cores") << 2 << 2 << 1;
        QTest::newRow("three streams, 2 cores") << 2 << 3 << 1;
        QTest::newRow("forty streams, 2 cores") << 2 << 40 << 1;
        QTest::newRow("forty streams, 64 cores") << 64 << 40 << 1;
        QTest::newRow("lone stream, 8 cores") << 8 << 1 << 8;
        QTest::newRow("three streams, 8 cores") << 8 << 3 << 2;
        QTest::newRow("five streams, 8 cores") << 8 << 5 << 1;
        QTest::newRow("lone stream, 1 core") << 1 << 1 << 1;
        QTest::newRow("lone stream, 64 cores: capped") << 64 << 1 << 16;
        QTest::newRow("no cores reported") << 0 << 1 << 1;
    }

    void threadsFollowTheLoad()
    {
        QFETCH(int, cores);
        QFETCH(int, streams);
        QFETCH(int, threadsPerStream);
        QCOMPARE(decodeThreadsPerStream(cores, streams), threadsPerStream);
    }

    void theRegistryCountsStreamsOnTheProcessCores()
    {
        DecodeThreadRegistry &registry = DecodeThreadRegistry::instance();
        QVERIFY(registry.cores() >= 1);
        registry.join();
        QCOMPARE(registry.threadsPerStream(), decodeThreadsPerStream(registry.cores(), 1));
        for (int i = 0; i < 39; ++i)
            registry.join();
        QCOMPARE(registry.streams(), 40);
        QCOMPARE(registry.threadsPerStream(), decodeThreadsPerStream(registry.cores(), 40));
        for (int i = 0; i < 40; ++i)
            registry.leave();
        QCOMPARE(registry.streams(), 0);
    }
};

QTEST_MAIN(TestLoadShedding)
#include "tst_load_shedding.moc"
