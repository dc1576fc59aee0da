// The group's speed steps: see group_speed.h.
#include "rules/group_speed.h"

#include <cmath>

namespace pelorin::group_speed {

double nearest(double speed)
{
    double best = kNormal;
    for (double step : kSteps) {
        // Distances are in octaves: 2.9 is 0.54 from 2 and 0.46 from 4, so it gives 4. Zero and
        // negative speeds count as kNormal, as they have no logarithm.
        if (std::abs(std::log2(step) - std::log2(speed > 0 ? speed : kNormal))
            < std::abs(std::log2(best) - std::log2(speed > 0 ? speed : kNormal)))
            best = step;
    }
    return best;
}

double slower(double speed)
{
    // Snaps first, so 2.9 becomes 4 and the result is 2.
    const double at = nearest(speed);
    for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it) {
        if (*it < at)
            return *it;
    }
    return kSteps.front();
}

double faster(double speed)
{
    const double at = nearest(speed);
    for (double step : kSteps) {
        if (step > at)
            return step;
    }
    return kSteps.back();
}

QString label(double speed)
{
    // 'g' drops trailing zeros, so 2.0 reads "2x".
    return QString::number(speed, 'g', 3) + QLatin1Char('x');
}

} // namespace pelorin::group_speed
