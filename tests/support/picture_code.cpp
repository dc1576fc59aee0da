// Clips that carry their own frame number, and their reader: see picture_code.h.
#include "support/picture_code.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace pelorin::testing {

namespace {

constexpr int kBits = 16; // barcode cells across; row 0 the number, row 1 its complement
constexpr double kCodeRowHeight = 96.0 / 1080.0; // share of the picture's height
constexpr double kBandTop = 192.0 / 1080.0, kBandBottom = 448.0 / 1080.0;
constexpr double kBandPeriods = 8.0; // sine periods across the picture
constexpr double kBandStepPerFrame = 1.0 / 24.0; // of a period
// A picture one frame off shows the band a 24th of a period away: about 18 grey levels of
// residual; a whole picture leaves a few.
constexpr double kBandLimit = 9.0;

int luma(QRgb c)
{
    return (qRed(c) + qGreen(c) + qBlue(c)) / 3;
}

// How far the band departs from the sine of frame `number`: the RMS residual after the best
// gain and offset (so the colour range does not matter), in grey levels. `shift` moves the
// expected sine by a share of a pixel: scalers place their samples differently.
double bandResidual(const QImage &frame, int number, double shift)
{
    const double phase = number * kBandStepPerFrame;
    std::vector<double> expected, seen;
    for (double rowShare : { 0.35, 0.5, 0.65 }) {
        const int y = int((kBandTop + rowShare * (kBandBottom - kBandTop)) * frame.height());
        for (int x = 0; x < frame.width(); ++x) {
            const double u = (x + shift) / frame.width();
            expected.push_back(std::sin(2 * std::numbers::pi * (kBandPeriods * u + phase)));
            seen.push_back(luma(frame.pixel(x, y)));
        }
    }
    const double n = double(expected.size());
    double se = 0, ss = 0, see = 0, ses = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        se += expected[i];
        ss += seen[i];
        see += expected[i] * expected[i];
        ses += expected[i] * seen[i];
    }
    const double gain = (n * ses - se * ss) / (n * see - se * se);
    const double offset = (ss - gain * se) / n;
    double residual = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double d = seen[i] - (gain * expected[i] + offset);
        residual += d * d;
    }
    return std::sqrt(residual / n);
}

} // namespace

int readFrameNumber(const QImage &frame)
{
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = int((bit + 0.5) * frame.width() / kBits);
        const int top = luma(frame.pixel(x, int(0.5 * kCodeRowHeight * frame.height())));
        const int bottom = luma(frame.pixel(x, int(1.5 * kCodeRowHeight * frame.height())));
        const bool one = top > 170 && bottom < 85;
        const bool zero = top < 85 && bottom > 170;
        if (!one && !zero)
            return -1;
        if (one)
            number |= 1 << bit;
    }
    return number;
}

QStringList pictureCodeArguments(QSize size, int seconds, int fps)
{
    const QString d = QString::number(seconds);
    const QString r = QString::number(fps);
    const int w = size.width();
    const int codeHeight = int(std::lround(2 * kCodeRowHeight * size.height()));
    const int bandTop = int(std::lround(kBandTop * size.height()));
    const int bandHeight = int(std::lround((kBandBottom - kBandTop) * size.height()));
    return { "-f",
             "lavfi",
             "-i",
             "nullsrc=size=480x64:rate=" + r + ":duration=" + d
                 + ",format=gray,geq=lum='128+100*sin(2*PI*(8*X/W+N/24))'",
             "-f",
             "lavfi",
             "-i",
             "nullsrc=size=16x2:rate=" + r + ":duration=" + d
                 + ",format=gray,geq=lum='if(eq(Y,0),255*mod(floor(N/pow(2,X)),2),"
                   "255-255*mod(floor(N/pow(2,X)),2))'",
             "-filter_complex",
             QStringLiteral("[1:v]scale=%1:%2:flags=bicubic[band];[2:v]scale=%1:%3:flags=neighbor"
                            "[code];[0:v][code]overlay=0:0[a];[a][band]overlay=0:%4,"
                            "format=yuv420p[v]")
                 .arg(w)
                 .arg(bandHeight)
                 .arg(codeHeight)
                 .arg(bandTop) };
}

PictureReading readPictureCode(const QImage &picture)
{
    PictureReading r;
    if (picture.isNull() || picture.width() < 64 || picture.height() < 64)
        return r;
    r.number = readFrameNumber(picture);
    if (r.number < 0)
        return r;
    // A fast bilinear scaler shifts the picture by up to a pixel of the tile: on a small tile
    // (a sine period of 30 pixels) that alone leaves 10-15 grey levels at the centre shift,
    // while a picture one frame off is 1.3 pixels away and leaves 19 or more at every shift.
    r.bandResidual = 1e9;
    for (double shift : { 0.25, 0.5, 0.75, 1.0 })
        r.bandResidual = std::min(r.bandResidual, bandResidual(picture, r.number, shift));
    r.whole = r.bandResidual <= kBandLimit;
    return r;
}

} // namespace pelorin::testing
