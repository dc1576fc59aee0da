// Frame-numbered clips: each picture shows its own frame number as a barcode across its
// top, 16 cells wide, the number's bits in the first row and their complement in the
// second, so that a test reads which frame a tile painted.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace pelorin::testing {

// A clip of `frames` pictures at `fps` whose pictures carry their frame number (from 0) as
// the barcode over a moving test pattern, with a sine tone. `codec` is "h264", "hevc",
// "vp9" or "av1"; key frames every `keyInterval` frames.
QString numberedClip(const QString &codec = QStringLiteral("h264"), int frames = 150, int fps = 30,
                     QSize size = QSize(320, 180), int keyInterval = 30);

// An H.264 clip of `frames` numbered pictures at a variable rate, as phones write: the
// pictures lie 1/30 s and 2/30 s apart in turn (20 a second on average).
QString variableRateClip(int frames = 150);

} // namespace pelorin::testing
