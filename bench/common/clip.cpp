// The benchmarks' clip and the ffmpeg floor.
#include "common/clip.h"

#include "common/figures.h"
#include "common/machine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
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
    // Decodes that fall far behind (more streams than cores) are stopped at a deadline.
    const qint64 deadlineMs = seconds * 3000 + 30000;
    for (auto &p : runs) {
        if (!p->waitForFinished(int(std::max<qint64>(1, deadlineMs - wall.elapsed())))) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    return (cpuSeconds(RUSAGE_CHILDREN) - before) / (double(wall.elapsed()) / 1000.0);
}

void printFloorAndRatio(const QString &clip, int n, int seconds, double playerCores)
{
    const double floor = ffmpegFloorCores(clip, n, seconds);
    // Past the machine's cores the decodes fall behind -re and the floor is no floor.
    const bool capped = floor > 0.9 * machineCores();
    figure("floor_cores", floor, 3,
           capped ? "N x ffmpeg -threads 1 -re -f null; capped by the machine's cores"
                  : "N x ffmpeg -threads 1 -re -f null");
    figure("ratio_to_floor", playerCores / floor, 2);
}

} // namespace pelorin::bench
