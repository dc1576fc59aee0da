// Takes the engine's reports on any thread and applies them on the UI thread, one at a
// time in arrival order, to the newest MediaPlayer registered under the report's id.
#pragma once

#include "engine_api/media_engine.h"

#include <QHash>
#include <QObject>
#include <QPointer>

namespace pelorin {

class MediaPlayer;
class TileCommands;

class ReportRouter : public QObject, public ReportSink
{
    Q_OBJECT
public:
    explicit ReportRouter(QObject *parent = nullptr);

    // Any thread; never blocks.
    void postReport(const EngineReport &report) override;

    // UI thread.
    void registerPlayer(MediaPlayer *player);
    void unregisterPlayer(MediaPlayer *player);
    MediaPlayer *playerFor(std::int64_t id) const;
    // Every registered player, by id (the order the deck made them in).
    QList<MediaPlayer *> players() const;
    // The tiles' commands over these players.
    TileCommands &commands() const { return *m_commands; }

    // The process-wide router the engine was handed (set by the composition root).
    static ReportRouter *instance();
    static void setInstance(ReportRouter *router);

private:
    void deliver(const EngineReport &report);

    QHash<std::int64_t, QPointer<MediaPlayer>> m_players;
    TileCommands *m_commands = nullptr;
};

} // namespace pelorin
