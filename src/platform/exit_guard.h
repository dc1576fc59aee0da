// One step that runs before the process ends through exit(), whoever calls it: Qt's handler
// of a lost X11 or Wayland connection, Xlib's I/O error handler, any library. The step runs
// before every exit handler, also those registered after it was installed: a libVLC plugin
// loaded when the first .mkv opens registers its static objects' destructors then, and exit
// runs handlers last-registered first, so an atexit() hook ran after they had freed what the
// plugin's demuxer thread was still reading (a logout crashed the player there).
#pragma once

namespace pelorin {

class ExitGuard
{
public:
    // `step` runs once, on the calling thread (the UI thread), when that thread calls exit().
    // An exit() from any other thread ends the process at once with its code (_Exit): the
    // step cannot run there (stopping a player from its own thread waits for itself), and
    // exit handlers must not run while the players still do. nullptr removes the step.
    static void install(void (*step)());
    // Whether exit() reaches the guard in this process (false where the platform has none).
    static bool isActive();
};

} // namespace pelorin
