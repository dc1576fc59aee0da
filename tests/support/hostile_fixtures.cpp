// Hostile fixture generation.
#include "support/hostile_fixtures.h"

#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pelorin::testing {

namespace {

// A small faststart MP4 (header first) to cut and corrupt.
QString sourceClip()
{
    // +faststart moves the 'moov' box in front of the media data, and endOfHeader() relies on
    // finding it there.
    return ffmpegFixture(QStringLiteral("hostile-source.mp4"),
                         { "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=4", "-f",
                           "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "libx264",
                           "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                           "-movflags", "+faststart", "-shortest" });
}

QString writeBytes(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(fixtureDirectory()).filePath(name);
    QFile file(path);
    // A file of the right length counts as already made, so new content of the same length needs a
    // new name. The exists() test matters for the empty fixture: a missing file also reports size
    // 0 and would otherwise be returned without being created.
    if (file.exists() && file.size() == bytes.size())
        return path;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(bytes);
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unreadable or missing file gives an empty array, which the callers below test before
    // deriving other files from it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The offset just past the 'moov' box of a faststart MP4: the header and nothing else.
qsizetype endOfHeader(const QByteArray &mp4)
{
    // An MP4 is a chain of boxes, each starting with a 4-byte big-endian size that counts the
    // whole box, then a 4-letter type. With a first box of 32 bytes and a 'moov' of 5000, the walk
    // goes from 0 to 32 and returns 5032.
    qsizetype at = 0;
    while (at + 8 <= mp4.size()) {
        // The casts to quint8 matter where char is signed: a byte of 0x80 or more would otherwise
        // be sign-extended and spoil the sum.
        const quint32 size = (quint8(mp4[at]) << 24) | (quint8(mp4[at + 1]) << 16)
            | (quint8(mp4[at + 2]) << 8) | quint8(mp4[at + 3]);
        if (mp4.mid(at + 4, 4) == "moov")
            return at + size;
        // Sizes below 8 cannot cover the box's own header; 0 and 1 have special meanings in the
        // format. Stepping by 0 would loop forever, so the walk stops and the fallback of a tenth
        // of the file is used.
        if (size < 8)
            break;
        at += size;
    }
    return mp4.size() / 10;
}

} // namespace

QList<HostileFixture> hostileFixtures()
{
    QList<HostileFixture> list;
    const QString source = sourceClip();
    const QByteArray bytes = readAll(source);

    list << HostileFixture { "empty file", writeBytes("empty.mp4", {}) };
    list << HostileFixture { "text saved as mkv",
                             writeBytes("text.mkv", "This is not a video.\nJust some notes.\n") };
    list << HostileFixture {
        "html saved as avi", writeBytes("page.avi", "<!DOCTYPE html><html><body>hi</body></html>\n")
    };
    list << HostileFixture {
        "garbage bytes", writeBytes("garbage.mp4", QByteArray::fromHex("00ff13377f8000deadbeef"))
    };
    // Without the source clip these four cases are left out of the list, whereas a failed ffmpeg
    // case further down stays in it with an empty path.
    if (!bytes.isEmpty()) {
        list << HostileFixture { "truncated at 10%",
                                 writeBytes("cut10.mp4", bytes.left(bytes.size() / 10)) };
        list << HostileFixture { "truncated at 50%",
                                 writeBytes("cut50.mp4", bytes.left(bytes.size() / 2)) };
        // Sixteen bytes past the index leave a complete description of the clip with next to no
        // media behind it.
        list << HostileFixture { "truncated after header",
                                 writeBytes("cut-header.mp4",
                                            bytes.left(endOfHeader(bytes) + 16)) };
        // The copy is changed, not `bytes`. The first 64 bytes become 0xA5, 0xA4, 0xA7 and so on,
        // which destroys the leading box size and type, while the file's length and the rest stay
        // as they were.
        QByteArray broken = bytes;
        for (int i = 0; i < 64 && i < broken.size(); ++i)
            broken[i] = char(0xA5 ^ i);
        list << HostileFixture { "broken header", writeBytes("broken-header.mp4", broken) };
    }
    auto make = [&](const char *name, const char *file, const QStringList &args) {
        list << HostileFixture { QString::fromLatin1(name),
                                 ffmpegFixture(QString::fromLatin1(file), args) };
    };
    // The noise filter works on the packets after encoding, so the container stays well formed and
    // only the video data is damaged.
    make("every frame undecodable", "undecodable.mkv",
         { "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=3", "-c:v", "libx264",
           "-preset", "ultrafast", "-bsf:v", "noise=amount=3" });
    // A valid MPEG-4 AVI whose FourCC is rewritten to one that no decoder knows.
    const QString mpeg4
        = ffmpegFixture(QStringLiteral("mpeg4-source.avi"),
                        { "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=3", "-c:v",
                          "mpeg4", "-vtag", "FMP4" });
    QByteArray unknown = readAll(mpeg4);
    // The replacements have the same length as the originals, so the chunk sizes and offsets in
    // the AVI still hold.
    unknown.replace("FMP4", "QQQQ").replace("fmp4", "qqqq");
    // When the source could not be made the path stays empty; writing the empty array would only
    // repeat the empty-file case.
    list << HostileFixture { "codec it cannot decode",
                             unknown.isEmpty() ? QString()
                                               : writeBytes("unknown-codec.avi", unknown) };
    make("audio only", "audio-only.mp4",
         { "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "aac" });
    // The path is kept because the rotation case below copies its stream from this clip.
    const QString videoOnly
        = ffmpegFixture(QStringLiteral("video-only.mp4"),
                        { "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=3", "-c:v",
                          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" });
    list << HostileFixture { "video only", videoOnly };
    // The pattern has no duration and would run on endlessly; -frames:v ends it after one picture.
    make("single frame", "single-frame.mp4",
         { "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-frames:v", "1", "-c:v",
           "libx264", "-pix_fmt", "yuv420p" });
    make("2x2 pixels", "tiny-2x2.mp4",
         { "-f", "lavfi", "-i", "color=red:size=2x2:rate=30:duration=2", "-c:v", "libx264",
           "-pix_fmt", "yuv420p" });
    make("4K", "uhd-4k.mp4",
         { "-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=1", "-c:v", "libx264",
           "-preset", "ultrafast", "-pix_fmt", "yuv420p" });
    // At 10 fps for one second this is 10 pictures, against 30 in the 4K case, which limits the
    // encoding time.
    make("8K", "uhd-8k.mp4",
         { "-f", "lavfi", "-i", "testsrc2=size=7680x4320:rate=10:duration=1", "-c:v", "libx264",
           "-preset", "ultrafast", "-pix_fmt", "yuv420p" });
    // The rotation matrix is written only on a stream copy by this ffmpeg. (Its source was
    // once asked for with another recipe, which made nothing: the case was always skipped.)
    make("rotation matrix", "rotated.mp4",
         { "-i", videoOnly, "-c", "copy", "-metadata:s:v:0", "rotate=90" });
    // A 360x360 picture with 16:9 pixels is shown 640 wide and 360 high, so coded and displayed
    // shapes differ clearly.
    make("anamorphic pixels", "anamorphic.mp4",
         { "-f", "lavfi", "-i", "testsrc2=size=360x360:rate=30:duration=3", "-vf", "setsar=16/9",
           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" });
    // Each picture moves by up to 15 ms from its 33.3 ms slot. Neighbouring shifts differ by less
    // than 15 ms, so the order holds.
    make("variable frame rate", "vfr.mkv",
         { "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=3", "-vf",
           "setpts=N/(30*TB)+0.015*sin(N)/TB", "-fps_mode", "vfr", "-c:v", "libx264", "-preset",
           "ultrafast", "-pix_fmt", "yuv420p" });
    // Without the two maps ffmpeg would keep just one video stream. Size and colour tell the
    // tracks apart.
    make("two video tracks", "two-tracks.mkv",
         { "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=3", "-f", "lavfi", "-i",
           "color=blue:size=160x90:rate=30:duration=3", "-map", "0:v", "-map", "1:v", "-c:v",
           "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" });
    // 360 seconds at 5 fps are 1800 pictures, and 4 kbit/s over that time aims at about 180 KB.
    make("6 minutes in a few hundred KB", "long-small.mp4",
         { "-f", "lavfi", "-i", "testsrc2=size=64x36:rate=5:duration=360", "-c:v", "libx264",
           "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-b:v", "4k" });
    make("1 fps", "one-fps.mp4",
         { "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=1:duration=4", "-c:v", "libx264",
           "-pix_fmt", "yuv420p" });
    // The interlace filter weaves two pictures into one frame, so 50 pictures a second become 25
    // frames with the top field first.
    make("interlaced MPEG-2 in mkv", "interlaced-mpeg2.mkv",
         { "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=50:duration=2", "-vf", "interlace",
           "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1" });

    const QString folder = QDir(fixtureDirectory()).filePath(QStringLiteral("folder.mkv"));
    // mkpath accepts a folder that already exists, so later runs pass here too. The path exists
    // and has a video extension, yet cannot be read as a file.
    QDir().mkpath(folder);
    list << HostileFixture { "folder named .mkv", folder };
    list << HostileFixture {
        "missing file", QDir(fixtureDirectory()).filePath(QStringLiteral("no-such-file.mp4"))
    };
    return list;
}

} // namespace pelorin::testing
