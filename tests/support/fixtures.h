// Test clips and hostile files, made on demand with ffmpeg (or by hand) into the build's
// fixtures folder and reused by later runs. Nothing is downloaded.
#pragma once

#include <QString>
#include <QStringList>

namespace pelorin::testing {

// Makes (once) `name` in the fixtures folder by running ffmpeg with `ffmpegArgs` followed
// by the output path. Returns the absolute path, or an empty string if ffmpeg failed.
QString ffmpegFixture(const QString &name, const QStringList &ffmpegArgs);

// A clip of `seconds` length: 320x180 test pattern at 30 fps, H.264 + AAC sine tone.
QString testClip(int seconds = 5, const QString &container = QStringLiteral("mp4"));

// Where fixtures live.
QString fixtureDirectory();

// The folder of the built executables (the player, the engine library, the tests).
QString binDirectory();

} // namespace pelorin::testing
