// Each tile's subtitles and sound track: the choices from the tile's menu and the V and B
// keys, the names they are shown by, and a subtitle file added to a tile. Each choice goes to the
// tile's player alone and stays with it (the engine applies it again when the medium starts over);
// a short status names it. UI thread only.
#pragma once

#include "engine_api/media_engine.h"

#include <QObject>

namespace pelorin {

class MediaPlayer;

class TileTracks : public QObject
{
    Q_OBJECT
public:
    // How long an added subtitle file may take to give its track before it is declined.
    static constexpr int kSubtitleFileWaitMs = 5000;
    // How long a choice may take to be reported before its status names what shows.
    static constexpr int kChoiceWaitMs = 1000;

    explicit TileTracks(QObject *parent = nullptr);

    // "English", "English · Commentary", "Commentary", else "Track N" (N counts from 1 in
    // the list). A language code the locale knows is named in English.
    static QString trackName(const MediaTrack &track, int index);
    // The status that names a choice: "Subtitles: English", "Subtitles: Off",
    // "Sound track: Commentary".
    static QString subtitleStatus(const MediaPlayer &player);
    static QString soundStatus(const MediaPlayer &player);

    void chooseSubtitles(MediaPlayer &player, int trackId); // -1: off
    void chooseSound(MediaPlayer &player, int trackId);
    // The next subtitle track after the one shown (Off after the last, the first after Off).
    void cycleSubtitles(MediaPlayer &player);
    // The next sound track after the one heard (the first after the last).
    void cycleSound(MediaPlayer &player);
    // Gives `path` to the player; its track is shown and named when it comes, else the
    // file is declined with a status ("No subtitles in NAME").
    void addSubtitleFile(MediaPlayer &player, const QString &path);

signals:
    // A short text for the window's notification bar.
    void statusRequested(const QString &text);

private:
    // Names the choice once the player reports it shown or heard (reports of tracks that came
    // meanwhile may come first), or what the player has when it does not within a second.
    void announceWhenReported(MediaPlayer &player, bool subtitles, int trackId);
    void watchFile(MediaPlayer &player, const QString &path);
};

} // namespace pelorin
