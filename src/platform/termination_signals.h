// Turns SIGTERM, SIGINT and SIGHUP into a clean quit of the event loop, so that a player
// ended from outside still stops its players in order and exits with code 0.
#pragma once

class QObject;

namespace pelorin {

class TerminationSignals
{
public:
    // Installs the handlers; `parent` owns the notifier. A no-op where there are no signals.
    static void quitOnTermination(QObject *parent);
};

} // namespace pelorin
