// The benchmarks' output lines and order statistics.
#include "common/figures.h"

#include <algorithm>
#include <cstdio>

namespace pelorin::bench {

// Prints named values to stdout, one line each, and reduces a list of samples to its lowest,
// middle and highest.
void figure(const char *name, double value, int decimals, const char *note)
{
    std::printf("%-28s %.*f%s%s\n", name, decimals, value, *note ? "  " : "", note);
    std::fflush(stdout);
}

void figureText(const char *name, const char *text)
{
    std::printf("%-28s %s\n", name, text);
    std::fflush(stdout);
}

Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An even count averages the two middle values: 1, 2, 4, 9 gives 3.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    return { values.front(), median, values.back() };
}

} // namespace pelorin::bench
