// Fixture generation.
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

namespace pelorin::testing {

QString fixtureDirectory()
{
    // mkpath succeeds when the folder is already there, so each call may repeat it and callers can
    // write into the result straight away. The macro has to expand to a plain string literal,
    // because QStringLiteral works only on one.
    QDir().mkpath(QStringLiteral(PELORIN_FIXTURE_DIR));
    return QStringLiteral(PELORIN_FIXTURE_DIR);
}

QString binDirectory()
{
    return QStringLiteral(PELORIN_BIN_DIR);
}

QString ffmpegFixture(const QString &name, const QStringList &ffmpegArgs)
{
    // The folder is shared by every build of the checkout (plain and sanitized): a clip is
    // made once and reused while its recipe, kept beside it, stays the same.
    const QString path = QDir(fixtureDirectory()).filePath(name);
    const QString recipePath = path + QStringLiteral(".recipe");
    // The recipe is the arguments alone, one per line. Changing an argument therefore remakes the
    // clip, while a change to the fixed options added below, or to the contents of an input file
    // that keeps its path, does not.
    const QByteArray recipe = ffmpegArgs.join(QLatin1Char('\n')).toUtf8();
    QFile recipeFile(recipePath);
    // A missing file has size 0, so this one test turns down both an absent and an empty clip
    // before the recipes are compared whole.
    if (QFileInfo(path).size() > 0 && recipeFile.open(QIODevice::ReadOnly)
        && recipeFile.readAll() == recipe)
        return path;
    recipeFile.close();
    // Write to a name of this process's first, so that a half-made fixture is never reused
    // and two test processes making the same clip do not write into one file.
    const QString partial = QDir(fixtureDirectory())
                                .filePath(QStringLiteral("partial-%1-%2")
                                              .arg(QCoreApplication::applicationPid())
                                              .arg(name));
    QProcess ffmpeg;
    QStringList args { QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error") };
    // ffmpeg takes its last argument as the output and picks the container from the extension.
    // That is why the process id goes in front of the name: "partial-812-clip-5s.mp4" still ends
    // in .mp4. The -y option lets ffmpeg overwrite a partial file left under the same name.
    args << ffmpegArgs << partial;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // waitForFinished also returns false when ffmpeg could not be started or is still running
    // after 120 seconds, so the exit code is read only for a process that has ended.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed for %s: %s", qPrintable(name),
                 ffmpeg.readAllStandardError().constData());
        QFile::remove(partial);
        return {};
    }
    // QFile::rename does not replace an existing file, so an outdated clip has to be removed
    // first.
    QFile::remove(path);
    QFile::rename(partial, path);
    // The recipe is written after the clip is in place. If the process stops between the two
    // steps, the old recipe or none is found next time, the comparison fails and the clip is made
    // again. QSaveFile puts the new text in place only on commit, so a half-written recipe is not
    // left behind.
    QSaveFile recipeOut(recipePath);
    if (recipeOut.open(QIODevice::WriteOnly)) {
        recipeOut.write(recipe);
        recipeOut.commit();
    }
    return path;
}

QString testClip(int seconds, const QString &container, int toneHz)
{
    // The default tone adds nothing to the name: 5 seconds gives "clip-5s.mp4", while 5 seconds of
    // mkv at 880 Hz gives "clip-5s-880hz.mkv". Without the tone in the name, two tones would share
    // one file and each call would remake the other's clip.
    const QString tone = toneHz == 440 ? QString() : QStringLiteral("-%1hz").arg(toneHz);
    const QString name = QStringLiteral("clip-%1s%2.%3").arg(seconds).arg(tone, container);
    const QString duration = QString::number(seconds);
    return ffmpegFixture(
        name,
        { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("testsrc2=size=320x180:rate=30:duration=") + duration,
          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=").arg(toneHz) + duration,
          QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
          QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
          QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest") });
}

// The colour goes into both the file name and ffmpeg's color filter, so it must be a colour ffmpeg
// knows and be valid in a file name. "red" for 20 seconds gives "solid-red-20s.mp4".
QString solidClip(const QString &colour, int seconds)
{
    const QString duration = QString::number(seconds);
    return ffmpegFixture(
        QStringLiteral("solid-%1-%2s.mp4").arg(colour, duration),
        { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("color=c=%1:s=320x180:r=30:d=%2").arg(colour, duration),
          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("sine=frequency=440:sample_rate=48000:duration=") + duration,
          QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
          QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
          QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest") });
}

QString colourSplitClip(QSize size, int seconds, const QString &sar, int rotation)
{
    // Every parameter is part of the name, so variants lie side by side: 320x180, 10 seconds,
    // "2:1" and 90 degrees give "split-320x180-10s-sar2_1-rot90.mp4". replace() edits in place,
    // hence the temporary copy of sar.
    const QString name = QStringLiteral("split-%1x%2-%3s-sar%4-rot%5.mp4")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(seconds)
                             .arg(QString(sar).replace(QLatin1Char(':'), QLatin1Char('_')))
                             .arg(rotation);
    // The call below passes rotation 0, so the recursion is one level deep. The coded picture
    // stays the upright one, and only the metadata differs.
    if (rotation != 0) {
        // The rotation is display metadata, written by a stream copy of the upright clip.
        const QString upright = colourSplitClip(size, seconds, sar, 0);
        if (upright.isEmpty())
            return {};
        return ffmpegFixture(name,
                             { QStringLiteral("-i"), upright, QStringLiteral("-c"),
                               QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                               QStringLiteral("rotate=%1").arg(rotation) });
    }
    const QString duration = QString::number(seconds);
    // The marker %4 stands for both the left edge and the width of the blue box: at width 320 it
    // covers columns 160 to 319. The width must be even, or the last column would stay red, and
    // libx264 needs even sizes for yuv420p anyway. The ratio is written with a slash because a
    // colon separates options in a filter.
    const QString picture = QStringLiteral("color=c=red:s=%1x%2:r=30:d=%3,"
                                           "drawbox=x=%4:y=0:w=%4:h=%2:color=blue:t=fill,"
                                           "setsar=%5")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(duration)
                                .arg(size.width() / 2)
                                .arg(QString(sar).replace(QLatin1Char(':'), QLatin1Char('/')));
    return ffmpegFixture(
        name,
        { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), picture,
          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("sine=frequency=440:sample_rate=48000:duration=") + duration,
          QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
          QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
          QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest") });
}

QString benchClip(int seconds)
{
    const QString duration = QString::number(seconds);
    // The veryfast preset keeps CABAC, B-frames and deblocking, which ultrafast turns off, so
    // decoding this clip takes more of the usual H.264 steps than decoding the other clips here.
    return ffmpegFixture(
        QStringLiteral("bench-720p30-%1s.mp4").arg(seconds),
        { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("testsrc2=size=1280x720:rate=30:duration=") + duration,
          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("sine=frequency=440:sample_rate=48000:duration=") + duration,
          QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
          QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
          QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest") });
}

QString missingFile()
{
    // fixtureDirectory() creates the folder, so opening this path fails because of the file alone
    // and not because of a missing folder.
    return QDir(fixtureDirectory()).filePath(QStringLiteral("does-not-exist.mp4"));
}

namespace {
// Unlike ffmpegFixture(), this rewrites the file on every call and keeps no recipe. The path is
// empty only when the file cannot be opened. The QFile is destroyed on return, which flushes and
// closes it before the caller uses the path.
QString writeFixture(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(fixtureDirectory()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(bytes);
    return path;
}
} // namespace

QString zeroByteFile(const QString &name)
{
    // The truncating open alone brings the file to zero bytes; there is nothing to write after it.
    return writeFixture(name, QByteArray());
}

QString textFile(const QString &name)
{
    // The 200 numbered lines come to 9690 bytes, so a reader that probes the start of the file
    // finds plenty of data, all of it text.
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text += "This is a plain text file, not a video. Line " + QByteArray::number(i) + "\n";
    return writeFixture(name, text);
}

QString truncatedClip()
{
    // With +faststart the index comes before the media data. The first third therefore still
    // describes a 6-second clip, but the data it points to runs out early.
    const QString whole = ffmpegFixture(
        QStringLiteral("whole-faststart.mp4"),
        { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("testsrc2=size=320x180:rate=30:duration=6"), QStringLiteral("-f"),
          QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("sine=frequency=440:sample_rate=48000:duration=6"), QStringLiteral("-c:v"),
          QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
          QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
          QStringLiteral("aac"), QStringLiteral("-movflags"), QStringLiteral("+faststart") });
    QFile file(whole);
    if (whole.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Integer division rounds down: a clip of 100000 bytes is cut to 33333. The whole clip is
    // cached, but the cut copy is written anew on each call.
    return writeFixture(QStringLiteral("truncated.mp4"), bytes.left(bytes.size() / 3));
}

QString audioOnlyClip(int seconds)
{
    return ffmpegFixture(
        QStringLiteral("audio-only-%1s.mp4").arg(seconds),
        { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds),
          QStringLiteral("-c:a"), QStringLiteral("aac") });
}

QString videoOnlyClip(int seconds)
{
    // With a single input there is no second stream to match, so the duration in the filter alone
    // sets the length and -shortest is not needed.
    return ffmpegFixture(QStringLiteral("video-only-%1s.mp4").arg(seconds),
                         { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc2=size=320x180:rate=30:duration=%1").arg(seconds),
                           QStringLiteral("-c:v"), QStringLiteral("libx264"),
                           QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p") });
}

} // namespace pelorin::testing
