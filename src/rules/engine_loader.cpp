// The one start of the media engine.
#include "rules/engine_loader.h"

#include "platform/exit_guard.h"
#include "platform/library_loader.h"

#include <QCoreApplication>
#include <QDir>

#include <utility>

namespace pelorin {

namespace {
// Stays true after release(), when g_engine is null again, so a later start() returns null instead
// of creating a second engine.
bool g_engineInitialised = false;
LibraryLoader *g_library = nullptr; // kept for the life of the process
MediaEngine *g_engine = nullptr;
int g_openCount = 0;
} // namespace

MediaEngine *EngineLoader::start(ReportSink *sink, QString *error, const QString &directory)
{
    const QString dir = directory.isEmpty() ? LibraryLoader::executableDirectory() : directory;
    const QString path = QDir(dir).filePath(LibraryLoader::engineLibraryFileName());
    if (g_engineInitialised)
        return g_engine;

    auto fail = [error](const QString &reason) -> MediaEngine * {
        if (error)
            *error = reason;
        return nullptr;
    };

    // A start that failed after the open keeps its library here. The next try goes straight to the
    // symbol lookup, and its directory then only shows up in error texts.
    if (!g_library) {
        auto *library = new LibraryLoader;
        QString openError;
        // Counted before the attempt, so a failed open counts too: one failure and then a success
        // give 2.
        ++g_openCount;
        if (!library->open(path, &openError)) {
            delete library;
            return fail(QStringLiteral("media engine not started: cannot open %1: %2")
                            .arg(path, openError));
        }
        g_library = library;
    }
    auto version = reinterpret_cast<PelorinEngineApiVersionFn>(
        g_library->resolve(PELORIN_ENGINE_API_VERSION_SYMBOL));
    auto create
        = reinterpret_cast<PelorinEngineCreateFn>(g_library->resolve(PELORIN_ENGINE_CREATE_SYMBOL));
    if (!version || !create)
        return fail(QStringLiteral("media engine not started: %1 lacks its entry point").arg(path));
    // Must come before create(): with another API version the engine's interface may not match the
    // header this was compiled with.
    if (version() != kMediaEngineApiVersion)
        return fail(QStringLiteral("media engine not started: %1 has API version %2, expected %3")
                        .arg(path)
                        .arg(version())
                        .arg(kMediaEngineApiVersion));
    MediaEngine *engine = create(sink);
    if (!engine)
        return fail(
            QStringLiteral("media engine not started: %1 could not start libVLC").arg(path));
    g_engine = engine;
    g_engineInitialised = true;
    // Whatever ends the process, the players stop first: exit() from a library (a lost
    // display) through the guard; the end of main() when the application object goes.
    ExitGuard::install(&EngineLoader::stop);
    // Qt runs post routines from the QCoreApplication destructor, so the sink must outlive the
    // application object unless release() is called earlier.
    qAddPostRoutine(&EngineLoader::release);
    return g_engine;
}

MediaEngine *EngineLoader::engine()
{
    return g_engine;
}
void EngineLoader::stop()
{
    if (g_engine)
        g_engine->shutdown();
}

void EngineLoader::release()
{
    // Cleared first, so engine() and stop() already see null during the shutdown, and the post
    // routine returns early after an explicit release().
    MediaEngine *engine = std::exchange(g_engine, nullptr);
    if (!engine)
        return;
    ExitGuard::install(nullptr);
    // stop() may have shut the engine down already, so shutdown() has to bear a second call.
    engine->shutdown();
    delete engine;
}

bool EngineLoader::isStarted()
{
    return g_engineInitialised;
}
int EngineLoader::libraryOpenCount()
{
    return g_openCount;
}

} // namespace pelorin
