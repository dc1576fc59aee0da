// Frame-numbered clips in the codecs a frame-exact test needs (the code and its reader:
// picture_code).
#include "support/frame_barcode.h"

#include "support/fixtures.h"
#include "support/picture_code.h"

namespace pelorin::testing {

QString numberedClip(const QString &codec, int frames, int fps, QSize size, int keyInterval)
{
    // The cast avoids integer division: 100 frames at 30 fps give "3.333", not 3.
    const QString seconds = QString::number(double(frames) / fps, 'f', 3);
    // codec must be one of the four names below, which choose the encoder and, for vp9 and av1,
    // Matroska instead of mp4. x265 prints its own log apart from ffmpeg's, so it is quietened
    // separately.
    QStringList encoder;
    QString container = QStringLiteral("mp4");
    if (codec == QLatin1String("h264"))
        encoder = { "-c:v", "libx264", "-preset", "veryfast", "-crf", "18" };
    else if (codec == QLatin1String("hevc"))
        encoder = { "-c:v", "libx265", "-preset", "veryfast",     "-crf",
                    "18",   "-tag:v",  "hvc1",    "-x265-params", "log-level=error" };
    else if (codec == QLatin1String("vp9")) {
        // A bitrate of 0 makes -crf a constant-quality setting for libvpx-vp9; the av1 options
        // below do the same.
        encoder = { "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used",
                    "8",    "-crf",       "20",        "-b:v",     "0" };
        container = QStringLiteral("mkv");
    } else if (codec == QLatin1String("av1")) {
        encoder
            = { "-c:v", "libaom-av1", "-cpu-used", "8", "-crf", "24", "-b:v", "0", "-row-mt", "1" };
        container = QStringLiteral("mkv");
    }
    QStringList args {
        "-f", "lavfi", "-i",
        QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(size.width()).arg(size.height()).arg(fps)
    };
    // The code's duration is rounded up to whole seconds: 150 frames at 30 fps give 5, 151 give 6,
    // and -frames:v cuts the surplus. The map "3:a" means the tone must be input 3. With the test
    // pattern as input 0, pictureCodeArguments() has to add exactly two inputs and a filter output
    // labelled [v]. The tone itself is endless, so -t ends it.
    args << pictureCodeArguments(size, (frames + fps - 1) / fps, fps)
         << QStringList { "-f",        "lavfi",
                          "-i",        "sine=frequency=440:sample_rate=48000",
                          "-map",      "[v]",
                          "-map",      "3:a",
                          "-frames:v", QString::number(frames),
                          "-t",        seconds,
                          "-g",        QString::number(keyInterval) };
    args << encoder << QStringList { "-c:a", "aac", "-b:a", "64k" };
    return ffmpegFixture(QStringLiteral("numbered-%1-%2f-%3fps-%4x%5-g%6.%7")
                             .arg(codec)
                             .arg(frames)
                             .arg(fps)
                             .arg(size.width())
                             .arg(size.height())
                             .arg(keyInterval)
                             .arg(container),
                         args);
}

QString variableRateClip(int frames)
{
    const QString source = numberedClip(QStringLiteral("h264"), frames);
    if (source.isEmpty())
        return {};
    // Counted in thirtieths of a second, pictures 0 to 6 land at 0, 1, 2, 5, 6, 7 and 10: three
    // close together, then a gap of three. The vfr mode keeps these times instead of filling the
    // gaps with repeated pictures. With 150 pictures the last starts at 247/30, about 8.2 seconds,
    // while the copied tone keeps its 5 seconds.
    return ffmpegFixture(QStringLiteral("numbered-h264-%1f-variable-rate.mp4").arg(frames),
                         { "-i", source, "-vf", "setpts=(N+2*floor(N/3))/30/TB", "-fps_mode", "vfr",
                           "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-g", "30",
                           "-c:a", "copy" });
}

} // namespace pelorin::testing
