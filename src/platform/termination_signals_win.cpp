// Windows has no termination signals to turn into a quit: closing the window is the way.
#include "platform/termination_signals.h"

namespace pelorin {

void TerminationSignals::quitOnTermination(QObject *) { }

} // namespace pelorin
