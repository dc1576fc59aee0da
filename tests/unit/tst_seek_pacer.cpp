// The engine's seek pacing: a player's first seek goes at once; a burst (a slider dragged)
// goes on at most one seek per spacing and always ends on its last value; a held seek is
// sent before the player's next other command; players are paced apart.
#include "engine/seek_pacer.h"

#include <QElapsedTimer>
#include <QTest>

using namespace pelorin;

class TestSeekPacer : public QObject
{
    Q_OBJECT

    struct Sent
    {
        SeekPacer::Key key;
        std::int64_t positionMs;
        qint64 atMs;
    };

private slots:
    void aBurstIsSpacedAndEndsOnItsLastValue()
    {
        QElapsedTimer clock;
        clock.start();
        QList<Sent> sent;
        SeekPacer pacer([&](SeekPacer::Key key, std::int64_t ms) {
            sent.append({ key, ms, clock.elapsed() });
        });
        int a = 0;
        // 600 ms of a drag: a value every 2 ms.
        for (int value = 1; value <= 300; ++value) {
            pacer.seek(&a, value);
            if (value == 1)
                QCOMPARE(sent.size(), 1); // the first goes at once
            QTest::qWait(2);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!pacer.isHolding(&a), 1000);
        QTest::qWait(3 * SeekPacer::kSpacingMs); // nothing more comes
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.last().positionMs, 300);
        for (int i = 1; i < sent.size(); ++i) {
            QVERIFY(sent[i].positionMs > sent[i - 1].positionMs); // newest values only
            QVERIFY2(
                sent[i].atMs - sent[i - 1].atMs >= SeekPacer::kSpacingMs - 1,
                qPrintable(QStringLiteral("%1 ms apart").arg(sent[i].atMs - sent[i - 1].atMs)));
        }
        QVERIFY2(sent.size() >= 5, qPrintable(QString::number(sent.size()))); // it follows
    }

    void aHeldSeekGoesBeforeTheNextCommandAndPlayersAreApart()
    {
        QList<Sent> sent;
        SeekPacer pacer([&](SeekPacer::Key key, std::int64_t ms) { sent.append({ key, ms, 0 }); });
        int a = 0;
        int b = 0;
        pacer.seek(&a, 10);
        pacer.seek(&b, 20); // another player is not held behind the first
        QCOMPARE(sent.size(), 2);
        pacer.seek(&a, 11);
        pacer.seek(&a, 12);
        QVERIFY(pacer.isHolding(&a));
        pacer.flush(&a); // e.g. a pause follows: the seek must reach the player first
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.last().positionMs, 12);
        QVERIFY(sent.last().key == &a);
        QTest::qWait(3 * SeekPacer::kSpacingMs);
        QCOMPARE(sent.size(), 3); // flushed, not sent twice

        // A player that goes, and a pacer that stops, send nothing they held.
        pacer.seek(&b, 21); // the spacing has passed: at once
        pacer.seek(&b, 22);
        pacer.forget(&b);
        pacer.seek(&a, 13);
        pacer.seek(&a, 14);
        pacer.stop();
        pacer.seek(&a, 15);
        QTest::qWait(3 * SeekPacer::kSpacingMs);
        QCOMPARE(sent.size(), 5);
        QCOMPARE(sent[3].positionMs, 21);
        QCOMPARE(sent[4].positionMs, 13);
    }
};

QTEST_GUILESS_MAIN(TestSeekPacer)
#include "tst_seek_pacer.moc"
