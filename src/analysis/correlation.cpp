// Cross-correlation through FFTW. See correlation.h.
#include "analysis/correlation.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>

namespace pelorin::analysis {

namespace {

// FFTW's planner is not thread-safe; its plans run on any thread.
std::mutex &plannerLock()
{
    static std::mutex lock;
    return lock;
}

// Smallest power of two not below `atLeast`, a size FFTW transforms quickly: 7 gives 8, 8 stays 8,
// 0 gives 1.
std::size_t transformSize(std::size_t atLeast)
{
    std::size_t size = 1;
    while (size < atLeast)
        size <<= 1;
    return size;
}

// Owns memory from fftw_malloc, which is aligned for FFTW's SIMD code and must go back through
// fftw_free. Copying is off because two owners would free it twice.
struct Buffer
{
    explicit Buffer(std::size_t bytes)
        : data(fftw_malloc(bytes))
    {
    }
    ~Buffer() { fftw_free(data); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    void *data;
};

// The spectra of a and b (zero-padded to n), multiplied as conj(A) B, back to time.
std::vector<double> correlateCircular(const std::vector<double> &a, const std::vector<double> &b,
                                      std::size_t n, double phaseWeight)
{
    // The spectrum of real input is symmetric, so n / 2 + 1 bins hold all of it: 5 for n = 8.
    const std::size_t bins = n / 2 + 1;
    Buffer timeBuffer(sizeof(double) * n);
    Buffer spectrumA(sizeof(fftw_complex) * bins);
    Buffer spectrumB(sizeof(fftw_complex) * bins);
    auto *time = static_cast<double *>(timeBuffer.data);
    auto *fa = static_cast<fftw_complex *>(spectrumA.data);
    auto *fb = static_cast<fftw_complex *>(spectrumB.data);
    fftw_plan forwardA, forwardB, backward;
    {
        std::lock_guard<std::mutex> guard(plannerLock());
        // Plans are bound to the arrays given here, so the buffers must outlive them. Both forward
        // plans read the same `time` array, one after the other.
        forwardA = fftw_plan_dft_r2c_1d(int(n), time, fa, FFTW_ESTIMATE);
        forwardB = fftw_plan_dft_r2c_1d(int(n), time, fb, FFTW_ESTIMATE);
        backward = fftw_plan_dft_c2r_1d(int(n), fa, time, FFTW_ESTIMATE);
    }
    std::fill(time, time + n, 0.0);
    std::copy(a.begin(), a.end(), time);
    fftw_execute(forwardA);
    // Clears what is left of `a`; where it is longer than `b`, its tail would otherwise sit in the
    // padding of `b`.
    std::fill(time, time + n, 0.0);
    std::copy(b.begin(), b.end(), time);
    fftw_execute(forwardB);
    for (std::size_t i = 0; i < bins; ++i) {
        // The conjugate of A makes the product a correlation; without it the result would be a
        // convolution.
        const std::complex<double> x(fa[i][0], -fa[i][1]);
        const std::complex<double> y(fb[i][0], fb[i][1]);
        std::complex<double> product = x * y;
        if (phaseWeight > 0) {
            const double magnitude = std::abs(product);
            // Bins with next to no energy become 0 rather than being divided by almost nothing.
            // With a weight of 0.5, a magnitude of 100 shrinks to 10 and keeps its phase.
            product = magnitude > 1e-20 ? product / std::pow(magnitude, phaseWeight) : 0.0;
        }
        fa[i][0] = product.real();
        fa[i][1] = product.imag();
    }
    fftw_execute(backward);
    std::vector<double> result(time, time + n);
    // FFTW does not scale its transforms: forward and back multiplies by n.
    for (double &value : result)
        value /= double(n);
    {
        // Destroying plans touches the planner's shared state as well, so it takes the same lock.
        std::lock_guard<std::mutex> guard(plannerLock());
        fftw_destroy_plan(forwardA);
        fftw_destroy_plan(forwardB);
        fftw_destroy_plan(backward);
    }
    return result;
}

} // namespace

std::vector<double> crossCorrelate(const std::vector<double> &a, const std::vector<double> &b,
                                   double phaseWeight)
{
    if (a.empty() || b.empty())
        return {};
    // At least as long as the number of lags, so positive and negative lags cannot wrap onto each
    // other: sizes 3 and 4 have 6 lags and get n = 8.
    const std::size_t n = transformSize(a.size() + b.size());
    const std::vector<double> circular = correlateCircular(a, b, n, phaseWeight);
    // Lag k sits at circular[k mod n].
    std::vector<double> result(a.size() + b.size() - 1);
    for (std::size_t i = 0; i < result.size(); ++i) {
        // With sizes 3 and 4 and n = 8, i = 0 is lag -2 and reads circular[6]; i = 2 is lag 0 and
        // reads circular[0].
        const long lag = long(i) - long(a.size() - 1);
        result[i] = circular[std::size_t((lag + long(n)) % long(n))];
    }
    return result;
}

std::vector<double> normalisedCorrelation(const std::vector<double> &pattern,
                                          const std::vector<double> &signal)
{
    const std::size_t m = pattern.size();
    if (m < 2 || signal.size() < m)
        return {};
    // The pattern with its mean taken out and unit length: then the signal's own mean
    // drops out of the sum, and only its spread per stretch is left to divide by.
    double mean = 0;
    for (double value : pattern)
        mean += value;
    mean /= double(m);
    std::vector<double> centred(m);
    double norm = 0;
    for (std::size_t i = 0; i < m; ++i) {
        centred[i] = pattern[i] - mean;
        norm += centred[i] * centred[i];
    }
    const std::size_t lags = signal.size() - m + 1;
    std::vector<double> result(lags, 0.0);
    // A flat pattern has no shape to compare, and dividing by its norm would blow up rounding
    // noise; every lag stays 0.
    if (norm <= 1e-12)
        return result;
    norm = std::sqrt(norm);
    for (double &value : centred)
        value /= norm;
    const std::size_t n = transformSize(signal.size() + m);
    // Only lags from 0 up are used below, and those sit at their own index, so no reordering is
    // needed.
    const std::vector<double> sums = correlateCircular(centred, signal, n, 0);
    // Running sums give the sum and the energy of any stretch by one subtraction each, whatever
    // the pattern's length.
    std::vector<double> prefix(signal.size() + 1, 0.0), prefixSquares(signal.size() + 1, 0.0);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        prefix[i + 1] = prefix[i] + signal[i];
        prefixSquares[i + 1] = prefixSquares[i] + signal[i] * signal[i];
    }
    for (std::size_t k = 0; k < lags; ++k) {
        const double sum = prefix[k + m] - prefix[k];
        // The sum of squared deviations from the stretch's own mean: for 1, 2, 3 it is 14 - 36 / 3
        // = 2.
        const double spread = prefixSquares[k + m] - prefixSquares[k] - sum * sum / double(m);
        // The limit grows with m, so it is a limit on variance; flatter stretches keep 0. The
        // clamp takes off rounding errors that would carry r past 1.
        if (spread > 1e-9 * double(m))
            result[k] = std::clamp(sums[k] / std::sqrt(spread), -1.0, 1.0);
    }
    return result;
}

// Of equal values the first wins. An empty range, also after clipping to the vector, returns index
// -1, which callers must test before using the position.
Peak findPeak(const std::vector<double> &values, int from, int to)
{
    Peak peak;
    from = std::max(from, 0);
    to = std::min(to, int(values.size()) - 1);
    for (int i = from; i <= to; ++i) {
        if (peak.index < 0 || values[std::size_t(i)] > peak.value) {
            peak.index = i;
            peak.value = values[std::size_t(i)];
        }
    }
    if (peak.index < 0)
        return peak;
    peak.position = peak.index;
    // The neighbours may lie outside from..to; only the ends of the vector itself prevent the
    // refinement.
    if (peak.index > 0 && peak.index + 1 < int(values.size())) {
        const double left = values[std::size_t(peak.index - 1)];
        const double right = values[std::size_t(peak.index + 1)];
        const double curve = left - 2 * peak.value + right;
        // Values 1, 3, 2 give a curve of -3 and a shift of 0.5 * (1 - 2) / -3, about 0.17 towards
        // the higher neighbour. At the edge of the range a neighbour can exceed the peak, so the
        // shift is held to half a sample. `value` stays that of the sample.
        if (curve < 0)
            peak.position += std::clamp(0.5 * (left - right) / curve, -0.5, 0.5);
    }
    return peak;
}

} // namespace pelorin::analysis
