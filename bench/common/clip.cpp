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

#ifdef PELORIN_PICTURE_CODE
#include "support/picture_code.h"
#endif

namespace pelorin::bench {

// Supplies the media a benchmark plays and measures the CPU that bare ffmpeg decodes of it take.
// chooseClip() takes a file named in the arguments and asks ffprobe for its rate and length, or
// falls back to benchClip(), which encodes a test clip once and finds it on disk afterwards.
// printFloorAndRatio() runs ffmpegFloorCores() and divides the player's own usage by the result.
// The work is done in ffmpeg and ffprobe child processes, and the calling thread blocks until they
// finish or a timeout passes.
QString benchClip(int seconds)
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath("../bench-media");
    QDir().mkpath(dir);
#ifdef PELORIN_PICTURE_CODE
    const QString path
        = QDir(dir).filePath(QStringLiteral("bench-720p30-coded-%1s.mp4").arg(seconds));
#else
    const QString path = QDir(dir).filePath(QStringLiteral("bench-720p30-%1s.mp4").arg(seconds));
#endif
    // The file name is the only cache key, so after a change to the encoder arguments below an
    // existing clip is still returned until it is deleted or the name changes. size() is 0 for a
    // file that does not exist.
    if (QFileInfo(path).size() > 0)
        return QFileInfo(path).absoluteFilePath();
    std::fprintf(stderr, "making %s ...\n", qPrintable(path));
    const QString d = QString::number(seconds);
    QStringList args {
        "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=" + d
    };
#ifdef PELORIN_PICTURE_CODE
    // ffmpeg numbers its inputs in the order of -i. The sine added below is mapped as input 3, so
    // these arguments must bring exactly two inputs after testsrc2 and define the output label
    // [v].
    args += testing::pictureCodeArguments(QSize(1280, 720), seconds);
    const QStringList maps { "-map", "[v]", "-map", "3:a" };
#else
    const QStringList maps { "-map", "0:v", "-map", "1:a" };
#endif
    args += { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d };
    args += maps;
    // Encoding goes to a temporary name and is renamed only after exit code 0, so an interrupted
    // run leaves nothing that the size test above would accept. The name still ends in .mp4
    // because ffmpeg picks the container by extension.
    args += { "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",  "yuv420p",
              "-c:a", "aac",     "-b:a",    "128k",     "-shortest", path + ".part.mp4" };
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0)
        return {};
    QFile::rename(path + ".part.mp4", path);
    return QFileInfo(path).absoluteFilePath();
}

double ffmpegFloorCores(const QString &clip, int n, int seconds)
{
    // RUSAGE_CHILDREN includes a child only once it has been waited for, so every run must be
    // reaped before the second reading.
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < n; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("ffmpeg"),
                 { "-nostdin", "-v", "error", "-threads", "1", "-re", "-stream_loop", "-1", "-i",
                   clip, "-t", QString::number(seconds), "-f", "null", "-" });
        runs.push_back(std::move(p));
    }
    // Decodes that fall far behind (more streams than cores) are stopped at a deadline.
    const qint64 deadlineMs = seconds * 3000 + 30000;
    // The deadline is shared, not per process: for 20 seconds it is 90000 ms after the start, and
    // each wait gets what is left. The minimum of 1 keeps the value from turning negative, and
    // QProcess takes -1 as no limit.
    for (auto &p : runs) {
        if (!p->waitForFinished(int(std::max<qint64>(1, deadlineMs - wall.elapsed())))) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    // CPU seconds over wall seconds gives cores: 30 over 20 is 1.5.
    return (cpuSeconds(RUSAGE_CHILDREN) - before) / (double(wall.elapsed()) / 1000.0);
}

namespace {

// ffprobe's answer for one entry of the first video stream or the format, or "".
QString probe(const QString &path, const QString &section, const QString &entry)
{
    QProcess ffprobe;
    QStringList args { "-v", "error" };
    if (section == "stream")
        args += { "-select_streams", "v:0" };
    args += { "-show_entries", section + "=" + entry, "-of", "default=nw=1:nk=1", path };
    ffprobe.start(QStringLiteral("ffprobe"), args);
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return {};
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n').value(0).trimmed();
}

} // namespace

QStringList withoutClipArgument(QStringList arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--clip") {
            // A --clip at the very end has no value to remove, so the count drops to 1.
            arguments.remove(i, std::min<qsizetype>(2, arguments.size() - i));
            break;
        }
        if (arguments[i].startsWith("--clip=")) {
            arguments.remove(i);
            break;
        }
    }
    return arguments;
}

Clip chooseClip(const QStringList &arguments, int seconds)
{
    Clip clip;
    // The loop runs to the end, so the last of several --clip arguments wins. A bare --clip in
    // last place names nothing.
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--clip" && i + 1 < arguments.size())
            clip.path = arguments[i + 1];
        else if (arguments[i].startsWith("--clip="))
            clip.path = arguments[i].mid(7);
    }
    if (clip.path.isEmpty()) {
        // On failure the path is empty although seconds is set, so callers have to test the path.
        clip.path = benchClip(seconds);
        clip.seconds = seconds;
        return clip;
    }
    clip.own = false;
    if (!QFileInfo(clip.path).isFile()) {
        std::fprintf(stderr, "no such clip: %s\n", qPrintable(clip.path));
        clip.path.clear();
        return clip;
    }
    clip.path = QFileInfo(clip.path).absoluteFilePath();
    // The rate is a fraction: "30000/1001" gives about 29.97. A failed probe or "0/0" does not
    // pass the test below, and fps keeps kClipFps.
    const QStringList rate = probe(clip.path, "stream", "avg_frame_rate").split('/');
    const double num = rate.value(0).toDouble(), den = rate.value(1, "1").toDouble();
    if (num > 0 && den > 0)
        clip.fps = num / den;
    clip.seconds = probe(clip.path, "format", "duration").toDouble();
    return clip;
}

void printFloorAndRatio(const QString &clip, int n, int seconds, double playerCores)
{
    const double floor = ffmpegFloorCores(clip, n, seconds);
    // Past the machine's cores the decodes fall behind -re and the floor is no floor.
    const bool capped = floor > 0.9 * machineCores();
    // On a machine with 4 cores the capped note appears above 3.6.
    figure("floor_cores", floor, 3,
           capped ? "N x ffmpeg -threads 1 -re -f null; capped by the machine's cores"
                  : "N x ffmpeg -threads 1 -re -f null");
    figure("ratio_to_floor", playerCores / floor, 2);
}

} // namespace pelorin::bench
