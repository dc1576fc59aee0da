// The speed every tile plays at: halved and doubled by steps between 0.25x and 4x (the sound
// keeps its pitch: libVLC stretches it). Plain arithmetic, any thread.
#pragma once

#include <QString>

#include <array>

namespace pelorin::group_speed {

inline constexpr std::array<double, 5> kSteps { 0.25, 0.5, 1.0, 2.0, 4.0 };
inline constexpr double kNormal = 1.0;

// The next step below (above) `speed`; the slowest (fastest) step stays.
double slower(double speed);
double faster(double speed);
// The nearest step to `speed`.
double nearest(double speed);
// "0.25x", "0.5x", "2x", "4x".
QString label(double speed);

} // namespace pelorin::group_speed
