// Starts the media engine once per process: opens the engine library from the
// executable's directory, checks its API version and creates the engine, handing it the
// sink that carries reports to the UI thread. It owns the engine: the engine is shut down
// before the process's exit handlers run, however the process ends (ExitGuard, and when
// the application object goes), and deleted once nothing that holds it is left. UI thread
// only.
#pragma once

#include "engine_api/media_engine.h"

#include <QString>

namespace pelorin {

class EngineLoader
{
public:
    // Returns the engine, or nullptr with a one-line reason. A second call after a start
    // that completed does nothing and returns the same engine; the library is opened once.
    static MediaEngine *start(ReportSink *sink, QString *error,
                              const QString &directory = QString());
    static MediaEngine *engine();
    static bool isStarted();
    // Stops every player and every thread of the engine; the engine object stays, so that
    // widgets that still hold it may call it (their calls do nothing). Idempotent.
    static void stop();
    // Stops the engine and deletes it: once every widget that held it is gone, and while the
    // sink it was given still exists. engine() is null from here on; there is no new start.
    static void release();
    static int libraryOpenCount(); // how many times a library was opened (tests)
};

} // namespace pelorin
