// The executable defines exit() itself: every library's call to exit() binds to this
// definition (the executable comes first in the dynamic linker's lookup, and the link exports
// the symbol, see src/CMakeLists.txt), which runs the step and then the C library's exit().
#include "platform/exit_guard.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>

namespace pelorin {

namespace {

using ExitFunction = void (*)(int);

std::atomic<void (*)()> g_step { nullptr };
std::atomic<std::thread::id> g_stepThread;
std::atomic<bool> g_stepStarted { false };

ExitFunction libraryExit()
{
    static const auto next = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, "exit"));
    return next;
}

[[noreturn]] void endNow(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

} // namespace

void ExitGuard::install(void (*step)())
{
    libraryExit(); // looked up now, not while the process ends
    g_stepThread.store(std::this_thread::get_id());
    g_step.store(step);
}

bool ExitGuard::isActive()
{
    // The libraries' exit() is this one when the dynamic linker resolves the name to it.
    return dlsym(RTLD_DEFAULT, "exit") == reinterpret_cast<void *>(&::exit);
}

} // namespace pelorin

extern "C" void exit(int status) noexcept
{
    using namespace pelorin;
    void (*step)() = g_step.load();
    if (step) {
        if (std::this_thread::get_id() != g_stepThread.load()) {
            std::fprintf(stderr, "exit(%d) from a worker thread: ending now\n", status);
            endNow(status);
        }
        if (!g_stepStarted.exchange(true))
            step();
    }
    if (ExitFunction next = libraryExit())
        next(status);
    endNow(status); // no C library exit() to be found: still no crash
}
