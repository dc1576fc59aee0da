// What the program's three sliders (the tile's seek bar and volume panel, the footer's
// master slider) share: a straight track along one axis on which a pointer coordinate is a
// share from 0 to 1, clamped to the ends, and a share is a coordinate again.
#pragma once

#include <algorithm>

namespace pelorin {

struct SliderTrack
{
    double start = 0.0; // the coordinate of share 0
    double length = 0.0; // pixels from share 0 to share 1
    bool reversed = false; // share 1 lies before share 0 (a vertical slider, 1 at the top)

    // The share under `coordinate`; 0 on a track with no length.
    double shareAt(double coordinate) const
    {
        if (length <= 0)
            return 0.0;
        const double along = reversed ? start - coordinate : coordinate - start;
        return std::clamp(along / length, 0.0, 1.0);
    }
    // The coordinate of `share`; a track with no length puts every share at its start.
    double coordinateOf(double share) const
    {
        const double along = share * std::max(0.0, length);
        return reversed ? start - along : start + along;
    }
};

} // namespace pelorin
