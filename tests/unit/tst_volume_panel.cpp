// The tile's sound controls: mute and unmute with the remembered volume, the volume icon,
// and the volume panel's slider.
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

class TestVolumePanel : public QObject
{
    Q_OBJECT

private slots:
    void muteAndUnmute_data()
    {
        // Reports and presses in order: "r<volume>" is a report, "p" a press on the button.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("mute at 0.8, unmute") << QStringList { "r0.8", "p", "r0", "p" }
                                             << QStringList { "setVolume 7 0", "setVolume 7 0.8" };
        QTest::newRow("brought to 0 by the slider: unmute to 0.5")
            << QStringList { "r0", "p" } << QStringList { "setVolume 7 0.5" };
        QTest::newRow("unreported volume is 1")
            << QStringList { "p", "r0", "p" } << QStringList { "setVolume 7 0", "setVolume 7 1" };
        QTest::newRow("no report yet: mutes again")
            << QStringList { "r0.3", "p", "p" } << QStringList { "setVolume 7 0", "setVolume 7 0" };
        QTest::newRow("second mute remembers the newer volume")
            << QStringList { "r0.8", "p", "r0", "p", "r0.6", "p", "r0", "p" }
            << QStringList { "setVolume 7 0", "setVolume 7 0.8", "setVolume 7 0",
                             "setVolume 7 0.6" };
    }

    void muteAndUnmute()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, commands);
        Rig rig(true);
        rig.reveal();
        auto *button = rig.part<OverlayButton>("volumeButton");
        for (const QString &step : steps) {
            if (step == "p")
                QTest::mouseClick(button, Qt::LeftButton);
            else
                rig.report([&] { rig.engine.reportVolume(kId, step.mid(1).toDouble()); });
        }
        QCOMPARE(rig.engine.takeCommands(), commands);
    }

    void volumeIcon_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<int>("icon");
        QTest::newRow("0") << 0.0 << int(overlay_icons::VolumeIcon::Muted);
        QTest::newRow("0.3") << 0.3 << int(overlay_icons::VolumeIcon::Soft);
        QTest::newRow("0.5") << 0.5 << int(overlay_icons::VolumeIcon::Soft);
        QTest::newRow("0.51") << 0.51 << int(overlay_icons::VolumeIcon::Loud);
        QTest::newRow("1") << 1.0 << int(overlay_icons::VolumeIcon::Loud);
    }

    void volumeIcon()
    {
        QFETCH(double, volume);
        QFETCH(int, icon);
        Rig rig;
        QCOMPARE(rig.overlay->volumeIcon(), overlay_icons::VolumeIcon::Loud); // 1 until reported
        rig.report([&] { rig.engine.reportVolume(kId, volume); });
        QCOMPARE(int(rig.overlay->volumeIcon()), icon);
        QCOMPARE(rig.part<VolumePanel>("volumePanel")->volume(), volume);
    }

    void volumePanel()
    {
        Rig rig(true);
        rig.report([&] { rig.engine.reportVolume(kId, 0.5); });
        rig.reveal();
        auto *button = rig.part<OverlayButton>("volumeButton");
        auto *panel = rig.part<VolumePanel>("volumePanel");
        QVERIFY(!rig.overlay->isVolumePanelShown());
        QVERIFY(!panel->isVisible());

        // Hidden, the panel takes no input: a press there is a click on the view (playing and
        // revealed: it hides the overlay).
        rig.click(rig.centreOf(panel));
        QVERIFY(rig.engine.takeCommands().isEmpty());
        QVERIFY(rig.overlay->isOverlayHidden());
        rig.reveal();

        // Shown while the pointer is over the button or the panel.
        rig.move(rig.centreOf(button));
        QTRY_VERIFY(rig.overlay->isVolumePanelShown());
        QTRY_VERIFY(panel->isVisible());
        rig.move(rig.centreOf(panel));
        QTest::qWait(50);
        QVERIFY(rig.overlay->isVolumePanelShown());

        // Press and drag: set volume on every change; the thumb waits for the report.
        const auto yOf = [&](double v) {
            return qRound(panel->yOf(v));
        };
        const int x = panel->width() / 2;
        rig.press(rig.at(panel, QPoint(x, yOf(0.75))));
        rig.drag(rig.at(panel, QPoint(x, yOf(1.0) - 20)));
        rig.drag(rig.at(panel, QPoint(x, yOf(0.0) + 20)));
        rig.release(rig.at(panel, QPoint(x, yOf(0.0) + 20)));
        const QStringList commands = rig.engine.takeCommands();
        QCOMPARE(commands.size(), 3);
        QCOMPARE(commands.at(0),
                 QStringLiteral("setVolume 7 %1")
                     .arg(QString::number(panel->valueAt(yOf(0.75)), 'g', 10)));
        QCOMPARE(commands.at(1), QStringLiteral("setVolume 7 1"));
        QCOMPARE(commands.at(2), QStringLiteral("setVolume 7 0"));
        QCOMPARE(panel->volume(), 0.5);
        rig.report([&] { rig.engine.reportVolume(kId, 0.0); });
        QCOMPARE(panel->volume(), 0.0);
        QCOMPARE(rig.overlay->volumeIcon(), overlay_icons::VolumeIcon::Muted);

        // Leaving both hides it again.
        rig.move(kBackground);
        QTRY_VERIFY(!rig.overlay->isVolumePanelShown());
        QTRY_VERIFY(!panel->isVisible());
    }

    // A drag held past the hide delay keeps the overlay and the panel up: hiding would end it
    // under the pointer. After the release the usual delay applies again.
    void longVolumeDragKeepsThePanel()
    {
        Rig rig(true);
        VolumePanel *panel = pressOnOpenPanel(rig, 0.75);
        QVERIFY(panel);
        const int x = panel->width() / 2;
        QVERIFY(panel->isDragging());
        QTest::qWait(3 * fastTimings().hideDelayMs); // held still, well past the hide delay
        QVERIFY(!rig.overlay->isOverlayHidden());
        QVERIFY(rig.overlay->isVolumePanelShown());
        rig.drag(rig.at(panel, QPoint(x, qRound(panel->yOf(1.0)) - 20)));
        rig.release(rig.at(panel, QPoint(x, qRound(panel->yOf(1.0)) - 20)));
        const QStringList commands = rig.engine.takeCommands();
        QCOMPARE(commands.size(), 2);
        QCOMPARE(commands.last(), QStringLiteral("setVolume 7 1"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.overlay->isOverlayHidden(), 5000);
    }

    // A panel hidden during a drag (its tile minimized or hidden) may never get the release:
    // the drag ends with the hide, so no later move of the pointer can pass for it.
    void hiddenPanelEndsItsDrag()
    {
        Rig rig(true);
        VolumePanel *panel = pressOnOpenPanel(rig, 0.75);
        QVERIFY(panel);
        const int x = panel->width() / 2;
        rig.drag(rig.at(panel, QPoint(x, qRound(panel->yOf(0.6)))));
        QCOMPARE(rig.engine.takeCommands().size(), 2);
        QVERIFY(panel->isDragging());
        rig.view->hide();
        QVERIFY(!panel->isDragging());
        rig.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        rig.drag(rig.at(panel, QPoint(x, qRound(panel->yOf(0.2)))));
        rig.release(rig.at(panel, QPoint(x, qRound(panel->yOf(0.2)))));
        QVERIFY(rig.engine.takeCommands().isEmpty());
    }

private:
    // Points at the volume button until the panel is shown, then at the panel's middle.
    // At volume 0.5, the overlay revealed and its panel opened, a press on the panel at
    // `volume`; the panel, or null when it did not open.
    static VolumePanel *pressOnOpenPanel(Rig &rig, double volume)
    {
        rig.report([&] { rig.engine.reportVolume(kId, 0.5); });
        rig.reveal();
        auto *panel = rig.part<VolumePanel>("volumePanel");
        if (!openPanel(rig))
            return nullptr;
        rig.press(rig.at(panel, QPoint(panel->width() / 2, qRound(panel->yOf(volume)))));
        return panel;
    }

    static bool openPanel(Rig &rig)
    {
        auto *panel = rig.part<VolumePanel>("volumePanel");
        rig.move(rig.centreOf(rig.part<OverlayButton>("volumeButton")));
        if (!QTest::qWaitFor(
                [&] { return rig.overlay->isVolumePanelShown() && panel->isVisible(); }))
            return false;
        rig.move(rig.centreOf(panel));
        return true;
    }
};

QTEST_MAIN(TestVolumePanel)
#include "tst_volume_panel.moc"
