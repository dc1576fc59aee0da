// Clips that carry their own frame number, and the reader that checks a shown picture
// against it: a 16-cell barcode (row 0 the number, row 1 its complement) across the top and
// a sine band below it that moves a known step per frame. A picture built on a wrong or
// missing reference shows a barcode that does not read or the band at the wrong phase for
// its number. Shared by the overload test and the tile benchmark.
#pragma once

#include <QImage>
#include <QSize>
#include <QStringList>

namespace pelorin::testing {

// ffmpeg arguments that add the two code inputs after input 0 (the picture of `size`) and
// overlay them onto it: append them after input 0's arguments and map "[v]" (yuv420p).
QStringList pictureCodeArguments(QSize size, int seconds, int fps = 30);

struct PictureReading
{
    int number = -1; // the frame number, -1 when the barcode does not read
    bool whole = false; // the barcode reads and the band matches its number
    double bandResidual = 0; // grey levels; a whole picture leaves a few
};

// The frame number the barcode of a shown picture (any scale, RGB) reads, or -1 when it does
// not read (a cell neither black nor white, or a complement cell that disagrees).
int readFrameNumber(const QImage &picture);

// Reads a shown picture (any scale, RGB). Pictures under 64x64 are not read (number -1,
// not whole): check size before counting them as broken.
PictureReading readPictureCode(const QImage &picture);

} // namespace pelorin::testing
