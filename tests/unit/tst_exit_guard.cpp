// The step run before exit(): it comes before every exit handler, also one registered after
// it, when a library (Qt's command-line parser here, as Qt's lost-display handler does) calls
// exit(); an exit() from another thread ends the process at once with its code, running
// neither; without a step exit() is the C library's. Each case is a child process of this
// test binary, which prints what ran.
#include "platform/exit_guard.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace pelorin;

namespace {

constexpr char kChildOption[] = "--exit-child=";

void say(const char *text)
{
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text, std::strlen(text));
}

// The case's ending; never returns.
int runChild(int argc, char **argv, const QByteArray &mode)
{
    QCoreApplication app(argc, argv);
    if (mode != "no step")
        ExitGuard::install([] { say("step\n"); });
    std::atexit([] { say("handler\n"); }); // registered after the step, run after it
    if (mode == "library" || mode == "no step") {
        QCommandLineParser parser;
        parser.addVersionOption();
        parser.process(QStringList { QStringLiteral("child"), QStringLiteral("--version") });
    } else if (mode == "direct") {
        std::exit(4);
    } else if (mode == "other thread") {
        std::thread([] { std::exit(6); }).join();
    }
    say("not ended\n");
    return 99;
}

} // namespace

class TestExitGuard : public QObject
{
    Q_OBJECT
private slots:
    void librariesReachTheGuard() { QVERIFY(ExitGuard::isActive()); }

    void stepRunsBeforeEveryExitHandler_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("printed");
        QTest::newRow("exit() from a library")
            << "library" << 0 << QStringList { "step", "handler" };
        QTest::newRow("exit() from the program")
            << "direct" << 4 << QStringList { "step", "handler" };
        QTest::newRow("exit() from another thread") << "other thread" << 6 << QStringList {};
        QTest::newRow("no step installed") << "no step" << 0 << QStringList { "handler" };
    }
    void stepRunsBeforeEveryExitHandler()
    {
        QFETCH(QString, mode);
        QFETCH(int, code);
        QFETCH(QStringList, printed);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { kChildOption + mode });
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), code);
        // The version line Qt's parser prints first is not the guard's.
        QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.removeIf([](const QString &line) {
            return line != "step" && line != "handler" && line != "not ended";
        });
        QCOMPARE(lines, printed);
    }
};

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kChildOption, std::strlen(kChildOption)) == 0)
            return runChild(argc, argv, QByteArray(argv[i] + std::strlen(kChildOption)));
    }
    QCoreApplication app(argc, argv);
    TestExitGuard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exit_guard.moc"
