// The benchmarks' output: one figure per line, `name value [note]`, so that scripts can
// pick a figure with awk '$1 == "name" { print $2 }'; and the order statistics they print.
#pragma once

#include <vector>

namespace pelorin::bench {

void figure(const char *name, double value, int decimals, const char *note = "");
void figureText(const char *name, const char *text);

// Order statistics of a non-empty list.
struct Spread
{
    double min = 0;
    double median = 0;
    double max = 0;
};
Spread spreadOf(std::vector<double> values);

} // namespace pelorin::bench
