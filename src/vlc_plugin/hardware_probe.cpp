// Hardware decoding probe: see hardware_probe.h.
#include "vlc_plugin/hardware_probe.h"

#include <cstdlib>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#include <dirent.h>
#include <unistd.h>
#endif

namespace pelorin {

// The environment override is looked at first, then the device nodes. Any node the user can both
// read and write is enough.
bool hardwareDecodingWanted()
{
    // Values other than "none" and "any" fall through to the probe, as if unset.
    if (const char *forced = std::getenv("PELORIN_HWDEC")) {
        if (std::strcmp(forced, "none") == 0)
            return false;
        if (std::strcmp(forced, "any") == 0)
            return true;
    }
#if defined(_WIN32)
    return true;
#else
    if (access("/dev/nvidia0", R_OK | W_OK) == 0)
        return true;
    DIR *dri = opendir("/dev/dri");
    if (!dri)
        return false;
    bool found = false;
    while (dirent *entry = readdir(dri)) {
        // renderD128 passes the prefix, card0 does not. Leaving by break, not return, lets
        // closedir() run.
        if (std::strncmp(entry->d_name, "renderD", 7) == 0
            && access((std::string("/dev/dri/") + entry->d_name).c_str(), R_OK | W_OK) == 0) {
            found = true;
            break;
        }
    }
    closedir(dri);
    return found;
#endif
}

} // namespace pelorin
