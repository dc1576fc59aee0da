// Windows: no library of the program's ends it through exit() behind its back (a lost
// display has no Windows counterpart), so there is nothing to run first.
#include "platform/exit_guard.h"

namespace pelorin {

void ExitGuard::install(void (*)()) { }

bool ExitGuard::isActive()
{
    return false;
}

} // namespace pelorin
