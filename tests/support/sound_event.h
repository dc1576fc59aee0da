// Clips of one recorded "event" for the align-by-sound tests: a 60 s event whose sound is
// distinctive (noise bursts, a gated tone, speech-like filtered noise, none of it periodic)
// and whose picture carries its frame number (picture_code.h, 25 fps), cut at a chosen
// start and recorded differently (codec, rate, channels, level, noise), as cameras of one
// concert differ. Made with ffmpeg into the fixtures folder, once.
#pragma once

#include <QString>
#include <QStringList>

namespace pelorin::testing {

struct EventCut
{
    QString name; // names the file (with the container's extension)
    double startSec = 0; // where in the event the clip starts
    double seconds = 30; // its length (cut at the event's end)
    // Sound encoder arguments ("-c:a", "aac", ...); empty: a clip without a sound stream.
    QStringList audioCodec = { "-c:a", "aac", "-b:a", "96k" };
    // An audio filter on the event's sound ("volume=-20dB", "aresample=44100", ...).
    QString audioFilter;
    bool addNoise = false; // white noise as loud as the event (0 dB SNR)
    bool unrelated = false; // another event's sound altogether (same picture)
};

inline constexpr int kEventFps = 25;
inline constexpr double kEventSeconds = 60;

// The clip of `cut`, or an empty string when ffmpeg failed.
QString eventClip(const EventCut &cut);

} // namespace pelorin::testing
