// Start-up and shutdown.
#include "app/pelorin_application.h"

#include "app/my_app.h"
#include "engine_api/thread_slice.h"
#include "models/deck_store.h"
#include "platform/allocator_arenas.h"
#include "platform/window_control.h"
#include "rules/engine_loader.h"
#include "rules/report_router.h"
#include "widgets/app_frame/pelorin_app_bar.h"
#include "widgets/main_containers/video_player_window.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

namespace pelorin {

namespace {
constexpr QSize kDefaultWindowSize(1280, 760);
}

PelorinApplication::PelorinApplication(QApplication &app)
    : m_app(app)
{
    AllocatorArenas::limit(); // before libVLC's threads exist
    MyApp::apply(m_app);
}

PelorinApplication::~PelorinApplication()
{
    shutdown();
}

bool PelorinApplication::startUp(const QString &engineDirectory)
{
    const int slice = latencySliceMicroseconds();
    if (slice > 0)
        setThreadTimeSlice(slice); // the UI thread paints every tile's pictures on time
    // 1-3: the window is prepared and shown before the engine starts and any view exists.
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setAutoFillBackground(true);
    auto *windowLayout = new QVBoxLayout(m_window.get());
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->setSpacing(0);
    m_window->resize(kDefaultWindowSize);

    m_windowControl = std::make_unique<WindowControl>(m_window.get());
    m_windowControl->ensureInitialized();
    m_windowControl->waitUntilReadyToShow();
    m_windowControl->setTitle(QString::fromLatin1(kWindowTitle));
    m_windowControl->setTitleBarHidden();
    m_windowControl->showActive();

    // 4: the one engine start.
    m_router = std::make_unique<ReportRouter>();
    ReportRouter::setInstance(m_router.get());
    m_engine = EngineLoader::start(m_router.get(), &m_error, engineDirectory);
    if (!m_engine)
        return false;

    // 5: the store at the root; the deck comes into being on the first read.
    MediaEngine *engine = m_engine;
    m_store = std::make_unique<DeckStore>([engine](const VideoItem &item) {
        return std::make_unique<VideoPlayerWindow>(item, engine);
    });
    MyApp::buildHomePage(*m_store, *m_windowControl, m_window.get());
    return true;
}

void PelorinApplication::openFiles(const QStringList &paths)
{
    if (m_store && !paths.isEmpty())
        PelorinAppBar::addFiles(m_store->read(), paths);
}

void PelorinApplication::bringToFront()
{
    if (m_windowControl)
        m_windowControl->bringToFront();
}

void PelorinApplication::shutdown()
{
    // The window goes from the screen at once; the players stop (all of them, however long
    // libVLC takes) before any widget or buffer they draw into goes away.
    if (m_window)
        m_window->hide();
    if (m_engine)
        EngineLoader::stop();
    // Tiles are owned by the deck: take them out of the window before it is destroyed.
    m_window.reset();
    m_store.reset();
    // The engine goes once no tile holds it, before the router it reports to.
    if (m_engine)
        EngineLoader::release();
    m_engine = nullptr;
    ReportRouter::setInstance(nullptr);
    m_router.reset();
}

} // namespace pelorin
