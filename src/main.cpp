// Pelorin Player's entry point: the toolkit, then the start-up sequence, then the loop.
#include "app/pelorin_application.h"
#include "platform/termination_signals.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    pelorin::TerminationSignals::quitOnTermination(&app);
    pelorin::PelorinApplication pelorin(app);
    if (!pelorin.startUp())
        std::fprintf(stderr, "%s\n", qPrintable(pelorin.error()));
    return app.exec();
}
