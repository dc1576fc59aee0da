// SoundAlignment: see sound_alignment.h.
#include "rules/sound_alignment.h"

#include "analysis/alignment_job.h"
#include "media/media_player.h"
#include "rules/lockstep.h"
#include "rules/tile_commands.h"

#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <exception>
#include <string>
#include <vector>

namespace pelorin {

namespace {

// Where a tile stands now (ms): the picture it shows, else its last reported time.
double currentTimeMs(MediaPlayer &player)
{
    const ShownTime shown = player.engine().shownTime(player.handle());
    if (shown.known)
        return shown.mediaMs;
    return double(player.positionMs());
}

} // namespace

SoundAlignment::SoundAlignment(TileCommands &commands, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
{
}

SoundAlignment::~SoundAlignment()
{
    stopWorker();
}

void SoundAlignment::stopWorker()
{
    if (m_cancel)
        m_cancel->store(true);
    // The readers look at the flag between packets: the wait is short.
    m_watcher.waitForFinished();
}

bool SoundAlignment::cancel()
{
    if (!m_running)
        return false;
    stopWorker();
    ++m_generation; // whatever the threads posted is dropped
    m_running = false;
    emit progressChanged(QString());
    emit notificationRequested(tr("Align by sound cancelled"));
    emit finished(false);
    return true;
}

void SoundAlignment::start(MediaPlayer *reference)
{
    if (m_running) {
        stopWorker();
        ++m_generation;
        m_running = false;
    }
    const QList<MediaPlayer *> players = m_commands.players();
    if (!reference || !players.contains(reference))
        reference = players.isEmpty() ? nullptr : players.first();
    if (players.size() < 2 || !reference) {
        emit notificationRequested(tr("Align by sound needs two videos or more"));
        return;
    }
    auto nameOf = [](MediaPlayer *player) {
        return QFileInfo(player->path()).fileName();
    };
    m_reference = { reference, nameOf(reference) };
    m_candidates.clear();
    std::vector<std::string> paths;
    for (MediaPlayer *player : players) {
        if (player == reference)
            continue;
        m_candidates.append({ player, nameOf(player) });
        paths.push_back(QFile::encodeName(player->path()).toStdString());
    }
    const Lockstep &lockstep = m_commands.lockstep();
    if (lockstep.isLocked()) {
        m_wasPlaying = lockstep.isGroupPlaying();
    } else {
        m_wasPlaying = false;
        for (MediaPlayer *player : players)
            m_wasPlaying = m_wasPlaying || player->isPlaying();
    }
    // The offsets are measured near where the reference stands: camera clocks drift, and the
    // match must hold where the user is looking.
    const double atSec = currentTimeMs(*reference) / 1000.0;
    const std::string referencePath = QFile::encodeName(reference->path()).toStdString();

    m_running = true;
    m_left = int(m_candidates.size());
    m_current = m_reference.name;
    showProgress();
    const int generation = ++m_generation;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    auto cancel = m_cancel;
    auto results = std::make_shared<analysis::AlignmentResults>();
    // Runs on a pool thread; what it tells the UI thread is posted to this object, which
    // waits for it before it goes.
    m_watcher.setFuture(
        QtConcurrent::run([this, generation, cancel, results, referencePath, atSec, paths] {
            try {
                *results = analysis::alignRecordings(
                    referencePath, atSec, paths, 0,
                    [this, generation](int index) {
                        QMetaObject::invokeMethod(
                            this, [this, generation, index] { tileStarted(generation, index); },
                            Qt::QueuedConnection);
                    },
                    [this, generation](int index, const analysis::SoundMatch &) {
                        QMetaObject::invokeMethod(
                            this, [this, generation, index] { tileFinished(generation, index); },
                            Qt::QueuedConnection);
                    },
                    cancel.get());
            } catch (const std::exception &) {
                results->reference = analysis::SoundMatch::Outcome::Unreadable;
                results->candidates.assign(paths.size(), analysis::SoundMatch());
            }
            QMetaObject::invokeMethod(
                this, [this, generation, results] { apply(generation, *results); },
                Qt::QueuedConnection);
        }));
}

void SoundAlignment::showProgress()
{
    emit progressChanged(
        tr("Aligning by sound: %1 (%2 left) - Esc cancels").arg(m_current).arg(m_left));
}

void SoundAlignment::tileStarted(int generation, int index)
{
    if (generation != m_generation || index < 0 || index >= m_candidates.size())
        return;
    m_current = m_candidates[index].name;
    showProgress();
}

void SoundAlignment::tileFinished(int generation, int index)
{
    if (generation != m_generation || index < 0 || index >= m_candidates.size())
        return;
    m_left = std::max(0, m_left - 1);
    showProgress();
}

void SoundAlignment::apply(int generation, const analysis::AlignmentResults &results)
{
    if (generation != m_generation)
        return;
    m_running = false;
    emit progressChanged(QString());
    using Outcome = analysis::SoundMatch::Outcome;
    MediaPlayer *reference = m_reference.player;
    const QList<MediaPlayer *> players = m_commands.players();
    if (!reference || !players.contains(reference)) {
        emit finished(false);
        return;
    }
    if (results.reference != Outcome::Matched) {
        emit notificationRequested(tr("No sound to align by: %1").arg(m_reference.name));
        emit finished(false);
        return;
    }
    // The group goes where the reference stands now (it played on while its sound was read);
    // a paused group lines up on the reference's picture, asked for half a picture early so
    // that every tile shows the picture nearest its own offset.
    double groupMs = currentTimeMs(*reference);
    if (!m_wasPlaying) {
        const ShownTime paused = reference->engine().pausedPicture(reference->handle());
        if (paused.known && paused.exact && paused.frameMs > 0)
            groupMs = paused.pictureMs - paused.frameMs / 2;
    }
    QHash<const MediaPlayer *, double> offsets;
    offsets.insert(reference, 0.0);
    // A tile left in place keeps where it stands against the reference.
    auto keepPlace = [&](MediaPlayer *player) {
        offsets.insert(player, currentTimeMs(*player) - groupMs);
    };
    for (int i = 0; i < m_candidates.size(); ++i) {
        MediaPlayer *player = m_candidates[i].player;
        if (!player || !players.contains(player))
            continue;
        const analysis::SoundMatch match = i < int(results.candidates.size())
            ? results.candidates[std::size_t(i)]
            : analysis::SoundMatch();
        if (match.outcome == Outcome::Matched) {
            offsets.insert(player, match.offsetSec * 1000.0);
            continue;
        }
        keepPlace(player);
        emit notificationRequested(tr("No common sound: %1").arg(m_candidates[i].name));
    }
    // Tiles added while the sound was read keep their place too.
    for (MediaPlayer *player : players) {
        if (!offsets.contains(player))
            keepPlace(player);
    }
    m_commands.lockstep().lockWithOffsets(offsets, groupMs, m_wasPlaying);
    emit finished(true);
}

} // namespace pelorin
