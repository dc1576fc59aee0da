// Fixture generation.
#include "support/fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

namespace pelorin::testing {

QString fixtureDirectory()
{
    QDir().mkpath(QStringLiteral(PELORIN_FIXTURE_DIR));
    return QStringLiteral(PELORIN_FIXTURE_DIR);
}

QString binDirectory()
{
    return QStringLiteral(PELORIN_BIN_DIR);
}

QString ffmpegFixture(const QString &name, const QStringList &ffmpegArgs)
{
    const QString path = QDir(fixtureDirectory()).filePath(name);
    if (QFileInfo(path).size() > 0)
        return path;
    // Write to a temporary name first so that a half-made fixture is never reused.
    const QString partial = QDir(fixtureDirectory()).filePath(QStringLiteral("partial-") + name);
    QProcess ffmpeg;
    QStringList args { QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error") };
    args << ffmpegArgs << partial;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed for %s: %s", qPrintable(name),
                 ffmpeg.readAllStandardError().constData());
        QFile::remove(partial);
        return {};
    }
    QFile::remove(path);
    QFile::rename(partial, path);
    return path;
}

QString testClip(int seconds, const QString &container)
{
    const QString name = QStringLiteral("clip-%1s.%2").arg(seconds).arg(container);
    const QString duration = QString::number(seconds);
    return ffmpegFixture(
        name,
        { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("testsrc2=size=320x180:rate=30:duration=") + duration,
          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("sine=frequency=440:sample_rate=48000:duration=") + duration,
          QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
          QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
          QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest") });
}

} // namespace pelorin::testing
