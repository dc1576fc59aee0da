// The player as a test drives it: the same start-up as the real program, then every
// command-line argument is added to the deck as if it had been dropped on the window.
// Used by the window tests and the benchmarks; the player itself takes no arguments.
#include "app/pelorin_application.h"
#include "models/deck_store.h"
#include "platform/termination_signals.h"

#include <QApplication>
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
    return app.exec();
}
