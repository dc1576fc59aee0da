// Where the tile's controls lie: the specified layout in logical pixels, and on every tile
// size the grid makes, which controls give way and that every shown one fits.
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

class TestOverlayLayout : public QObject
{
    Q_OBJECT

private slots:
    void layoutInLogicalPixels()
    {
        Rig rig;
        rig.reveal();
        auto *bar = rig.part<OverlayProgressBar>("progressBar");
        const int pad = OverlayProgressBar::kPadding;
        QCOMPARE(bar->x(), 20);
        QCOMPARE(bar->width(), 600);
        QCOMPARE(bar->geometry().bottom() + 1 - pad, 360 - 60); // the box's bottom
        QCOMPARE(bar->height() - 2 * pad, std::max(16, bar->fontMetrics().height()));

        // Transport row: 50 + 48 + 20 + 48 + 20 + 48 + 50 = 284 wide, centred, 10 above the bottom.
        const QRect back = rig.part<OverlayButton>("backButton")->geometry();
        const QRect play = rig.part<OverlayButton>("playPauseButton")->geometry();
        const QRect forward = rig.part<OverlayButton>("forwardButton")->geometry();
        QCOMPARE(back.left(), (640 - 284) / 2 + 50);
        QCOMPARE(play.left() - back.right() - 1, 20);
        QCOMPARE(forward.left() - play.right() - 1, 20);
        QCOMPARE(640 - (forward.right() + 1) - 50, (640 - 284) / 2);
        for (const QRect &r : { back, play, forward })
            QCOMPARE(r.bottom() + 1, 360 - 10);
        QCOMPARE(rig.part<OverlayButton>("playPauseButton")->iconSize(), 30);

        // Sound buttons: right edge 15 from the right, bottom 12.5 above the bottom.
        auto *device = rig.part<OverlayButton>("deviceButton");
        auto *volume = rig.part<OverlayButton>("volumeButton");
        QCOMPARE(device->geometry().right() + 1, 640 - 15);
        QCOMPARE(volume->geometry().right() + 1, device->x());
        // The hit box rounded to the nearest pixel, the icon drawn half a pixel higher.
        QCOMPARE(device->geometry().bottom() + 1 - 0.5, 360 - 12.5);
        QCOMPARE(device->iconSize(), 24);
        auto *panel = rig.part<VolumePanel>("volumePanel");
        QCOMPARE(panel->size(), QSize(60, 250));
        QCOMPARE(panel->geometry().center().x() + 1, volume->geometry().center().x() + 1);
        QCOMPARE(panel->geometry().bottom() + 1, volume->y());

        // Follows the view's size.
        rig.view->resize(800, 500);
        QCOMPARE(rig.overlay->geometry(), QRect(0, 0, 800, 500));
        QCOMPARE(device->geometry().right() + 1, 800 - 15);
    }

    void layoutOnEveryTileSize_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("smallestShows");
        const QStringList all = kAllControls;
        const QStringList noJumps = all.mid(3);
        const QStringList bar { "bar" };
        const QStringList playAndBar { "playPause", "bar" };
        const QStringList volumePlayAndBar { "volume", "playPause", "bar" };
        struct Row
        {
            QSize window;
            QList<QStringList> byColumns; // 1 to 15
        };
        const Row rows[] = {
            { QSize(1280, 760), // the window the program opens
              { all, all, all, all, noJumps, noJumps, noJumps, volumePlayAndBar, playAndBar, bar,
                bar, bar, bar, bar, bar } },
            { QSize(1600, 860),
              { all, all, all, all, all, noJumps, noJumps, noJumps, noJumps, playAndBar, playAndBar,
                bar, bar, bar, bar } },
        };
        for (const Row &row : rows)
            for (int c = 1; c <= 15; ++c)
                QTest::addRow("%dx%d, %d columns", row.window.width(), row.window.height(), c)
                    << row.window << c << row.byColumns.at(c - 1);
    }

    void layoutOnEveryTileSize()
    {
        QFETCH(QSize, window);
        QFETCH(int, columns);
        QFETCH(QStringList, smallestShows);
        LayoutRig rig;
        auto *panel = rig.part<VolumePanel>("volumePanel");

        // Every tile count that makes this many columns, and each size of tile it makes.
        QList<QSize> sizes;
        for (int n = (columns - 1) * (columns - 1) + 1; n <= columns * columns; ++n)
            for (const QSize &size : viewSizes(window, n))
                if (!sizes.contains(size))
                    sizes.append(size);
        QSize smallest = sizes.first();
        for (const QSize &size : sizes) {
            if (size.width() * size.height() < smallest.width() * smallest.height())
                smallest = size;
            rig.view->resize(size);
            const QRect tile = rig.overlay->rect();
            QCOMPARE(tile.size(), size);
            QList<QRect> boxes;
            const QStringList shown = rig.shown(&boxes);
            const QString where = QStringLiteral("%1x%2: %3")
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(shown.join(QLatin1Char(' ')));
            for (QWidget *part :
                 rig.overlay->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                if (!part->isHidden())
                    QVERIFY2(tile.contains(part->geometry()), qPrintable(where));
            for (int i = 0; i < boxes.size(); ++i) {
                QVERIFY2(tile.contains(boxes[i]), qPrintable(where));
                for (int j = i + 1; j < boxes.size(); ++j)
                    QVERIFY2(!boxes[i].intersects(boxes[j]), qPrintable(where));
                // Nothing lies over it: the pointer reaches it at its corners and centre.
                const QRect b = boxes[i];
                for (QPoint p :
                     { b.topLeft(), b.topRight(), b.bottomLeft(), b.bottomRight(), b.center() }) {
                    QWidget *hit = rig.overlay->childAt(p);
                    QVERIFY2(hit && hit->geometry().contains(p) && hit->isVisibleTo(rig.overlay),
                             qPrintable(where));
                    QVERIFY2(boxes.indexOf(hit->geometry()) == i
                                 || hit->objectName() == QLatin1String("progressBar"),
                             qPrintable(where));
                }
            }
            // The fixed order: a control is shown only if every control after it is, but
            // play/pause and the bar, which go last, may each stay alone.
            for (int i = 0; i < 4; ++i)
                if (shown.contains(kAllControls[i]))
                    QVERIFY2(shown.mid(shown.indexOf(kAllControls[i])) == kAllControls.mid(i)
                                 || (i == 1 && shown.mid(1) == kAllControls.mid(2)),
                             qPrintable(where));
            if (size.width() >= 320 && size.height() >= 120)
                QVERIFY2(shown == kAllControls, qPrintable(where));
            // The volume panel opens above its button, inside the tile, over no button; on a
            // tile too low for it, the pointer on the button opens nothing.
            if (shown.contains(QLatin1String("volume"))) {
                QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
                QCoreApplication::sendEvent(rig.part<OverlayButton>("volumeButton"), &enter);
                const bool opened = rig.overlay->isVolumePanelShown();
                QCOMPARE(opened, rig.overlay->layout().isPanelAvailable());
                if (opened) {
                    QVERIFY2(tile.contains(panel->geometry()), qPrintable(where));
                    QVERIFY2(panel->height() >= OverlayLayout::kMinPanelHeight, qPrintable(where));
                    for (int i = 0; i + 1 < boxes.size(); ++i)
                        QVERIFY2(!panel->geometry().intersects(boxes[i]), qPrintable(where));
                }
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(rig.part<OverlayButton>("volumeButton"), &leave);
                QCoreApplication::processEvents();
            }
        }
        rig.view->resize(smallest);
        QCOMPARE(rig.shown(), smallestShows);
    }
};

QTEST_MAIN(TestOverlayLayout)
#include "tst_overlay_layout.moc"
