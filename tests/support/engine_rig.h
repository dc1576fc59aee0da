// The real engine of a test process: loaded once from the build's bin folder, reporting to
// a ReportRouter that lives as long as the process and is ReportRouter::instance() (so the
// process's TileCommands exist). Every engine test and benchmark starts and stops it here.
#pragma once

#include <QString>

namespace pelorin {
class MediaEngine;
class ReportRouter;
} // namespace pelorin

namespace pelorin::testing {

class EngineRig
{
public:
    // Starts the engine once per process (later calls return at once); false, with `error`,
    // when it cannot.
    static bool start(QString *error);
    // The started engine, or nullptr before start() (or after a failed one).
    static MediaEngine *engine();
    static ReportRouter &router();
    // Stops and releases every player of the process (in cleanupTestCase); a second call
    // does nothing.
    static void shutdown();
};

} // namespace pelorin::testing
