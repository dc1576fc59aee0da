// The test process's one real engine.
#include "support/engine_rig.h"

#include "engine_api/media_engine.h"
#include "rules/engine_loader.h"
#include "rules/report_router.h"
#include "support/fixtures.h"

namespace pelorin::testing {

namespace {
MediaEngine *s_engine = nullptr;
}

ReportRouter &EngineRig::router()
{
    // The router is reached through a pointer and never deleted, so no destructor runs for it at
    // exit.
    static ReportRouter *router = new ReportRouter; // lives as long as the process
    return *router;
}

bool EngineRig::start(QString *error)
{
    // A failed start leaves s_engine null, so the next call tries again. The router becomes the
    // instance before the loader runs with it.
    if (!s_engine) {
        ReportRouter::setInstance(&router());
        s_engine = EngineLoader::start(&router(), error, binDirectory());
    }
    return s_engine != nullptr;
}

MediaEngine *EngineRig::engine()
{
    return s_engine;
}

void EngineRig::shutdown()
{
    if (s_engine)
        s_engine->shutdown();
}

} // namespace pelorin::testing
