// Starts the media engine once per process: opens the engine library from the
// executable's directory, checks its API version and creates the engine, handing it the
// sink that carries reports to the UI thread. UI thread only.
#pragma once

#include "media/media_engine.h"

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
    static int libraryOpenCount(); // how many times a library was opened (tests)
};

} // namespace pelorin
