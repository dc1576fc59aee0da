/*
 * Records a sound source by running parec for a set time, then measures one frequency in the
 * samples. The two steps share only the sample format: 16-bit mono at 16 kHz, so 1600 samples are
 * 100 ms. A failed or too short recording comes back as an empty vector, which the measurement
 * turns into -1.
 */
#include "support/tone_recording.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace pelorin::testing {

namespace {

std::vector<qint16> recordOnce(const QString &source, int ms)
{
    QProcess parec;
    parec.start(QStringLiteral("parec"),
                { QStringLiteral("-d"), source, QStringLiteral("--raw"),
                  QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                  QStringLiteral("--rate=16000"), QStringLiteral("--latency-msec=50") });
    if (!parec.waitForStarted(5000))
        return {};
    QTest::qWait(ms);
    parec.terminate();
    parec.waitForFinished(5000);
    const QByteArray raw = parec.readAllStandardOutput();
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    const qsizetype count = raw.size() / 2;
    if (count <= 1600)
        return {};
    return std::vector<qint16>(samples + 1600, samples + count);
}

} // namespace

std::vector<qint16> recordSource(const QString &source, int ms)
{
    std::vector<qint16> samples;
    // Fewer than 3200 samples (200 ms) counts as a failed attempt; the last attempt is returned
    // however short it is.
    for (int attempt = 0; attempt < 4 && samples.size() < 3200; ++attempt)
        samples = recordOnce(source, ms);
    return samples;
}

double toneLevel(const std::vector<qint16> &samples, double hz)
{
    constexpr std::size_t kWindow = 1600;
    if (samples.size() < kWindow)
        return -1;
    const double coeff = 2.0 * std::cos(2.0 * M_PI * hz / 16000.0);
    double sum = 0;
    int windows = 0;
    for (std::size_t start = 0; start + kWindow <= samples.size(); start += kWindow, ++windows) {
        double s1 = 0, s2 = 0;
        for (std::size_t i = start; i < start + kWindow; ++i) {
            const double s0 = samples[i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        // A sine of amplitude A gives a magnitude of about A * 1600 / 2, so 8000 yields 6,400,000
        // and scales back to 8000. The clamp stops rounding from putting a negative number under
        // the root.
        sum += 2.0 * std::sqrt(std::max(0.0, power)) / double(kWindow);
    }
    // Samples after the last full window are left out: 4000 samples make two windows.
    return sum / windows;
}

} // namespace pelorin::testing
