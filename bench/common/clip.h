// The benchmarks' clip, 1280x720 30 fps H.264 + AAC made once with ffmpeg (carrying its frame
// number as a barcode and a moving band, so a shown picture can be checked whole), or any
// file named with --clip; and the CPU floor of decoding it: `ffmpeg -threads 1 -re -i CLIP
// -f null -`.
#pragma once

#include <QString>
#include <QStringList>

namespace pelorin::bench {

constexpr double kClipFps = 30.0;

// The clip of `seconds` in build/bench-media (made on first use); empty when ffmpeg fails.
QString benchClip(int seconds);

struct Clip
{
    QString path; // empty: none
    double fps = kClipFps;
    double seconds = 0; // its length; 0 when unknown
    bool own = true; // the bench's own clip (not --clip)
};
// The file after `--clip` (or `--clip=PATH`) in `arguments`, with its frame rate and length
// from ffprobe; else the bench's own clip of at least `seconds`. Empty path on failure.
Clip chooseClip(const QStringList &arguments, int seconds);
// `arguments` without --clip and its value (for positional parsing).
QStringList withoutClipArgument(QStringList arguments);
// CPU cores used by `n` concurrent `ffmpeg -threads 1 -re` decodes of `clip` for `seconds`.
double ffmpegFloorCores(const QString &clip, int n, int seconds);
// Runs the floor of `n` streams and prints it (`floor_cores`) and `ratio_to_floor`, the
// share of it that `playerCores` is.
void printFloorAndRatio(const QString &clip, int n, int seconds, double playerCores);

} // namespace pelorin::bench
