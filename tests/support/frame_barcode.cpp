// The frame-number barcode: reading it from a painted picture, and the clips that carry it.
#include "support/frame_barcode.h"

#include "support/fixtures.h"

namespace pelorin::testing {

int luma(QRgb c)
{
    return (qRed(c) + qGreen(c) + qBlue(c)) / 3;
}

int readBarcode(const QImage &frame)
{
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = int((bit + 0.5) * frame.width() / kBits);
        const int top = luma(frame.pixel(x, int(0.5 * kCodeRowHeight * frame.height())));
        const int bottom = luma(frame.pixel(x, int(1.5 * kCodeRowHeight * frame.height())));
        const bool one = top > 170 && bottom < 85;
        const bool zero = top < 85 && bottom > 170;
        if (!one && !zero)
            return -1;
        if (one)
            number |= 1 << bit;
    }
    return number;
}

QString numberedClip(const QString &codec, int frames, int fps, QSize size, int keyInterval)
{
    const QString w = QString::number(size.width());
    const QString h = QString::number(size.height());
    const QString codeHeight = QString::number(2 * qRound(kCodeRowHeight * size.height()));
    const QString seconds = QString::number(double(frames) / fps, 'f', 3);
    QStringList encoder;
    QString container = QStringLiteral("mp4");
    if (codec == QLatin1String("h264"))
        encoder = { "-c:v", "libx264", "-preset", "veryfast", "-crf", "18" };
    else if (codec == QLatin1String("hevc"))
        encoder = { "-c:v", "libx265", "-preset", "veryfast",     "-crf",
                    "18",   "-tag:v",  "hvc1",    "-x265-params", "log-level=error" };
    else if (codec == QLatin1String("vp9")) {
        encoder = { "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used",
                    "8",    "-crf",       "20",        "-b:v",     "0" };
        container = QStringLiteral("mkv");
    } else if (codec == QLatin1String("av1")) {
        encoder
            = { "-c:v", "libaom-av1", "-cpu-used", "8", "-crf", "24", "-b:v", "0", "-row-mt", "1" };
        container = QStringLiteral("mkv");
    }
    QStringList args { "-f",
                       "lavfi",
                       "-i",
                       QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(w, h).arg(fps),
                       "-f",
                       "lavfi",
                       "-i",
                       QStringLiteral("nullsrc=size=16x2:rate=%1,format=gray,"
                                      "geq=lum='if(eq(Y,0),255*mod(floor(N/pow(2,X)),2),"
                                      "255-255*mod(floor(N/pow(2,X)),2))'")
                           .arg(fps),
                       "-f",
                       "lavfi",
                       "-i",
                       "sine=frequency=440:sample_rate=48000",
                       "-filter_complex",
                       QStringLiteral("[1:v]scale=%1:%2:flags=neighbor[code];"
                                      "[0:v][code]overlay=0:0,format=yuv420p[v]")
                           .arg(w, codeHeight),
                       "-map",
                       "[v]",
                       "-map",
                       "2:a",
                       "-frames:v",
                       QString::number(frames),
                       "-t",
                       seconds,
                       "-g",
                       QString::number(keyInterval) };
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

} // namespace pelorin::testing
