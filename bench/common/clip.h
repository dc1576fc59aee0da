// The benchmarks' clip, 1280x720 30 fps H.264 + AAC made once with ffmpeg, and the CPU
// floor of decoding it: `ffmpeg -threads 1 -re -i CLIP -f null -`.
#pragma once

#include <QString>

namespace pelorin::bench {

constexpr double kClipFps = 30.0;

// The clip of `seconds` in build/bench-media (made on first use); empty when ffmpeg fails.
QString benchClip(int seconds);
// CPU cores used by `n` concurrent `ffmpeg -threads 1 -re` decodes of `clip` for `seconds`.
double ffmpegFloorCores(const QString &clip, int n, int seconds);
// Runs the floor of `n` streams and prints it (`floor_cores`) and `ratio_to_floor`, the
// share of it that `playerCores` is.
void printFloorAndRatio(const QString &clip, int n, int seconds, double playerCores);

} // namespace pelorin::bench
