// The align-by-sound fixtures: see sound_event.h.
#include "support/sound_event.h"

#include "support/fixtures.h"
#include "support/picture_code.h"

#include <QSize>

namespace pelorin::testing {

namespace {

// The event's sound. Three layers, each gated by sums of sines of unrelated periods, so that
// no stretch repeats: white noise bursts, a 660 Hz tone, and pink noise band-passed around
// 1 kHz with a 3.7 Hz syllable beat. Mean level -15.5 dBFS; the right channel is the left at
// -2 dB. `seed` gives another event of the same make.
QString eventSound(int seed)
{
    const QString d = QString::number(kEventSeconds);
    return QStringLiteral(
               "anoisesrc=d=%1:c=white:r=48000:seed=%2:a=0.6,"
               "volume='gt(sin(1.3*t+%2)*sin(0.71*t+1)+0.3*sin(5.1*t),0.35)':eval=frame[a];"
               "sine=f=660:r=48000:d=%1,volume='0.5*gt(sin(0.9*t+2*%2)*sin(2.3*t),0.4)'"
               ":eval=frame[b];"
               "anoisesrc=d=%1:c=pink:seed=%3:r=48000:a=0.5,"
               "bandpass=f=1000:width_type=h:w=1200,"
               "volume='(0.5+0.5*sin(2*PI*3.7*t))*gt(sin(0.53*t+%2)+sin(1.7*t+0.5),0.2)'"
               ":eval=frame[c];"
               "[a][b][c]amix=inputs=3:normalize=0,pan=stereo|c0=c0|c1=0.8*c0")
        .arg(d)
        .arg(seed)
        .arg(seed + 4);
}

// The event itself: the numbered picture (320x180, 25 fps) and its sound as PCM.
QString eventMaster(bool unrelated)
{
    const QSize size(320, 180);
    QStringList args { "-f", "lavfi", "-i",
                       QStringLiteral("testsrc2=size=%1x%2:rate=%3")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(kEventFps) };
    args << pictureCodeArguments(size, int(kEventSeconds), kEventFps);
    // The picture's filter graph ends in [v]; the sound is a graph of its own.
    const int codeGraph = args.indexOf(QStringLiteral("-filter_complex")) + 1;
    args[codeGraph] = args[codeGraph] + QLatin1Char(';') + eventSound(unrelated ? 3 : 7) + "[s]";
    args << QStringList {
        "-map", "[v]",     "-map",    "[s]",      "-t",   QString::number(kEventSeconds),
        "-c:v", "libx264", "-preset", "veryfast", "-crf", "20",
        "-g",   "25",      "-c:a",    "pcm_s16le"
    };
    return ffmpegFixture(unrelated ? QStringLiteral("sound-event-other.mkv")
                                   : QStringLiteral("sound-event.mkv"),
                         args);
}

} // namespace

QString eventClip(const EventCut &cut)
{
    const QString master = eventMaster(cut.unrelated);
    if (master.isEmpty())
        return {};
    // A seek on the input while transcoding is exact: the clip's first sample is the
    // event's sample at startSec, and its first picture the first at or after it.
    QStringList args { "-ss", QString::number(cut.startSec, 'f', 3), "-i", master };
    QStringList filters;
    if (cut.addNoise) {
        // White noise at the event's mean level (-15.5 dBFS): 0 dB signal-to-noise.
        args << QStringList { "-f", "lavfi", "-i", "anoisesrc=c=white:r=48000:seed=5:a=0.29" };
        filters << QStringLiteral("[0:a][1:a]amix=inputs=2:normalize=0:duration=first");
    } else {
        filters << QStringLiteral("[0:a]anull");
    }
    if (!cut.audioFilter.isEmpty())
        filters << cut.audioFilter;
    args << QStringList { "-t", QString::number(cut.seconds, 'f', 3), "-map", "0:v" };
    if (cut.audioCodec.isEmpty()) {
        args << "-an";
    } else {
        args << QStringList { "-filter_complex", filters.join(QLatin1Char(',')) + "[s]", "-map",
                              "[s]" }
             << cut.audioCodec;
    }
    args << QStringList { "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g", "25" };
    return ffmpegFixture(cut.name, args);
}

} // namespace pelorin::testing
