// A picture of every tile at once: each tile's shown picture at its video's own size and
// orientation (MediaEngine::grabPicture), plus a picture of the grid as the window shows it,
// saved as PNG into a new folder `<pictures folder>/Pelorin Player/<date time>/`. The pictures
// are converted on the engine's threads and written on a worker thread, so playback never
// waits; each file is written under a temporary name and renamed when whole, and a save that
// fails removes what it wrote. UI thread only.
#pragma once

#include "engine_api/media_engine.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace pelorin {

class MediaPlayer;

class TileSnapshots : public QObject
{
    Q_OBJECT
public:
    // Tiles whose picture has not come within this time are left out.
    static constexpr int kGrabTimeoutMs = 5000;

    explicit TileSnapshots(QObject *parent = nullptr);
    // The process's one (the S key saves through it; the footer shows its notifications).
    static TileSnapshots &instance();

    // The desktop's pictures folder (else ~/Pictures) plus "Pelorin Player".
    static QString defaultBaseFolder();
    // Where the dated folders go (tests point it elsewhere).
    void setBaseFolder(const QString &folder) { m_baseFolder = folder; }
    QString baseFolder() const { return m_baseFolder; }

    // Saves `players`' pictures (in that order) and `grid` (none when null). False, doing
    // nothing, while a save is on its way or without any player.
    bool save(const QList<MediaPlayer *> &players, const QImage &grid);
    bool isSaving() const { return m_job != nullptr; }

    // One picture to write: `name` inside the folder.
    struct Picture
    {
        QString name;
        QImage image;
    };
    struct Outcome
    {
        bool ok = false;
        QString folder; // the dated folder (made, or that could not be made)
        QString error; // why not, when not ok
        int written = 0;
    };
    // Worker thread: makes a new dated folder under `baseFolder` and writes `pictures` into
    // it, each under a temporary name renamed once whole; on any failure removes every file
    // it wrote and the folder. `stamp` names the folder ("2026-05-01 14.03.22"; " 2" and so on
    // is added when it exists).
    static Outcome writePictures(const QString &baseFolder, const QString &stamp,
                                 const QList<Picture> &pictures);
    // "03 name.mp4.png": the tile's place (from 1, as wide as the count needs) and its file.
    static QString pictureName(int index, int count, const QString &path);

signals:
    // Where the pictures went, or what went wrong, for the notification bar.
    void notificationRequested(const QString &text);
    // A save ended (after its notification): whether it wrote every picture, into which
    // folder, and how many.
    void finished(bool ok, const QString &folder, int written);

private:
    struct Job;
    void pictureArrived(int serial, int index, const GrabbedPicture &picture);
    void writeWhenComplete(bool timedOut);

    QString m_baseFolder;
    std::shared_ptr<Job> m_job;
    int m_serial = 0;
    QTimer m_timeout;
};

} // namespace pelorin
