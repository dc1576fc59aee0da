// The Debian package as a user gets it: `cpack -G DEB` from the build folder makes it, its
// dependencies hold the libraries it links and libVLC's plugins, lintian finds no error,
// and, unpacked with dpkg-deb (no install), its desktop entry and metainfo validate and its
// player starts on a real X display, plays a clip and exits 0 when closed. About a minute.
#include "support/desktop.h"
#include "support/fixtures.h"
#include "support/requirement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace pelorin::testing;

namespace {

struct Result
{
    int code = -1;
    QString out;
};

// Runs a command to its end; its exit code (-1 when it did not end normally) and output.
Result runAll(const QString &program, const QStringList &args, int timeoutMs = 120000,
              const QString &directory = QString())
{
    QProcess p;
    // Error output joins normal output in one string, so a failing check can print what the tool
    // complained about, and a check for empty output covers both streams.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!directory.isEmpty())
        p.setWorkingDirectory(directory);
    p.start(program, args);
    // A command that overruns its limit is killed. The second wait collects it, so the killed
    // process reads as a crash and gives -1, while its output so far is still returned.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
             QString::fromLocal8Bit(p.readAll()) };
}

} // namespace

// The slots run in the order declared and build on each other: initTestCase makes the package the
// others read, and the unpacking slot fills the folder the last one starts the player from. Keep
// that order when adding slots. The temporary folder goes with the object.
class TestPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_deb;
    QString m_root; // the unpacked package

private slots:
    void initTestCase()
    {
        PELORIN_REQUIRE(!qEnvironmentVariableIsEmpty("DISPLAY"),
                        "needs an X display (run through ./test.sh)");
        QVERIFY(m_dir.isValid());
        QElapsedTimer took;
        took.start();
        const QString build = QDir(binDirectory()).absoluteFilePath(QStringLiteral(".."));
        // cpack reads its configuration from the working directory, here the parent of the binary
        // folder. -B sends the result to the temporary folder, so an older package in the build
        // tree cannot be picked up.
        const Result cpack = runAll(QStringLiteral("cpack"),
                                    { QStringLiteral("-G"), QStringLiteral("DEB"),
                                      QStringLiteral("-B"), m_dir.filePath(QStringLiteral("out")) },
                                    240000, build);
        QVERIFY2(cpack.code == 0, qPrintable(cpack.out));
        const QStringList debs = QDir(m_dir.filePath(QStringLiteral("out")))
                                     .entryList({ QStringLiteral("*.deb") }, QDir::Files);
        // Exactly one package is expected, which also makes first() below valid.
        QCOMPARE(debs.size(), 1);
        m_deb = m_dir.filePath(QStringLiteral("out/") + debs.first());
        qInfo("cpack made %s (%lld bytes) in %lld ms", qPrintable(debs.first()),
              QFileInfo(m_deb).size(), took.elapsed());
    }

    void dependsOnWhatItLinksAndLoads()
    {
        const Result depends = runAll(QStringLiteral("dpkg-deb"),
                                      { QStringLiteral("-f"), m_deb, QStringLiteral("Depends") });
        QCOMPARE(depends.code, 0);
        qInfo("Depends: %s", qPrintable(depends.out.trimmed()));
        // VLC loads its plugins at run time, so linking does not reveal the last two. The match is
        // by substring: "libvlc5 (>= 3.0)" passes, and so does a name with a suffix such as
        // "libqt6widgets6t64".
        for (const char *package : { "libqt6widgets6", "libqt6network6", "libvlc5", "libswscale6",
                                     "libc6", "vlc-plugin-base", "vlc-plugin-video-output" })
            QVERIFY2(depends.out.contains(QLatin1String(package)), package);
    }

    void lintianFindsNoError()
    {
        QElapsedTimer took;
        took.start();
        const Result lintian = runAll(QStringLiteral("lintian"), { m_deb }, 240000);
        qInfo("lintian took %lld ms:\n%s", took.elapsed(), qPrintable(lintian.out.trimmed()));
        // Findings alone can make lintian exit nonzero, so this rejects only an abnormal end such
        // as a timeout. The lines decide the rest: "E: " fails, "W: " passes.
        QVERIFY2(lintian.code >= 0, qPrintable(lintian.out));
        for (const QString &line : lintian.out.split(QLatin1Char('\n')))
            QVERIFY2(!line.startsWith(QStringLiteral("E: ")), qPrintable(line));
    }

    void unpackedFilesAreWhereTheDesktopLooks()
    {
        m_root = m_dir.filePath(QStringLiteral("root"));
        QCOMPARE(runAll(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), m_deb, m_root }).code,
                 0);
        const QFileInfo link(m_root + QStringLiteral("/usr/bin/pelorin-player"));
        QVERIFY(link.isSymLink());
        // symLinkTarget() gives an absolute path. A relative link such as
        // ../lib/pelorin-player/pelorin-player resolves inside the unpacked folder, while one to
        // /usr/lib would leave it and fail.
        QCOMPARE(link.symLinkTarget(),
                 QFileInfo(m_root + QStringLiteral("/usr/lib/pelorin-player/pelorin-player"))
                     .absoluteFilePath());
        QVERIFY(QFileInfo::exists(
            m_root + QStringLiteral("/usr/lib/pelorin-player/libpelorin-engine.so")));
        // The desktop entry, icon and metainfo must all carry this one id in their file names.
        const QString id = QStringLiteral("example.pelorin.Player");
        const QString desktop
            = m_root + QStringLiteral("/usr/share/applications/") + id + QStringLiteral(".desktop");
        QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/")
                                  + id + QStringLiteral(".svg")));
        const Result entry = runAll(QStringLiteral("desktop-file-validate"), { desktop });
        // The validator can print warnings and still exit 0, so its output must be empty too.
        QVERIFY2(entry.code == 0 && entry.out.trimmed().isEmpty(), qPrintable(entry.out));
        const Result metainfo = runAll(QStringLiteral("appstreamcli"),
                                       { QStringLiteral("validate"), QStringLiteral("--no-net"),
                                         m_root + QStringLiteral("/usr/share/metainfo/") + id
                                             + QStringLiteral(".metainfo.xml") });
        QVERIFY2(metainfo.code == 0, qPrintable(metainfo.out));
    }

    void unpackedPlayerPlaysAndClosesCleanly()
    {
        // Empty if this slot is run alone, since the unpacking slot sets it.
        QVERIFY(!m_root.isEmpty());
        const QString clip = solidClip(QStringLiteral("lime"));
        QVERIFY(!clip.isEmpty());
        PlayerProcess player(m_root + QStringLiteral("/usr/bin/pelorin-player"));
        QVERIFY(player.start(QProcessEnvironment::systemEnvironment(), { clip }));
        const QString id = player.waitForWindow(QStringLiteral("Pelorin Player!"));
        QVERIFY2(!id.isEmpty(), qPrintable(player.standardError()));
        const QPoint centre = windowGeometry(id).center();
        // The lambda takes a new screenshot at each poll. Lime is near (0, 255, 0), while the
        // empty body, 0x121212, has a green of only 18, so a window without a picture cannot pass.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QRgb p = screenshot().pixel(centre);
                return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60;
            }(),
            20000);
        QCOMPARE(player.closeAndWait(id), 0);
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
