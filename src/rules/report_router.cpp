// The report router: a queued hop onto the UI thread, then routing by id.
#include "rules/report_router.h"

#include "media/media_player.h"
#include "rules/tile_commands.h"

#include <algorithm>

#include <QMetaObject>

namespace pelorin {

namespace {
ReportRouter *g_router = nullptr;
}

ReportRouter::ReportRouter(QObject *parent)
    : QObject(parent)
    , m_commands(new TileCommands(this, this))
{
}

ReportRouter *ReportRouter::instance()
{
    return g_router;
}
void ReportRouter::setInstance(ReportRouter *router)
{
    g_router = router;
}

void ReportRouter::postReport(const EngineReport &report)
{
    // Posted events to one receiver keep their order, so reports stay in arrival order.
    QMetaObject::invokeMethod(
        this, [this, report] { deliver(report); }, Qt::QueuedConnection);
}

void ReportRouter::registerPlayer(MediaPlayer *player)
{
    m_players.insert(player->id(), player);
}

void ReportRouter::unregisterPlayer(MediaPlayer *player)
{
    auto it = m_players.find(player->id());
    if (it != m_players.end() && it.value() == player)
        m_players.erase(it);
}

MediaPlayer *ReportRouter::playerFor(std::int64_t id) const
{
    return m_players.value(id);
}

QList<MediaPlayer *> ReportRouter::players() const
{
    QList<MediaPlayer *> all;
    for (const QPointer<MediaPlayer> &player : m_players) {
        if (player)
            all.append(player);
    }
    std::sort(all.begin(), all.end(),
              [](const MediaPlayer *a, const MediaPlayer *b) { return a->id() < b->id(); });
    return all;
}

void ReportRouter::deliver(const EngineReport &report)
{
    MediaPlayer *player = m_players.value(report.playerId);
    if (!player)
        return;
    player->applyReport(report);
    // The player may be gone once its own signal handlers have run.
    if (report.kind == EngineReport::Kind::Ended && m_players.value(report.playerId) == player)
        m_commands->playerEnded(*player);
}

} // namespace pelorin
