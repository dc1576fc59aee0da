// The player as a test drives it: the same start-up as the real program, then every
// command-line argument is added to the deck as if it had been dropped on the window.
// Used by the window tests and the benchmarks (it never hands files to a running player).
// With PELORIN_HARNESS_SEEK_STORM set, the master slider's seek goes to every tile every
// 40 ms, sweeping 0..100, so that a test can close the window in the middle of seeks.
// With PELORIN_HARNESS_COMMANDS set, lines on standard input press the window's own widgets
// (HarnessCommands), for displays that take no pointer input from outside.
#include "app/pelorin_application.h"
#include "models/deck_store.h"
#include "platform/termination_signals.h"
#include "support/harness_commands.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    pelorin::TerminationSignals::quitOnTermination(&app);
    pelorin::PelorinApplication pelorin(app);
    if (!pelorin.startUp()) {
        std::fprintf(stderr, "%s\n", qPrintable(pelorin.error()));
        return app.exec();
    }
    const QStringList paths = app.arguments().mid(1);
    for (const QString &path : paths)
        pelorin.store()->read().add(pelorin::VideoItem { path, 0 });
    if (qEnvironmentVariableIsSet("PELORIN_HARNESS_SEEK_STORM")) {
        auto *storm = new QTimer(&app);
        QObject::connect(storm, &QTimer::timeout, &app, [&pelorin, step = 0]() mutable {
            pelorin.store()->read().SetVideosProgress((step++ * 7) % 101);
        });
        storm->start(40);
    }
    if (qEnvironmentVariableIsSet("PELORIN_HARNESS_COMMANDS"))
        new pelorin::testing::HarnessCommands(pelorin.window(), &app);
    return app.exec();
}
