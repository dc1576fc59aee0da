// Align by sound, timed: 16 clips of 10 minutes of one event (H.264 + AAC, cut at different
// starts, some at 44.1 kHz), every one aligned to the first as the A key does, on the job's
// threads. Prints per clip the time from its start to its result and its offset's error,
// then the total time, CPU time, peak memory (VmHWM) and, for comparison, what ffmpeg takes
// to decode the same sound (`ffmpeg -threads 1 -vn -i CLIP -f null -`, two at a time as two
// cores allow). The clips are made once into build/bench-media/.
//
//   bench_align_sound [clips=16] [minutes=10] [at-seconds=0]
//   bench_align_sound --files REFERENCE CLIP... [--at SECONDS]   (any files; offsets only)
#include "analysis/alignment_job.h"
#include "process_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using namespace pelorin::analysis;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool runFfmpeg(const QStringList &args)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList { "-y", "-v", "error" } + args);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return false;
    }
    return true;
}

const char *outcomeName(SoundMatch::Outcome outcome)
{
    switch (outcome) {
    case SoundMatch::Outcome::Matched:
        return "matched";
    case SoundMatch::Outcome::NoMatch:
        return "no-match";
    case SoundMatch::Outcome::NoSound:
        return "no-sound";
    case SoundMatch::Outcome::Unreadable:
        return "unreadable";
    case SoundMatch::Outcome::Cancelled:
        return "cancelled";
    }
    return "?";
}

// The event (picture at 320x180, 10 fps, and sound that never repeats) and its cuts.
QStringList makeClips(int count, int minutes, QList<double> *starts)
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath("../bench-media");
    QDir().mkpath(dir);
    const int eventSeconds = minutes * 60 + 30;
    const QString event = QStringLiteral("%1/align-event-%2s.mkv").arg(dir).arg(eventSeconds);
    if (!QFileInfo::exists(event)) {
        const QString d = QString::number(eventSeconds);
        if (!runFfmpeg({ "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=10:duration=" + d,
                         "-filter_complex",
                         "anoisesrc=d=" + d
                             + ":c=white:r=48000:seed=7:a=0.6,volume='gt(sin(1.3*t)*sin(0.71*t+1)"
                               "+0.3*sin(5.1*t),0.35)':eval=frame[a];anoisesrc=d="
                             + d
                             + ":c=pink:seed=11:r=48000:a=0.5,bandpass=f=1000:width_type=h:w=1200,"
                               "volume='(0.5+0.5*sin(2*PI*3.7*t))*gt(sin(0.53*t)+sin(1.7*t+0.5),"
                               "0.2)':eval=frame[c];[a][c]amix=inputs=2:normalize=0,pan=stereo|"
                               "c0=c0|c1=0.8*c0[s]",
                         "-map", "0:v", "-map", "[s]", "-c:v", "libx264", "-preset", "ultrafast",
                         "-g", "50", "-c:a", "pcm_s16le", event + ".part.mkv" }))
            return {};
        QFile::rename(event + ".part.mkv", event);
    }
    QStringList clips;
    for (int i = 0; i < count; ++i) {
        // Starts spread over 0..25 s, not on whole samples of either rate.
        const double start = std::fmod(i * 7.3137, 25.0);
        starts->append(start);
        const QString rate = i % 3 == 2 ? QStringLiteral("44100") : QStringLiteral("48000");
        const QString clip = QStringLiteral("%1/align-%2min-%3.mp4").arg(dir).arg(minutes).arg(i);
        if (!QFileInfo::exists(clip)) {
            if (!runFfmpeg({ "-ss", QString::number(start, 'f', 4), "-i", event, "-t",
                             QString::number(minutes * 60), "-c:v", "copy", "-c:a", "aac", "-b:a",
                             "128k", "-ar", rate, clip + ".part.mp4" }))
                return {};
            QFile::rename(clip + ".part.mp4", clip);
        }
        clips.append(clip);
    }
    return clips;
}

// Two decodes at a time (the machine's cores), as the job runs: wall and CPU seconds.
void ffmpegFloor(const QStringList &clips)
{
    QElapsedTimer wall;
    wall.start();
    double cpu = 0;
    std::mutex lock;
    std::atomic<int> next { 0 };
    auto work = [&] {
        for (int i = next++; i < clips.size(); i = next++) {
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("bash"),
                         { "-c",
                           "TIMEFORMAT='%U %S'; time ffmpeg -v error -threads 1 -vn -i '" + clips[i]
                               + "' -f null - 2>/dev/null" });
            ffmpeg.waitForFinished(-1);
            const QList<QByteArray> parts = ffmpeg.readAllStandardError().trimmed().split(' ');
            std::lock_guard<std::mutex> guard(lock);
            if (parts.size() == 2)
                cpu += parts[0].toDouble() + parts[1].toDouble();
        }
    };
    std::thread other(work);
    work();
    other.join();
    std::printf("ffmpeg_decode_total_s %.2f (two at a time)\n", double(wall.elapsed()) / 1000);
    std::printf("ffmpeg_decode_cpu_s %.2f\n", cpu);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QStringList clips;
    QList<double> starts;
    double atSec = 0;
    const int atIndex = args.indexOf(QStringLiteral("--at"));
    if (atIndex >= 0 && atIndex + 1 < args.size()) {
        atSec = args[atIndex + 1].toDouble();
        args.remove(atIndex, 2);
    }
    const bool ownClips = !args.contains(QStringLiteral("--files"));
    if (!ownClips) {
        args.removeAll(QStringLiteral("--files"));
        clips = args;
    } else {
        const int count = args.value(0, "16").toInt();
        const int minutes = args.value(1, "10").toInt();
        atSec = args.value(2, "0").toDouble();
        clips = makeClips(count, minutes, &starts);
        std::printf("clips %lld\nclip_minutes %d\nat_s %.1f\n", qlonglong(clips.size()), minutes,
                    atSec);
    }
    if (clips.size() < 2) {
        std::fprintf(stderr, "need a reference and one clip or more\n");
        return 1;
    }
    std::vector<std::string> candidates;
    for (int i = 1; i < clips.size(); ++i)
        candidates.push_back(clips[i].toStdString());
    std::vector<QElapsedTimer> clocks(candidates.size());
    std::vector<double> took(candidates.size(), 0);
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = cpuSeconds();
    const AlignmentResults results = alignRecordings(
        clips[0].toStdString(), atSec, candidates, 0, [&](int i) { clocks[i].start(); },
        [&](int i, const SoundMatch &) { took[i] = double(clocks[i].nsecsElapsed()) / 1e6; });
    const double totalMs = double(wall.nsecsElapsed()) / 1e6;
    const double cpu = cpuSeconds() - cpuBefore;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const SoundMatch &match = results.candidates[i];
        std::printf("clip_%zu %s offset_s %.5f confidence %.3f sharpness %.1f ms %.0f", i + 1,
                    outcomeName(match.outcome), match.offsetSec, match.confidence, match.sharpness,
                    took[i]);
        if (ownClips) {
            // Candidate time = reference time + (reference start - candidate start).
            const double truth = starts[0] - starts[int(i) + 1];
            std::printf(" error_ms %.3f", (match.offsetSec - truth) * 1000);
        }
        std::printf("\n");
    }
    std::printf("total_s %.2f\ncpu_s %.2f\nrss_peak_mib %.1f\n", totalMs / 1000, cpu,
                pelorin::bench::statusMiB("VmHWM:"));
    if (ownClips)
        ffmpegFloor(clips);
    return 0;
}
