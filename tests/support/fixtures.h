// Test clips and hostile files, made on demand with ffmpeg (or by hand) into the build's
// fixtures folder and reused by later runs. Nothing is downloaded.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

namespace pelorin::testing {

// Makes (once) `name` in the fixtures folder by running ffmpeg with `ffmpegArgs` followed
// by the output path. Returns the absolute path, or an empty string if ffmpeg failed.
QString ffmpegFixture(const QString &name, const QStringList &ffmpegArgs);

// A clip of `seconds` length: 320x180 test pattern at 30 fps, H.264 + AAC sine tone of
// `toneHz` (two tiles of one tone can cancel out on the speaker when their phases oppose).
QString testClip(int seconds = 5, const QString &container = QStringLiteral("mp4"),
                 int toneHz = 440);

// A clip whose picture is red on its left half and blue on its right half, with a sine
// tone: `size` is the coded size, `sar` the pixel aspect ("1:1", "2:1", ...), `rotation`
// the display rotation in degrees stored as metadata (0 for none).
QString colourSplitClip(QSize size = QSize(320, 180), int seconds = 10,
                        const QString &sar = QStringLiteral("1:1"), int rotation = 0);

// A clip of one colour ("red", "lime", "blue", ...), 320x180 at 30 fps, with a sine tone.
QString solidClip(const QString &colour, int seconds = 20);

// The clip of the benchmark: 1280x720 at 30 fps, H.264 + AAC, a moving test pattern.
QString benchClip(int seconds = 40);

// Bad inputs. Each returns the path of a file that exists, except missingFile().
QString missingFile(); // a path with no file behind it
QString zeroByteFile(const QString &name = QStringLiteral("empty.mp4"));
QString textFile(const QString &name = QStringLiteral("notes.mkv")); // text, video name
QString truncatedClip(); // the first third of a clip's bytes (faststart .mp4)
QString audioOnlyClip(int seconds = 5); // .mp4 with a sine tone only
QString videoOnlyClip(int seconds = 5); // .mp4 with a picture only

// Where fixtures live.
QString fixtureDirectory();

// The folder of the built executables (the player, the engine library, the tests).
QString binDirectory();

} // namespace pelorin::testing
