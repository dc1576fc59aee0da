// Cross-correlation through FFTW: the plain sum for every lag, the normalised one (Pearson's
// r of a template against every stretch of a longer signal) and the phase-weighted one that
// sharpens the peak of two recordings of one sound. Any thread.
#pragma once

#include <vector>

namespace pelorin::analysis {

// c[k] = sum_i a[i] * b[i + k] for every lag k from -(a.size() - 1) to b.size() - 1, stored
// at c[k + a.size() - 1]. With `phaseWeight` above 0 every frequency's share is divided by
// its magnitude to that power (1: pure phase, GCC-PHAT; 0: plain correlation).
std::vector<double> crossCorrelate(const std::vector<double> &a, const std::vector<double> &b,
                                   double phaseWeight = 0);

// Pearson's r of `pattern` against each stretch of `signal` of the same length, for every
// start k from 0 to signal.size() - pattern.size(); 0 where either is flat. Empty when the
// signal is shorter than the pattern.
std::vector<double> normalisedCorrelation(const std::vector<double> &pattern,
                                          const std::vector<double> &signal);

// The peak of `values` between `from` and `to` (indices, inclusive), refined between
// samples by a parabola through it and its neighbours.
struct Peak
{
    double position = 0;
    double value = 0;
    int index = -1;
};
Peak findPeak(const std::vector<double> &values, int from, int to);

} // namespace pelorin::analysis
