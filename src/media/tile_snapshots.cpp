// The tiles' snapshots: see tile_snapshots.h.
#include "media/tile_snapshots.h"

#include "media/media_player.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageWriter>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace pelorin {

// Gathers one picture per tile and writes them as PNG files. save() creates a job and asks the
// players' engines for pictures; the answers are queued to the UI thread, where pictureArrived()
// files them by tile index. The last answer or the timeout, whichever comes first, leads to
// writeWhenComplete(), which takes the job out of m_job, wraps the bytes as images and starts
// writePictures() on a worker thread. A future watcher brings the outcome back to the UI thread,
// where the signals are emitted. The job is touched on the UI thread alone, so it needs no lock.
struct TileSnapshots::Job
{
    // Ties an answer to its save: one that arrives during a later save carries an older number and
    // is dropped.
    int serial = 0;
    QStringList paths; // each tile's file, in order
    QList<GrabbedPicture> pictures;
    // Which tiles have answered, so that a second answer for the same tile does not lower
    // `pending` again.
    QList<bool> arrived;
    int pending = 0;
    QImage grid;
};

TileSnapshots::TileSnapshots(QObject *parent)
    : QObject(parent)
    , m_baseFolder(defaultBaseFolder())
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kGrabTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] { writeWhenComplete(true); });
}

TileSnapshots &TileSnapshots::instance()
{
    // The application is the parent and deletes this object, so the first call must come after the
    // application object is made, and the reference must not be used once it is gone.
    static TileSnapshots *one = new TileSnapshots(QCoreApplication::instance());
    return *one;
}

QString TileSnapshots::defaultBaseFolder()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::home().filePath(QStringLiteral("Pictures"));
    return QDir(pictures).filePath(QStringLiteral("Pelorin Player"));
}

QString TileSnapshots::pictureName(int index, int count, const QString &path)
{
    // At least two digits: the third of 4 tiles is "03", of 120 tiles "003". The number also keeps
    // apart tiles that show files of the same name.
    const int width = int(QString::number(std::max(count, 10)).size());
    return QStringLiteral("%1 %2.png")
        .arg(index + 1, width, 10, QLatin1Char('0'))
        .arg(QFileInfo(path).fileName());
}

bool TileSnapshots::save(const QList<MediaPlayer *> &players, const QImage &grid)
{
    if (m_job || players.isEmpty())
        return false;
    auto job = std::make_shared<Job>();
    job->serial = ++m_serial;
    job->grid = grid;
    job->pending = int(players.size());
    job->pictures.resize(players.size());
    job->arrived.fill(false, players.size());
    // The paths are copied now, so naming the files later needs no player.
    for (MediaPlayer *player : players)
        job->paths.append(player->path());
    m_job = job;
    m_timeout.start();
    const QPointer<TileSnapshots> self(this);
    const int serial = job->serial;
    for (int i = 0; i < players.size(); ++i) {
        // Called on an engine thread (or at once): the picture hops to the UI thread.
        players[i]->engine().grabPicture(players[i]->handle(),
                                         [self, serial, i](GrabbedPicture picture) {
                                             // Posted to the application rather than to this
                                             // object, which may be deleted before the engine
                                             // answers; `self` is tested on the UI thread when the
                                             // call is delivered. Because the call is queued, an
                                             // answer given at once does not count down inside the
                                             // loop.
                                             QMetaObject::invokeMethod(
                                                 QCoreApplication::instance(),
                                                 [self, serial, i, picture = std::move(picture)] {
                                                     if (self)
                                                         self->pictureArrived(serial, i, picture);
                                                 },
                                                 Qt::QueuedConnection);
                                         });
    }
    return true;
}

void TileSnapshots::pictureArrived(int serial, int index, const GrabbedPicture &picture)
{
    // After a timeout there is no job, or a newer one with another serial, so a late picture is
    // ignored.
    if (!m_job || m_job->serial != serial || m_job->arrived[index])
        return;
    m_job->arrived[index] = true;
    m_job->pictures[index] = picture;
    if (--m_job->pending == 0)
        writeWhenComplete(false);
}

void TileSnapshots::writeWhenComplete(bool timedOut)
{
    if (!m_job)
        return;
    (void)timedOut; // the tiles whose picture did not come are left out
    m_timeout.stop();
    // From here on isSaving() is false and another save() may start, while this one's files are
    // still being written.
    const std::shared_ptr<Job> job = std::exchange(m_job, nullptr);
    QList<Picture> pictures;
    const int count = int(job->paths.size());
    int without = 0;
    for (int i = 0; i < count; ++i) {
        const GrabbedPicture &grabbed = job->pictures[i];
        // A buffer shorter than its stride times its height would be read past its end: 1920 x
        // 1080 with a stride of 7680 needs 8,294,400 bytes.
        if (grabbed.size.isEmpty()
            || grabbed.pixels.size() < qsizetype(grabbed.stride) * grabbed.size.height()) {
            ++without;
            continue;
        }
        // The image shares the grabbed bytes (kept alive by the copy it holds).
        QByteArray bytes = grabbed.pixels;
        // constData() does not detach, so the pointer is that of the shared bytes. The heap copy
        // is deleted when the last copy of the image goes, which may happen on the worker thread.
        QImage image(
            reinterpret_cast<const uchar *>(bytes.constData()), grabbed.size.width(),
            grabbed.size.height(), grabbed.stride, QImage::Format_RGB32,
            [](void *held) { delete static_cast<QByteArray *>(held); }, new QByteArray(bytes));
        // Numbered by tile, not by place in the list: if the second of three tiles is left out,
        // the files are 01 and 03.
        pictures.append({ pictureName(i, count, job->paths[i]), image });
    }
    if (!job->grid.isNull())
        pictures.append({ QStringLiteral("grid.png"), job->grid });
    const QString stamp
        = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    const QString base = m_baseFolder;
    // A child of this object: if this is deleted first, the watcher goes too and no signal is
    // emitted, but the worker still runs to its end.
    auto *watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, without] {
        const Outcome outcome = watcher->result();
        watcher->deleteLater();
        if (outcome.ok) {
            // The plural text has its %1 filled by the count, which leaves %2 to the folder; in
            // the singular text the folder fills %1.
            QString text
                = (outcome.written == 1 ? tr("Saved 1 picture in %1")
                                        : tr("Saved %1 pictures in %2").arg(outcome.written))
                      .arg(QDir::toNativeSeparators(outcome.folder));
            if (without == 1)
                text += tr(" (1 tile showed no picture)");
            else if (without > 1)
                text += tr(" (%1 tiles showed no picture)").arg(without);
            emit notificationRequested(text);
        } else {
            // Both values go into one arg() call, so a "%2" inside the folder's name is not taken
            // for a place marker.
            emit notificationRequested(
                tr("Could not save the pictures in %1: %2")
                    .arg(QDir::toNativeSeparators(outcome.folder), outcome.error));
        }
        emit finished(outcome.ok, outcome.folder, outcome.written);
    });
    // Set after the connection is made, so that a worker that ends quickly is not missed.
    watcher->setFuture(QtConcurrent::run(&TileSnapshots::writePictures, base, stamp, pictures));
}

TileSnapshots::Outcome TileSnapshots::writePictures(const QString &baseFolder, const QString &stamp,
                                                    const QList<Picture> &pictures)
{
    Outcome outcome;
    QDir base(baseFolder);
    // Filled in before the first step that can fail, so that the error message has a folder to
    // name.
    outcome.folder = base.filePath(stamp);
    if (!base.mkpath(QStringLiteral("."))) {
        outcome.error
            = tr("the folder %1 cannot be made").arg(QDir::toNativeSeparators(baseFolder));
        return outcome;
    }
    // A new folder of its own, even for two saves in the same second.
    QString name = stamp;
    for (int n = 2; base.exists(name); ++n)
        name = QStringLiteral("%1 %2").arg(stamp).arg(n);
    outcome.folder = base.filePath(name);
    // mkdir() also fails if the folder has appeared since the loop looked, so another save's
    // folder is not written into.
    if (!base.mkdir(name)) {
        outcome.error = tr("the folder cannot be made (is it writable?)");
        return outcome;
    }
    const QDir folder(outcome.folder);
    QStringList written;
    // The files go before the folder because rmdir() removes only an empty one. `written` lists
    // committed files alone.
    const auto undo = [&] {
        for (const QString &file : written)
            QFile::remove(folder.filePath(file));
        base.rmdir(name);
        outcome.written = 0;
    };
    for (const Picture &picture : pictures) {
        // QSaveFile writes a temporary file beside it and renames it only once whole.
        QSaveFile file(folder.filePath(picture.name));
        if (!file.open(QIODevice::WriteOnly)) {
            outcome.error = file.errorString();
            undo();
            return outcome;
        }
        QImageWriter writer(&file, "png");
        if (!writer.write(picture.image)) {
            // The file's own error, such as a full disk, is preferred; without one the writer's
            // message is used.
            outcome.error
                = file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
            file.cancelWriting();
            undo();
            return outcome;
        }
        // Buffered data may reach the disk only now, so a write error can first show here; the
        // name is listed after this succeeds.
        if (!file.commit()) {
            outcome.error = file.errorString();
            undo();
            return outcome;
        }
        written.append(picture.name);
        ++outcome.written;
    }
    outcome.ok = true;
    return outcome;
}

} // namespace pelorin
