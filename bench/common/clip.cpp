// The benchmarks' clip and the ffmpeg floor.
#include "common/clip.h"

#include "common/machine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace pelorin::bench {

QString benchClip(int seconds)
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath("../bench-media");
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QStringLiteral("bench-720p30-%1s.mp4").arg(seconds));
    if (QFileInfo(path).size() > 0)
        return QFileInfo(path).absoluteFilePath();
    std::fprintf(stderr, "making %s ...\n", qPrintable(path));
    const QString d = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 { "-y",
                   "-v",
                   "error",
                   "-f",
                   "lavfi",
                   "-i",
                   "testsrc2=size=1280x720:rate=30:duration=" + d,
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=440:sample_rate=48000:duration=" + d,
                   "-c:v",
                   "libx264",
                   "-preset",
                   "veryfast",
                   "-pix_fmt",
                   "yuv420p",
                   "-c:a",
                   "aac",
                   "-b:a",
                   "128k",
                   "-shortest",
                   path + ".part.mp4" });
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0)
        return {};
    QFile::rename(path + ".part.mp4", path);
    return QFileInfo(path).absoluteFilePath();
}

double ffmpegFloorCores(const QString &clip, int n, int seconds)
{
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < n; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("ffmpeg"),
                 { "-nostdin", "-v", "error", "-threads", "1", "-re", "-i", clip, "-t",
                   QString::number(seconds), "-f", "null", "-" });
        runs.push_back(std::move(p));
    }
    for (auto &p : runs)
        p->waitForFinished(seconds * 1000 + 60000);
    return (cpuSeconds(RUSAGE_CHILDREN) - before) / (double(wall.elapsed()) / 1000.0);
}

} // namespace pelorin::bench
