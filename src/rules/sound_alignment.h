// Align by sound (the A key, the footer's menu): finds, off the UI thread, the offset at
// which every tile's sound matches a reference tile's (analysis::alignRecordings), then locks
// the group with those offsets and lines every tile up on the reference's picture, playing or
// paused as the group was. A tile without sound, or whose sound does not match, keeps its
// place; each is named in a notification. Progress (the tile being read, how many are left)
// and the outcome are told through signals; the composition root shows them. UI thread only.
#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

namespace pelorin {

namespace analysis {
struct AlignmentResults;
}

class MediaPlayer;
class TileCommands;

class SoundAlignment : public QObject
{
    Q_OBJECT
public:
    explicit SoundAlignment(TileCommands &commands, QObject *parent = nullptr);
    ~SoundAlignment() override; // cancels a run and waits for its threads

    // Aligns every tile to `reference` (nullptr, or a player that is gone: the first tile).
    // A run still going is dropped for the new one.
    void start(MediaPlayer *reference);
    // Stops a run; false (doing nothing) when none runs.
    bool cancel();
    bool isRunning() const { return m_running; }

signals:
    // What the run is doing ("Aligning by sound: clip.mp4 (3 left)"); empty once it is over.
    void progressChanged(const QString &text);
    // A message for the user: a tile left in place, a run cancelled, nothing to align.
    void notificationRequested(const QString &text);
    // The run is over: applied, or cancelled (`applied` false).
    void finished(bool applied);

private:
    struct Tile
    {
        QPointer<MediaPlayer> player;
        QString name;
    };
    void tileStarted(int generation, int index);
    void tileFinished(int generation, int index);
    void apply(int generation, const analysis::AlignmentResults &results);
    void showProgress();
    void stopWorker();

    TileCommands &m_commands;
    QFutureWatcher<void> m_watcher;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    int m_generation = 0;
    bool m_running = false;
    bool m_wasPlaying = false;
    Tile m_reference;
    QList<Tile> m_candidates;
    QString m_current; // the tile being read
    int m_left = 0;
};

} // namespace pelorin
