// Comparing two pictures (screenshots, grabbed widgets) pixel by pixel.
#pragma once

#include <QImage>

namespace pelorin::testing {

// Pixels that differ between two images; -1 when their sizes differ (a screenshot taken
// while the window changes size is no match for anything).
inline int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

} // namespace pelorin::testing
