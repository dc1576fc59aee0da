// The engine library's exported C entry points, looked up by name by the app's loader.
#include "engine/vlc_engine.h"

#if defined(_WIN32)
#define PELORIN_ENGINE_EXPORT __declspec(dllexport)
#else
#define PELORIN_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

PELORIN_ENGINE_EXPORT int pelorin_engine_api_version()
{
    return pelorin::kMediaEngineApiVersion;
}

PELORIN_ENGINE_EXPORT pelorin::MediaEngine *pelorin_engine_create(pelorin::ReportSink *sink)
{
    auto *engine = new pelorin::VlcEngine(sink);
    if (!engine->isValid()) {
        delete engine;
        return nullptr;
    }
    return engine;
}
}
