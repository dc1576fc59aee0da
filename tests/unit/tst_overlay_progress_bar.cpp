// The tile's seek bar inside its overlay: the time labels, the played part following the
// reports, drags, clicks, limits and cancelled drags.
#include "app/theme.h"
#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/overlay_button.h"
#include "media/overlay_progress_bar.h"
#include "media/volume_panel.h"
#include "rules/report_router.h"
#include "support/overlay_rig.h"
#include "support/recording_engine.h"
#include "widgets/main_containers/window_grid.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <memory>

using namespace pelorin;
using pelorin::testing::RecordingEngine;
using namespace pelorin::testing;
using Rig = OverlayRig;
using LayoutRig = OverlayLayoutRig;

// The slots feed position reports through the rig's recording engine, send pointer or key input to
// the bar, then compare its geometry or the commands the engine recorded. Expected pixels come
// mostly from the bar's own usableStart() and usableLength(), so the checks don't depend on one
// fixed width.
class TestOverlayProgressBar : public QObject
{
    Q_OBJECT

private slots:
    void timeLabels_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // The hour field appears from 3600000 ms on, and only then do the minutes get two digits:
        // 3725 s is 1 h, 2 min and 5 s, so "1:02:05", while 65 s stays "1:05".
        QTest::newRow("zero") << 0LL << "0:00";
        QTest::newRow("under a second") << 999LL << "0:00";
        QTest::newRow("65 s") << 65000LL << "1:05";
        // 65999 ms holds 65 whole seconds; rounding to 66 would show "1:06" before that second is
        // reached.
        QTest::newRow("cut, not rounded") << 65999LL << "1:05";
        QTest::newRow("just under an hour") << 3599999LL << "59:59";
        QTest::newRow("one hour") << 3600000LL << "1:00:00";
        QTest::newRow("3725 s") << 3725000LL << "1:02:05";
        QTest::newRow("ten hours") << 36000000LL << "10:00:00";
        QTest::newRow("negative") << -5000LL << "0:00";
    }

    void timeLabels()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(formatTimeLabel(ms), text);
    }

    void labelsAndPlayedPartFollowReports()
    {
        Rig rig;
        rig.reveal();
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        rig.report([&] { rig.engine.reportPosition(kId, 65000, 3725000); });
        const QImage image = bar->grab().toImage();
        QVERIFY(!image.isNull());
        const double share = 65000.0 / 3725000.0;
        // The played part ends at the reported share of the usable length, here 65000 / 3725000,
        // about 1.7 %. The thumb sits on that same point while no drag is going on.
        QCOMPARE(bar->playedEndX(), bar->usableStart() + share * bar->usableLength());
        QCOMPARE(bar->thumbX(), bar->playedEndX());
        const QFontMetrics fm = bar->fontMetrics();
        // The line begins 13 pixels after the position label and ends 13 pixels before the length
        // label, so longer time texts shorten it. The usable length is another 3 pixels less.
        QCOMPARE(bar->barStart(), fm.horizontalAdvance("1:05") + 13.0);
        QCOMPARE(bar->barEnd(), bar->width() - fm.horizontalAdvance("1:02:05") - 13.0);
        QCOMPARE(bar->usableLength(), bar->barEnd() - bar->barStart() - 3);
    }

    void longSeekBarDragKeepsTheOverlayAndSeeks()
    {
        Rig rig(true);
        rig.report([&] { rig.engine.reportPosition(kId, 10000, 100000); });
        rig.reveal();
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        const int y = qRound(bar->lineY());
        const int x = qRound(bar->usableStart() + 0.6 * bar->usableLength());
        rig.press(rig.at(bar, QPoint(x, y)));
        // Empties the record after the press, so the single command counted below must come from
        // the hold or the release.
        rig.engine.takeCommands();
        // With the button down for three hide delays, the overlay would be gone by now if a drag
        // did not keep it shown.
        QTest::qWait(3 * fastTimings().hideDelayMs); // held still, well past the hide delay
        QVERIFY(!rig.overlay->isOverlayHidden());
        QVERIFY(bar->isDragging());
        rig.release(rig.at(bar, QPoint(x, y)));
        const QStringList seeks = rig.engine.takeCommands();
        QCOMPARE(seeks.size(), 1);
        QVERIFY(seeks.first().startsWith(QStringLiteral("seek ")));
        // After the drag the usual delay applies again.
        QTRY_VERIFY_WITH_TIMEOUT(rig.overlay->isOverlayHidden(), 5000);
    }

    void seekBarDrag()
    {
        Rig rig(true);
        rig.report([&] { rig.engine.reportPosition(kId, 10000, 100000); });
        rig.reveal();
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        const int y = qRound(bar->lineY());
        // Pointer positions are whole pixels, so xAt rounds and shareOf turns the rounded pixel
        // back into the share really pointed at. With a start of 50 and a length of 333, 0.75
        // falls on 299.75, becomes pixel 300, and gives 250 / 333; at 100000 ms the seek is 75075,
        // not 75000.
        const auto xAt = [&](double share) {
            return qRound(bar->usableStart() + share * bar->usableLength());
        };
        const auto shareOf = [&](int x) {
            return (x - bar->usableStart()) / bar->usableLength();
        };

        // A press starts the drag at once: the thumb jumps to the pointer.
        const int x1 = xAt(0.25);
        rig.press(rig.at(bar, QPoint(x1, y)));
        QVERIFY(bar->isDragging());
        QCOMPARE(bar->thumbX(), double(x1));
        // Reports move the played part and the labels, not the thumb.
        rig.report([&] { rig.engine.reportPosition(kId, 50000, 100000); });
        QCOMPARE(bar->playedEndX(), bar->usableStart() + 0.5 * bar->usableLength());
        QCOMPARE(bar->thumbX(), double(x1));
        const int x2 = xAt(0.75);
        // The pointer also drifts 4 pixels down; the thumb has to follow x alone.
        rig.drag(rig.at(bar, QPoint(x2, y + 4)));
        QCOMPARE(bar->thumbX(), double(x2));
        rig.release(rig.at(bar, QPoint(x2, y + 4)));
        QVERIFY(!bar->isDragging());
        // Nothing was taken from the record earlier in this test, so the press, the report and the
        // move must have sent no command. The one seek carries the target of x2, not that of x1.
        QCOMPARE(
            rig.engine.takeCommands(),
            QStringList { QStringLiteral("seek 7 %1").arg(std::llround(shareOf(x2) * 100000)) });
        QVERIFY(!rig.overlay->isOverlayHidden()); // the bar is a control, not the view
    }

    void seekBarClickAndLimits_data()
    {
        QTest::addColumn<double>("share"); // where the press lands, as a share of the usable length
        QTest::addColumn<qint64>("length");
        QTest::addColumn<double>("expectedShare");
        // Shares outside 0 to 1 put the press beside the usable part. With length 0 the seek
        // target is 0 wherever the press lands.
        QTest::newRow("middle") << 0.5 << 100000LL << 0.5;
        QTest::newRow("a third") << 0.33 << 3725000LL << 0.33;
        QTest::newRow("past the end: clamped") << 1.01 << 100000LL << 1.0;
        QTest::newRow("before the start: clamped") << -0.01 << 100000LL << 0.0;
        QTest::newRow("length 0 seeks 0") << 0.6 << 0LL << 0.0;
    }

    void seekBarClickAndLimits()
    {
        QFETCH(double, share);
        QFETCH(qint64, length);
        QFETCH(double, expectedShare);
        Rig rig(true);
        rig.report([&] { rig.engine.reportPosition(kId, 0, length); });
        rig.reveal();
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        const int x = qRound(bar->usableStart() + share * bar->usableLength());
        rig.click(rig.at(bar, QPoint(x, qRound(bar->lineY()))));
        // Keeps the expected pixel on whole pixels inside the usable range.
        const double clamped = std::clamp(x, qCeil(bar->usableStart()),
                                          qFloor(bar->usableStart() + bar->usableLength()));
        // The limit rows take the exact share instead of the pixel's. With a start of 41 and a
        // length of 299.5 the last whole pixel is 340, which would give 99833 of 100000 rather
        // than the full length.
        const double thumbShare = expectedShare == 0.0 || expectedShare == 1.0
            ? expectedShare
            : (clamped - bar->usableStart()) / bar->usableLength();
        QCOMPARE(
            rig.engine.takeCommands(),
            QStringList { QStringLiteral("seek 7 %1").arg(std::llround(thumbShare * length)) });
    }

    void cancelledDragSeeksNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("view hidden") << "hidden";
    }

    void cancelledDragSeeksNothing()
    {
        QFETCH(QString, how);
        Rig rig(true);
        rig.report([&] { rig.engine.reportPosition(kId, 0, 100000); });
        rig.reveal();
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        // Starts 30 pixels into the line, so a thumb left where the drag put it can't pass the
        // last check at usableStart().
        const QPoint start
            = rig.at(bar, QPoint(qRound(bar->usableStart() + 30), qRound(bar->lineY())));
        rig.press(start);
        rig.drag(start + QPoint(100, 0));
        QVERIFY(bar->isDragging());
        if (how == "escape") {
            QTest::keyClick(bar, Qt::Key_Escape);
        } else {
            // The tile goes away under the pointer (e.g. its window is minimized).
            rig.view->hide();
            QVERIFY(!rig.overlay->isVisible());
        }
        QVERIFY(!bar->isDragging());
        // The view is shown again so that the late release arrives at a visible tile.
        if (how == "hidden")
            rig.view->show();
        // The button comes up after the drag has ended. This release must not count as a click
        // either, so the record for the whole test stays empty.
        rig.release(start + QPoint(100, 0));
        QVERIFY(rig.engine.takeCommands().isEmpty());
        // The thumb is back with the reported position.
        QCOMPARE(bar->thumbX(), bar->usableStart());
    }
};

QTEST_MAIN(TestOverlayProgressBar)
#include "tst_overlay_progress_bar.moc"
