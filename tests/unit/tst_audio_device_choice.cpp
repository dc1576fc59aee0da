// A player's device choice through devices that go away and come back, over the recording
// engine: the sound follows the sound server to the default device when the chosen one
// goes, and is sent back there when the lost device comes back and takes it unasked.
#include "media/media_player.h"
#include "rules/report_router.h"
#include "support/recording_engine.h"

#include <QTest>

using namespace pelorin;
using pelorin::testing::RecordingEngine;

class TestAudioDeviceChoice : public QObject
{
    Q_OBJECT

private slots:
    // Steps: "choose X" (from the device menu) or "report X" (the engine: the sound now goes
    // to X). Expected: the commands the player sends on its own, in answer to reports.
    void reports_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("commands");
        const QString toA = QStringLiteral("setAudioOutputDevice 7 A A");
        QTest::newRow("chosen device goes and comes back") << QStringList {
            "report A", "choose B", "report B", "report A", "report B", "report A"
        } << QStringList { toA };
        QTest::newRow("it stays away: the sound plays on the default")
            << QStringList { "report A", "choose B", "report B", "report A" } << QStringList {};
        QTest::newRow("a report from before the choice arrived")
            << QStringList { "choose B", "report A", "report B" } << QStringList {};
        QTest::newRow("never chosen: the server's moves are followed")
            << QStringList { "report A", "report B", "report A", "report B" } << QStringList {};
        QTest::newRow("chosen again while away: the new choice holds") << QStringList {
            "choose B", "report B", "report A", "choose C", "report C", "report B"
        } << QStringList {};
        QTest::newRow("the default changed meanwhile: back to the new default")
            << QStringList { "choose B", "report B", "report A", "report C", "report B" }
            << QStringList { QStringLiteral("setAudioOutputDevice 7 C C") };
        QTest::newRow("chosen where it already plays, then lost and back")
            << QStringList { "report A", "report B", "choose B", "report A", "report B" }
            << QStringList { toA };
    }

    void reports()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, commands);
        ReportRouter router;
        ReportRouter::setInstance(&router);
        RecordingEngine engine;
        {
            MediaPlayer player(engine, 7, {});
            engine.takeCommands();
            QStringList sent; // what the player sends on its own, in answer to reports
            for (const QString &step : steps) {
                const QString device = step.section(QLatin1Char(' '), 1);
                if (step.startsWith(QLatin1String("choose"))) {
                    player.setAudioOutputDevice(device, device);
                    engine.takeCommands();
                } else {
                    engine.reportAudioDevice(7, device);
                    QCoreApplication::processEvents();
                    QCOMPARE(player.audioOutputDevice(), device);
                    sent << engine.takeCommands();
                }
            }
            QCOMPARE(sent, commands);
        }
        ReportRouter::setInstance(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestAudioDeviceChoice)
#include "tst_audio_device_choice.moc"
