// What a sound device plays, as a test hears it: a short recording of a PulseAudio source
// (a device's monitor) through parec, and how loud a tone of one pitch is in it.
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace pelorin::testing {

// Raw 16-bit mono samples at 16 kHz recorded from `source` over `ms` milliseconds, less the
// first 100 ms (the stream may still carry what played before). A busy machine can take a
// while to start parec: it is tried again (four times in all) while nothing comes.
std::vector<qint16> recordSource(const QString &source, int ms = 1200);

// The amplitude (0..32767) of the `hz` tone in `samples` (16 kHz): the Goertzel filter over
// windows of 100 ms (10 Hz wide), averaged, so that a resampled tone a hair off its pitch
// still counts; -1 for less than one window.
double toneLevel(const std::vector<qint16> &samples, double hz);

} // namespace pelorin::testing
