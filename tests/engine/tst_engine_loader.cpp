// The one start of the media engine: opened from the given directory, once per process,
// with its API version checked; a missing library is a one-line reason, not a crash.
#include "rules/engine_loader.h"
#include "rules/report_router.h"
#include "support/fixtures.h"

#include <QTemporaryDir>
#include <QTest>

using namespace pelorin;

class TestEngineLoader : public QObject
{
    Q_OBJECT
private slots:
    void missingLibraryGivesAReason()
    {
        QTemporaryDir empty;
        ReportRouter router;
        QString error;
        QVERIFY(!EngineLoader::start(&router, &error, empty.path()));
        QVERIFY(error.contains(QStringLiteral("libpelorin-engine.so")));
        QVERIFY(!error.contains(QLatin1Char('\n')));
        QVERIFY(!EngineLoader::isStarted());
    }

    void startsOnceAndOpensTheLibraryOnce()
    {
        ReportRouter router;
        QString error;
        const int opensBefore = EngineLoader::libraryOpenCount();
        MediaEngine *engine = EngineLoader::start(&router, &error, testing::binDirectory());
        QVERIFY2(engine, qPrintable(error));
        QVERIFY(EngineLoader::isStarted());
        QCOMPARE(EngineLoader::start(&router, &error, testing::binDirectory()), engine);
        QCOMPARE(EngineLoader::libraryOpenCount(), opensBefore + 1);
        engine->shutdown();
    }
};

QTEST_GUILESS_MAIN(TestEngineLoader)
#include "tst_engine_loader.moc"
