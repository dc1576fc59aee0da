// Each tile's tracks: see tile_tracks.h.
#include "rules/tile_tracks.h"

#include "media/media_player.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimer>

namespace pelorin {

namespace {

// The language's English name for an ISO 639 code ("eng", "fre", "fr"); the text as it is
// when the locale does not know it.
QString languageName(const QString &language)
{
    if (language.isEmpty() || language.compare(QLatin1String("und"), Qt::CaseInsensitive) == 0)
        return {};
    const QLocale::Language known = QLocale::codeToLanguage(language.toLower());
    if (known != QLocale::AnyLanguage && known != QLocale::C)
        return QLocale::languageToString(known);
    return language;
}

// A watch on a player has told what it waited for: nothing of the player reaches it again,
// and it goes once the slot that ends it has returned.
void retire(QObject *watch, MediaPlayer &player)
{
    QObject::disconnect(&player, nullptr, watch, nullptr);
    for (QTimer *timer : watch->findChildren<QTimer *>())
        timer->stop();
    watch->deleteLater();
}

int indexOf(const QList<MediaTrack> &tracks, int id)
{
    for (int i = 0; i < tracks.size(); ++i) {
        if (tracks[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

TileTracks::TileTracks(QObject *parent)
    : QObject(parent)
{
}

QString TileTracks::trackName(const MediaTrack &track, int index)
{
    const QString language = languageName(track.language);
    QString title = track.title;
    if (title.compare(language, Qt::CaseInsensitive) == 0)
        title.clear();
    if (!language.isEmpty() && !title.isEmpty())
        return language + QStringLiteral(" · ") + title;
    if (!language.isEmpty())
        return language;
    if (!title.isEmpty())
        return title;
    return tr("Track %1").arg(index + 1);
}

QString TileTracks::subtitleStatus(const MediaPlayer &player)
{
    const int i = indexOf(player.subtitleTracks(), player.subtitleTrack());
    return tr("Subtitles: %1").arg(i < 0 ? tr("Off") : trackName(player.subtitleTracks()[i], i));
}

QString TileTracks::soundStatus(const MediaPlayer &player)
{
    const int i = indexOf(player.soundTracks(), player.soundTrack());
    return tr("Sound track: %1").arg(i < 0 ? tr("None") : trackName(player.soundTracks()[i], i));
}

void TileTracks::chooseSubtitles(MediaPlayer &player, int trackId)
{
    player.setSubtitleTrack(trackId);
    announceWhenReported(player, true, trackId < 0 ? -1 : trackId);
}

void TileTracks::chooseSound(MediaPlayer &player, int trackId)
{
    player.setSoundTrack(trackId);
    announceWhenReported(player, false, trackId);
}

void TileTracks::cycleSubtitles(MediaPlayer &player)
{
    const QList<MediaTrack> &tracks = player.subtitleTracks();
    if (tracks.isEmpty()) {
        emit statusRequested(tr("No subtitles"));
        return;
    }
    // Off, then each track in turn: the one after the shown one (Off is index -1).
    const int i = indexOf(tracks, player.subtitleTrack());
    chooseSubtitles(player, i + 1 < tracks.size() ? tracks[i + 1].id : -1);
}

void TileTracks::cycleSound(MediaPlayer &player)
{
    const QList<MediaTrack> &tracks = player.soundTracks();
    if (tracks.isEmpty()) {
        emit statusRequested(tr("No sound track"));
        return;
    }
    const int i = indexOf(tracks, player.soundTrack());
    chooseSound(player, tracks[(i + 1) % tracks.size()].id);
}

void TileTracks::addSubtitleFile(MediaPlayer &player, const QString &path)
{
    watchFile(player, path);
    player.addSubtitleFile(path);
}

void TileTracks::announceWhenReported(MediaPlayer &player, bool subtitles, int trackId)
{
    // The watch lives with the player and goes once it has named the choice.
    auto *watch = new QObject(&player);
    const auto announce = [this, watch, &player, subtitles] {
        retire(watch, player);
        emit statusRequested(subtitles ? subtitleStatus(player) : soundStatus(player));
    };
    connect(&player, &MediaPlayer::tracksChanged, watch, [&player, subtitles, trackId, announce] {
        if ((subtitles ? player.subtitleTrack() : player.soundTrack()) == trackId)
            announce();
    });
    auto *timer = new QTimer(watch);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, watch, announce);
    timer->start(kChoiceWaitMs);
}

void TileTracks::watchFile(MediaPlayer &player, const QString &path)
{
    // Shown: a subtitle track that was not there before. Declined: the engine refused the
    // file, or no track came in time (libVLC found no subtitles in it). The watch lives with
    // the player and goes once it has told which.
    auto *watch = new QObject(&player);
    QList<int> before;
    for (const MediaTrack &t : player.subtitleTracks())
        before.append(t.id);
    const QString declined = tr("No subtitles in %1").arg(QFileInfo(path).fileName());
    connect(&player, &MediaPlayer::tracksChanged, watch, [this, watch, &player, before] {
        for (const MediaTrack &t : player.subtitleTracks()) {
            if (!before.contains(t.id) && t.id == player.subtitleTrack()) {
                retire(watch, player);
                emit statusRequested(subtitleStatus(player));
                return;
            }
        }
    });
    const auto decline = [this, watch, &player, declined] {
        retire(watch, player);
        emit statusRequested(declined);
    };
    connect(&player, &MediaPlayer::subtitleFileFailed, watch, decline);
    auto *timer = new QTimer(watch);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, watch, decline);
    timer->start(kSubtitleFileWaitMs);
}

} // namespace pelorin
