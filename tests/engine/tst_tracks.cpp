// Each tile's subtitles and sound tracks on real libVLC: the text shows in the picture's
// subtitle band where it should (a default track, a subtitle file beside the video and one
// named NAME.LANG.srt, styled ASS and SSA, WebVTT, VobSub bitmaps, a rotated video, a picture
// through libVLC's memory output) and not where no track is default; the tile's menu lists the
// tracks by language and title; a choice shows its track (its own colour), Off hides the text,
// and the choice holds through a seek and a loop (the list stays at the medium's end); a choice
// on a paused tile shows on its paused picture; text keeps a readable height on a small tile
// and its own share of the picture on a large one; a sound track switch is heard on the device;
// broken, empty and wrongly encoded subtitle files never stall the tile and are shown or
// declined.
#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/media_view.h"
#include "media/video_surface.h"
#include "rules/report_router.h"
#include "rules/tile_commands.h"
#include "rules/tile_tracks.h"
#include "support/engine_rig.h"
#include "support/fixtures.h"
#include "support/requirement.h"
#include "support/tone_recording.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

using namespace pelorin;

namespace {

// Text pixels in the lower third of a picture whose background is blue: white, or yellow
// (a styled or chosen track), counted apart.
struct Band
{
    int white = 0;
    int yellow = 0;
    bool hasText() const { return white + yellow > 20; }
    // Yellow text leaves some near-white pixels at its edges (chroma at half resolution).
    bool isWhite() const { return white > 20 && white > 2 * yellow; }
    bool isYellow() const { return yellow > 20 && yellow > white; }
};

Band bandOf(const QImage &frame)
{
    Band band;
    for (int y = frame.height() * 2 / 3; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb c = frame.pixel(x, y);
            if (qRed(c) > 170 && qGreen(c) > 170 && qBlue(c) > 170)
                ++band.white;
            else if (qRed(c) > 170 && qGreen(c) > 170 && qBlue(c) < 110)
                ++band.yellow;
        }
    }
    return band;
}

// How many rows of the picture's lower third carry white text (its capitals' height: the
// text is one line of capitals).
int whiteTextRows(const QImage &frame)
{
    int top = -1;
    int bottom = -1;
    for (int y = frame.height() * 2 / 3; y < frame.height(); ++y) {
        int white = 0;
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb c = frame.pixel(x, y);
            if (qRed(c) > 170 && qGreen(c) > 170 && qBlue(c) > 170)
                ++white;
        }
        if (white >= 2) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

QString fixture(const QString &name)
{
    return QDir(testing::fixtureDirectory()).filePath(name);
}

// Writes `bytes` to the fixtures folder under `name` (each run: they are tiny).
QString writeFixture(const QString &name, const QByteArray &bytes)
{
    QFile file(fixture(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(bytes);
    return file.fileName();
}

QByteArray srt(const QByteArray &text)
{
    return "1\n00:00:00,000 --> 00:01:00,000\n" + text + "\n";
}

// A blue picture, 320x180 at 30 fps, 6 s, with a 440 Hz tone; `more` adds inputs and maps.
QString blueClip(const QString &name, const QStringList &more, const QStringList &codecs = {})
{
    QStringList args { "-f", "lavfi", "-i", "color=c=blue:s=320x180:r=30:d=6",
                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:d=6" };
    args << more;
    args << (codecs.isEmpty()
                 ? QStringList { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" }
                 : codecs);
    args << QStringList { "-c:a", "aac", "-t", "6" }; // -shortest would end at a subtitle
    return testing::ffmpegFixture(name, args);
}

// An mkv with two SRT tracks: English ("Plain", yellow text, not default) and French
// ("Forced", white, default unless `noDefault`).
QString twoSubtitleClip(const QString &name, bool noDefault, const QStringList &codecs = {})
{
    const QString english = writeFixture("src-english.srt",
                                         srt("<font color=\"#ffff00\">YELLOW "
                                             "ENGLISH LINE</font>"));
    const QString french = writeFixture("src-french.srt", srt("WHITE FRENCH LINE"));
    return blueClip(name,
                    { "-i",
                      english,
                      "-i",
                      french,
                      "-map",
                      "0:v",
                      "-map",
                      "1:a",
                      "-map",
                      "2",
                      "-map",
                      "3",
                      "-c:s",
                      "srt",
                      "-metadata:s:s:0",
                      "language=eng",
                      "-metadata:s:s:0",
                      "title=Plain",
                      "-metadata:s:s:1",
                      "language=fre",
                      "-metadata:s:s:1",
                      "title=Forced",
                      "-disposition:s:0",
                      "0",
                      "-disposition:s:1",
                      noDefault ? "0" : "default" },
                    codecs);
}

QString siblingClip()
{
    writeFixture("trk-sibling.srt", srt("WHITE SIBLING LINE"));
    writeFixture("trk-sibling.fr.srt", srt("WHITE SIBLING FRENCH"));
    return blueClip("trk-sibling.mp4", {});
}

// No track flagged default: the subtitle file beside it (yellow) shows.
QString noDefaultWithSiblingClip()
{
    writeFixture("trk-nodefsib.srt", srt("<font color=\"#ffff00\">YELLOW SIBLING</font>"));
    return twoSubtitleClip("trk-nodefsib.mkv", true);
}

// A default track and a subtitle file named as the video beside it (yellow): the file shows
// (libVLC's rule: a file put there by name was put there to be seen).
QString defaultWithSiblingClip()
{
    writeFixture("trk-defsib.srt", srt("<font color=\"#ffff00\">YELLOW SIBLING</font>"));
    return twoSubtitleClip("trk-defsib.mkv", false);
}

// Only a file named NAME.LANG.srt beside the video.
QString languageSiblingClip()
{
    writeFixture("trk-langsib.de.srt", srt("WHITE GERMAN LINE"));
    return blueClip("trk-langsib.mp4", {});
}

QString webVttClip()
{
    writeFixture("trk-webvtt.vtt", "WEBVTT\n\n00:00:00.000 --> 00:01:00.000\nWHITE WEB LINE\n");
    return blueClip("trk-webvtt.mp4", {});
}

QString rotatedClip()
{
    writeFixture("trk-rotated.srt", srt("WHITE TURNED LINE"));
    return blueClip("trk-rotated.mp4", { "-metadata:s:v:0", "rotate=90" });
}

QString styledClip()
{
    writeFixture("trk-styled.ass",
                 "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 180\n\n"
                 "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, OutlineColour, "
                 "BackColour, Bold, Italic, BorderStyle, Outline, Shadow, Alignment, MarginL, "
                 "MarginR, MarginV\n"
                 "Style: Default,DejaVu Sans,20,&H0000FFFF,&H00000000,&H00000000,1,0,1,1,0,2,"
                 "10,10,10\n\n[Events]\nFormat: Layer, Start, End, Style, Text\n"
                 "Dialogue: 0,0:00:00.00,0:01:00.00,Default,YELLOW STYLED LINE\n");
    return blueClip("trk-styled.mkv", {});
}

// SubStation Alpha v4 (the older sibling of ASS): its colours are decimal BGR, yellow here.
QString ssaClip()
{
    writeFixture("trk-ssa.ssa",
                 "[Script Info]\nScriptType: v4.00\nPlayResX: 320\nPlayResY: 180\n\n"
                 "[V4 Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                 "TertiaryColour, BackColour, Bold, Italic, BorderStyle, Outline, Shadow, "
                 "Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding\n"
                 "Style: Default,DejaVu Sans,20,65535,65535,65535,0,-1,0,1,1,0,2,10,10,10,0,0\n\n"
                 "[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                 "Effect, Text\n"
                 "Dialogue: Marked=0,0:00:00.00,0:01:00.00,Default,,0000,0000,0000,,YELLOW SSA "
                 "LINE\n");
    return blueClip("trk-ssa.mp4", {});
}

// DVD subtitles beside the video (NAME.idx + NAME.sub, bitmaps no encoder here makes from
// text): one subpicture from 0 to 60 s, a white bar 200x30 at (60, 140) of a 320x180 picture.
// The .sub holds it in one MPEG-2 private stream 1 packet (sub-stream 0x20): the subpicture's
// size and the offset of its commands, two run-length fields (every line of the top and the
// bottom field one code: colour 1 to the line's end), then two command sequences (start, the
// colours, the alpha, the area and the fields; then stop, 60 s later).
QString vobSubClip()
{
    constexpr int kLeft = 60, kTop = 140, kWidth = 200, kHeight = 30;
    QByteArray fields;
    for (int field = 0; field < 2; ++field) {
        for (int line = field; line < kHeight; line += 2)
            fields += QByteArray("\x00\x01", 2); // colour 1 to the end of the line
    }
    const int topField = 4;
    const int bottomField = 4 + kHeight; // half the lines, two bytes each
    const int firstSequence = 4 + int(fields.size());
    QByteArray start;
    const int right = kLeft + kWidth - 1;
    const int bottom = kTop + kHeight - 1;
    start += char(0x01); // start
    start += QByteArray("\x03\x00\x10", 3); // colours: pixel 1 palette 1, pixel 0 palette 0
    start += QByteArray("\x04\x00\xf0", 3); // alpha: pixel 1 opaque, pixel 0 clear
    start += char(0x05);
    start += char(kLeft >> 4);
    start += char(((kLeft & 0x0f) << 4) | (right >> 8));
    start += char(right & 0xff);
    start += char(kTop >> 4);
    start += char(((kTop & 0x0f) << 4) | (bottom >> 8));
    start += char(bottom & 0xff);
    start += char(0x06);
    start += char(topField >> 8);
    start += char(topField & 0xff);
    start += char(bottomField >> 8);
    start += char(bottomField & 0xff);
    start += char(0xff); // end of the sequence
    const int secondSequence = firstSequence + 4 + int(start.size());
    const auto word = [](int value) {
        return QByteArray(1, char(value >> 8)) + QByteArray(1, char(value & 0xff));
    };
    QByteArray commands = word(0) + word(secondSequence) + start;
    commands += word(60000 / 11) + word(secondSequence) + QByteArray("\x02\xff", 2); // stop
    const QByteArray subpicture
        = word(4 + int(fields.size() + commands.size())) + word(firstSequence) + fields + commands;
    // The PES packet: no time in its header (the index gives it), then the sub-stream id.
    const QByteArray payload = QByteArray("\x81\x00\x00\x20", 4) + subpicture;
    writeFixture("trk-vobsub.sub",
                 QByteArray("\x00\x00\x01\xbd", 4) + word(payload.size()) + payload);
    QByteArray index = "# VobSub index file, v7 (do not modify this line!)\nsize: 320x180\n"
                       "palette: 000000, ffffff";
    for (int i = 2; i < 16; ++i)
        index += ", 000000";
    index += "\n\nid: en, index: 0\ntimestamp: 00:00:00:000, filepos: 000000000\n";
    writeFixture("trk-vobsub.idx", index);
    return blueClip("trk-vobsub.mp4", {});
}

// Two sound tracks: 440 Hz (English, "Main") and 1300 Hz (English, "Commentary").
QString twoSoundClip()
{
    return testing::ffmpegFixture("trk-twosound.mkv",
                                  { "-f",
                                    "lavfi",
                                    "-i",
                                    "color=c=blue:s=160x90:r=30:d=20",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=frequency=440:sample_rate=48000:d=20",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=frequency=1300:sample_rate=48000:d=20",
                                    "-map",
                                    "0",
                                    "-map",
                                    "1",
                                    "-map",
                                    "2",
                                    "-c:v",
                                    "libx264",
                                    "-preset",
                                    "ultrafast",
                                    "-c:a",
                                    "aac",
                                    "-metadata:s:a:0",
                                    "language=eng",
                                    "-metadata:s:a:0",
                                    "title=Main",
                                    "-metadata:s:a:1",
                                    "language=eng",
                                    "-metadata:s:a:1",
                                    "title=Commentary",
                                    "-disposition:a:0",
                                    "default",
                                    "-disposition:a:1",
                                    "0" });
}

// A 1280x720 blue picture, 20 s, whose subtitle file beside it shows the same line of
// capitals anew every half second: each cue is drawn at the size the tile asks for then.
QString largeClipWithRepeatedLine()
{
    QByteArray cues;
    for (int i = 0; i < 40; ++i) {
        const auto stamp = [](int ms) {
            return QByteArray("00:00:%1,%2")
                .replace("%1", QByteArray::number(ms / 1000).rightJustified(2, '0'))
                .replace("%2", QByteArray::number(ms % 1000).rightJustified(3, '0'));
        };
        cues += QByteArray::number(i + 1) + "\n" + stamp(i * 500) + " --> " + stamp(i * 500 + 500)
            + "\nHEIGHT TEXT\n\n";
    }
    writeFixture("trk-large.srt", cues);
    return testing::ffmpegFixture("trk-large.mp4",
                                  { "-f", "lavfi", "-i", "color=c=blue:s=1280x720:r=30:d=20",
                                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                    "yuv420p" });
}

bool pulseAudioRuns()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), { QStringLiteral("info") });
    return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit
        && pactl.exitCode() == 0;
}

QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

class TestTracks : public QObject
{
    Q_OBJECT

    MediaEngine *m_engine = nullptr;
    std::unique_ptr<VideoPlayerWindow> m_tile;
    std::int64_t m_nextId = 5000;

    MediaView *showTile(const QString &clip, QSize size = QSize(420, 250))
    {
        m_tile = std::make_unique<VideoPlayerWindow>(VideoItem { clip, m_nextId++ }, m_engine);
        m_tile->resize(size);
        m_tile->show();
        return m_tile->playerContainer()->targetVideo();
    }
    MediaPlayer &player() const { return *m_tile->playerContainer()->player(); }
    VideoSurface &surface() const { return *m_tile->playerContainer()->targetVideo()->surface(); }
    TileTracks &tracks() const { return ReportRouter::instance()->commands().tracks(); }

    // The subtitle band once `wanted` holds for it, or the last one seen in 8 s.
    Band waitForBand(const std::function<bool(const Band &)> &wanted)
    {
        Band band;
        for (int attempt = 0; attempt < 80; ++attempt) {
            const QImage frame = surface().shownFrame();
            if (!frame.isNull()) {
                band = bandOf(frame);
                if (wanted(band))
                    break;
            }
            QTest::qWait(100);
        }
        return band;
    }
    static QString describe(const Band &band)
    {
        return QStringLiteral("white %1, yellow %2").arg(band.white).arg(band.yellow);
    }
    int trackId(const QList<MediaTrack> &list, const QString &title)
    {
        for (const MediaTrack &t : list) {
            if (t.title == title)
                return t.id;
        }
        return -100;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(testing::EngineRig::start(&error), qPrintable(error));
        m_engine = testing::EngineRig::engine();
    }

    void cleanup()
    {
        if (m_tile)
            m_tile->playerContainer()->player()->pause();
        m_tile.reset();
    }

    // What shows at start with no choice made, and the tracks the tile reports.
    void showsTheDefaultSubtitlesOnEveryPicturePath_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<int>("trackCount");
        QTest::addColumn<QString>("text"); // "white", "yellow" or "none"
        QTest::newRow("mkv, default track of two")
            << twoSubtitleClip("trk-twosubs.mkv", false) << 2 << "white";
        QTest::newRow("mkv, no default track")
            << twoSubtitleClip("trk-nodefault.mkv", true) << 2 << "none";
        QTest::newRow("mp4, sibling .srt and .fr.srt") << siblingClip() << 2 << "white";
        QTest::newRow("mkv, no default track, sibling .srt")
            << noDefaultWithSiblingClip() << 3 << "yellow";
        QTest::newRow("mkv, default track, sibling .srt")
            << defaultWithSiblingClip() << 3 << "yellow";
        QTest::newRow("mp4, only a sibling .LANG.srt") << languageSiblingClip() << 1 << "white";
        QTest::newRow("sibling ASS, styled") << styledClip() << 1 << "yellow";
        QTest::newRow("sibling WebVTT") << webVttClip() << 1 << "white";
        QTest::newRow("sibling SSA, styled") << ssaClip() << 1 << "yellow";
        QTest::newRow("sibling VobSub .idx + .sub") << vobSubClip() << 1 << "white";
        QTest::newRow("rotated mp4, sibling .srt") << rotatedClip() << 1 << "white";
        QTest::newRow("4:4:4 through libVLC's memory output")
            << twoSubtitleClip("trk-444.mkv", false,
                               { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p" })
            << 2 << "white";
    }
    void showsTheDefaultSubtitlesOnEveryPicturePath()
    {
        QFETCH(QString, clip);
        QFETCH(int, trackCount);
        QFETCH(QString, text);
        QVERIFY(!clip.isEmpty());
        showTile(clip);
        QTRY_VERIFY_WITH_TIMEOUT(surface().framesDelivered() >= 10, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(player().subtitleTracks().size(), trackCount, 5000);
        const Band band = waitForBand([&](const Band &b) {
            return text == "white" ? b.isWhite() : text == "yellow" ? b.isYellow() : false;
        });
        if (text == "none") {
            QVERIFY2(!band.hasText(), qPrintable(describe(band)));
            QCOMPARE(player().subtitleTrack(), -1);
        } else {
            QVERIFY2(text == "white" ? band.isWhite() : band.isYellow(),
                     qPrintable(describe(band)));
            QVERIFY(player().subtitleTrack() >= 0);
        }
    }

    // The menu names the tracks; a choice shows its own track, Off hides the text, and the
    // choice holds through a seek and through a loop (the medium starting over picks its
    // default again inside libVLC).
    void aChoiceShowsItsTrackAndHolds()
    {
        MediaView *view = showTile(twoSubtitleClip("trk-twosubs.mkv", false));
        QTRY_VERIFY_WITH_TIMEOUT(surface().framesDelivered() >= 5, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(player().subtitleTracks().size(), 2, 5000);

        ControlOverlay *overlay = view->controls();
        QVERIFY(overlay);
        QContextMenuEvent click(QContextMenuEvent::Mouse, overlay->rect().center(),
                                overlay->mapToGlobal(overlay->rect().center()));
        QCoreApplication::sendEvent(overlay, &click);
        QTRY_VERIFY(overlay->tileMenu());
        QMenu *subtitles = overlay->tileMenu()->findChild<QMenu *>("subtitlesMenu");
        QMenu *sound = overlay->tileMenu()->findChild<QMenu *>("soundTrackMenu");
        QVERIFY(subtitles && sound);
        QCOMPARE(actionTexts(subtitles),
                 QStringList(
                     { "Off", "English · Plain", "French · Forced", "-", "Add subtitle file…" }));
        QVERIFY(subtitles->actions()[2]->isChecked());
        QCOMPARE(actionTexts(sound).size(), 1);
        overlay->tileMenu()->close();

        QSignalSpy status(&tracks(), &TileTracks::statusRequested);
        subtitles->actions()[1]->trigger(); // English, yellow
        QTRY_VERIFY(!status.isEmpty());
        QCOMPARE(status.takeFirst().first().toString(),
                 QStringLiteral("Subtitles: English · Plain"));
        Band band = waitForBand([](const Band &b) { return b.isYellow(); });
        QVERIFY2(band.isYellow(), qPrintable(describe(band)));

        tracks().chooseSubtitles(player(), -1);
        band = waitForBand([](const Band &b) { return !b.hasText(); });
        QVERIFY2(!band.hasText(), qPrintable(describe(band)));
        QTRY_COMPARE(player().subtitleTrack(), -1);

        tracks().chooseSubtitles(player(), trackId(player().subtitleTracks(), "Plain"));
        player().seek(3000);
        QTRY_VERIFY_WITH_TIMEOUT(player().positionMs() >= 3000, 5000);
        band = waitForBand([](const Band &b) { return b.isYellow(); });
        QVERIFY2(band.isYellow(), qPrintable(describe(band)));

        // A loop: the medium starts over and comes back with the tile's choice.
        ReportRouter::instance()->commands().setLoop(player(), true);
        QSignalSpy ended(&player(), &MediaPlayer::ended);
        player().seek(5500);
        QVERIFY(ended.wait(10000));
        QCOMPARE(player().subtitleTracks().size(), 2); // kept at the end, for V and the menu
        QTRY_VERIFY_WITH_TIMEOUT(player().isPlaying() && player().positionMs() < 3000, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player().subtitleTracks().size() == 2, 5000);
        band = waitForBand([](const Band &b) { return b.isYellow(); });
        QVERIFY2(band.isYellow(), qPrintable(describe(band)));
        QCOMPARE(player().subtitleTrack(), trackId(player().subtitleTracks(), "Plain"));
        ReportRouter::instance()->commands().setLoop(player(), false);
    }

    // A paused tile shows a choice at once on the picture it stands on: another track, Off,
    // and a file added then (a paused input reads no subtitle line by itself).
    void aChoiceWhilePausedShowsOnThePausedPicture()
    {
        showTile(twoSubtitleClip("trk-twosubs.mkv", false));
        QTRY_VERIFY_WITH_TIMEOUT(surface().framesDelivered() >= 5, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(player().subtitleTracks().size(), 2, 5000);
        Band band = waitForBand([](const Band &b) { return b.isWhite(); });
        QVERIFY2(band.isWhite(), qPrintable(describe(band)));
        player().pause();
        QTRY_VERIFY(!player().isPlaying());
        QSignalSpy played(&player(), &MediaPlayer::playingChanged);
        const std::int64_t pausedAt = player().positionMs();

        tracks().chooseSubtitles(player(), trackId(player().subtitleTracks(), "Plain"));
        band = waitForBand([](const Band &b) { return b.isYellow(); });
        QVERIFY2(band.isYellow(), qPrintable(describe(band)));

        tracks().chooseSubtitles(player(), -1);
        band = waitForBand([](const Band &b) { return !b.hasText(); });
        QVERIFY2(!band.hasText(), qPrintable(describe(band)));

        QSignalSpy status(&tracks(), &TileTracks::statusRequested);
        tracks().addSubtitleFile(player(),
                                 writeFixture("trk-paused-added.srt", srt("WHITE ADDED LINE")));
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), TileTracks::kSubtitleFileWaitMs + 3000);
        QVERIFY2(status.first().first().toString().startsWith("Subtitles: "),
                 qPrintable(status.first().first().toString()));
        band = waitForBand([](const Band &b) { return b.isWhite(); });
        QVERIFY2(band.isWhite(), qPrintable(describe(band)));

        // All of it on the paused picture: the tile never played, nor moved.
        QVERIFY(played.isEmpty());
        QVERIFY(!player().isPlaying());
        QVERIFY2(std::abs(player().positionMs() - pausedAt) <= 50,
                 qPrintable(QStringLiteral("paused at %1 ms, now at %2 ms")
                                .arg(pausedAt)
                                .arg(player().positionMs())));
    }

    // Subtitle text keeps a readable height on a small tile (libVLC draws it at a share of
    // the picture, and the picture is scaled down to the tile) and its own share of the
    // picture on a large one; it follows the tile's size from line to line.
    void textStaysReadableAtEveryTileSize()
    {
        // The engine keeps the font at least 13 px high on the tile: its capitals 9 px or more.
        constexpr int kMinimumCapitalRows = 9;
        showTile(largeClipWithRepeatedLine(), QSize(240, 135));
        QTRY_VERIFY_WITH_TIMEOUT(surface().framesDelivered() >= 5, 15000);
        const auto rowsOnce = [this](const std::function<bool(int rows, int height)> &wanted) {
            int rows = 0;
            int height = 0;
            for (int attempt = 0; attempt < 80; ++attempt) {
                const QImage frame = surface().shownFrame();
                if (!frame.isNull()) {
                    rows = whiteTextRows(frame);
                    height = frame.height();
                    if (wanted(rows, height))
                        break;
                }
                QTest::qWait(100);
            }
            return std::make_pair(rows, height);
        };
        const auto readable = [&](int rows, int height) {
            return height > 0 && height <= 140 && rows >= kMinimumCapitalRows;
        };
        auto [rows, height] = rowsOnce(readable);
        QVERIFY2(
            readable(rows, height),
            qPrintable(QStringLiteral("%1 text rows in a %2 px picture").arg(rows).arg(height)));

        // A large tile: libVLC's own share of the picture again (its capitals about 4.5 %).
        m_tile->resize(960, 540);
        const auto ownShare = [](int rows, int height) {
            return height >= 500 && rows >= height * 0.035 && rows <= height * 0.06;
        };
        std::tie(rows, height) = rowsOnce(ownShare);
        QVERIFY2(
            ownShare(rows, height),
            qPrintable(QStringLiteral("%1 text rows in a %2 px picture").arg(rows).arg(height)));

        m_tile->resize(240, 135);
        std::tie(rows, height) = rowsOnce(readable);
        QVERIFY2(
            readable(rows, height),
            qPrintable(QStringLiteral("%1 text rows in a %2 px picture").arg(rows).arg(height)));
    }

    // The second sound track is what the device plays once chosen.
    void aSoundTrackSwitchIsHeard()
    {
        PELORIN_REQUIRE(pulseAudioRuns(), "no PulseAudio daemon (run under scripts/test-env.sh)");
        const QString clip = twoSoundClip();
        QVERIFY(!clip.isEmpty());
        showTile(clip, QSize(200, 120));
        QTRY_COMPARE_WITH_TIMEOUT(player().soundTracks().size(), 2, 15000);
        QTRY_COMPARE(TileTracks::soundStatus(player()),
                     QStringLiteral("Sound track: English · Main"));
        player().setVolume(1.0);
        const auto heard = [](double hz, double other) {
            double a = 0, b = 0;
            for (int attempt = 0; attempt < 6; ++attempt) {
                const std::vector<qint16> samples
                    = testing::recordSource(QStringLiteral("deviceA.monitor"));
                a = testing::toneLevel(samples, hz);
                b = testing::toneLevel(samples, other);
                if (a > 1000 && b < 100)
                    return QString();
            }
            return QStringLiteral("%1 Hz at %2, %3 Hz at %4").arg(hz).arg(a).arg(other).arg(b);
        };
        QString bad = heard(440, 1300);
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
        QSignalSpy status(&tracks(), &TileTracks::statusRequested);
        tracks().cycleSound(player());
        QTRY_VERIFY(!status.isEmpty());
        QCOMPARE(status.takeFirst().first().toString(),
                 QStringLiteral("Sound track: English · Commentary"));
        QTest::qWait(700); // the mixer works ahead: what it holds at the old track plays out
        bad = heard(1300, 440);
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
    }

    // A subtitle file added to a playing tile: a readable one shows (libVLC reads UTF-16 by
    // its byte-order mark and takes text that is not UTF-8 as Windows-1252), one without
    // subtitles is declined by name; the tile plays on either way.
    void addedSubtitleFilesShowOrAreDeclined_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("shown");
        QByteArray utf16("\xff\xfe", 2);
        for (const QChar c : QString::fromUtf8(srt("WHITE UTF SIXTEEN")))
            utf16 += QByteArray(reinterpret_cast<const char *>(&c), 2);
        QTest::newRow("UTF-8") << writeFixture("bad-utf8.srt", srt("WHITE CRÈME LINE")) << true;
        QTest::newRow("Latin-1") << writeFixture("bad-latin1.srt", srt("WHITE CR\xc8ME LINE"))
                                 << true;
        QTest::newRow("UTF-16 with BOM") << writeFixture("bad-utf16.srt", utf16) << true;
        QTest::newRow("empty") << writeFixture("bad-empty.srt", {}) << false;
        QByteArray noise;
        for (int i = 0; i < 4096; ++i)
            noise += char((i * 7919 + 13) % 256);
        QTest::newRow("binary noise") << writeFixture("bad-noise.srt", noise) << false;
        QTest::newRow("missing") << fixture("bad-missing.srt") << false;
    }
    void addedSubtitleFilesShowOrAreDeclined()
    {
        QFETCH(QString, file);
        QFETCH(bool, shown);
        showTile(blueClip("trk-plain.mkv", {}));
        QTRY_VERIFY_WITH_TIMEOUT(surface().framesDelivered() >= 5, 15000);
        QSignalSpy status(&tracks(), &TileTracks::statusRequested);
        tracks().addSubtitleFile(player(), file);
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), TileTracks::kSubtitleFileWaitMs + 3000);
        const QString said = status.takeFirst().first().toString();
        if (shown) {
            QVERIFY2(said.startsWith("Subtitles: "), qPrintable(said));
            const Band band = waitForBand([](const Band &b) { return b.isWhite(); });
            QVERIFY2(band.isWhite(), qPrintable(describe(band)));
        } else {
            QCOMPARE(said, QStringLiteral("No subtitles in %1").arg(QFileInfo(file).fileName()));
        }
        // The tile plays on.
        const quint64 delivered = surface().framesDelivered();
        QTRY_VERIFY_WITH_TIMEOUT(surface().framesDelivered() >= delivered + 10, 5000);
    }

    void cleanupTestCase() { testing::EngineRig::shutdown(); }
};

QTEST_MAIN(TestTracks)
#include "tst_tracks.moc"
