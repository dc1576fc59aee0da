// What a start of the player reads from outside: its command line (files made absolute and
// kept in order, missing paths and folders skipped and named, --help, --version, unknown
// options) and the hand-over message a later start sends (good lists round-trip; bad
// framing, sizes, encodings and paths are refused, a partial message waits for the rest).
#include "app/command_line.h"
#include "platform/hand_over_message.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace pelorin;

namespace {

// A literal with its NUL bytes.
template<std::size_t N> QByteArray bytes(const char (&text)[N])
{
    // N also counts the NUL the compiler adds, which is dropped: "/a\0" has N = 4 and yields 3
    // bytes.
    return QByteArray(text, N - 1);
}

// Takes the length apart from the payload, so a test can build a header that doesn't match what
// follows it.
QByteArray frame(const QByteArray &payload, quint32 length)
{
    char header[4];
    qToBigEndian(length, header);
    return QByteArray("PLR1") + QByteArray(header, 4) + payload;
}
// The matching form: a 3-byte payload gets the length bytes 00 00 00 03.
QByteArray frame(const QByteArray &payload)
{
    return frame(payload, quint32(payload.size()));
}

} // namespace

// Table-driven tests of two pure steps, parsing arguments and coding the hand-over message. The
// parse rows depend on the files that initTestCase() puts into the shared temporary folder; the
// message tests touch no files.
class TestCommandLine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The version row expects exactly "Pelorin Player 1.2.3", so name and version must be set
        // before parse() runs.
        QCoreApplication::setApplicationName(QStringLiteral("Pelorin Player"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
        // Empty files are enough, since the rows only need the paths to exist. The file called
        // "--help" lets the row with "--" find a real file behind a dash name.
        for (const char *name : { "a.mp4", "b.mkv", "notes.txt", "with space é.avi", "--help" }) {
            QFile file(m_dir.filePath(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    }

    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("files"); // relative to the temporary folder
        QTest::addColumn<QStringList>("skipped");
        using A = CommandLine::Action;
        QTest::newRow("nothing") << QStringList {} << int(A::Open) << QStringList {}
                                 << QStringList {};
        // "b.mkv" is given twice and must come back twice: duplicates are not merged.
        QTest::newRow("files in order, any type")
            << QStringList { "b.mkv", "notes.txt", "a.mp4", "b.mkv" } << int(A::Open)
            << QStringList { "b.mkv", "notes.txt", "a.mp4", "b.mkv" } << QStringList {};
        QTest::newRow("absolute and odd names")
            << QStringList { "@/with space é.avi", "./a.mp4" } << int(A::Open)
            << QStringList { "with space é.avi", "a.mp4" } << QStringList {};
        // An empty argument is reported like a missing file; with no name to show, its entry
        // starts at the colon.
        QTest::newRow("missing and folder skipped, the rest open")
            << QStringList { "gone.mp4", "a.mp4", "folder", "" } << int(A::Open)
            << QStringList { "a.mp4" }
            << QStringList { "gone.mp4: no such file", "folder: is a folder", ": no such file" };
        // Help wins even after a valid file, and then no files are returned.
        QTest::newRow("help") << QStringList { "a.mp4", "--help" } << int(A::ShowHelp)
                              << QStringList {} << QStringList {};
        QTest::newRow("short help")
            << QStringList { "-h" } << int(A::ShowHelp) << QStringList {} << QStringList {};
        QTest::newRow("version") << QStringList { "--version" } << int(A::ShowVersion)
                                 << QStringList {} << QStringList {};
        QTest::newRow("after -- a dash name is a file")
            << QStringList { "--", "--help" } << int(A::Open) << QStringList { "--help" }
            << QStringList {};
        // One unknown option fails the whole request: "a.mp4" exists but is not returned.
        QTest::newRow("unknown option") << QStringList { "--shuffle", "a.mp4" } << int(A::Fail)
                                        << QStringList {} << QStringList {};
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QStringList, files);
        QFETCH(QStringList, skipped);
        // "@/" stands for the temporary folder, to give an absolute path.
        for (QString &argument : arguments)
            argument.replace(QStringLiteral("@/"), m_dir.path() + QLatin1Char('/'));
        // The first argument is the program's name and is not taken as a file. The second
        // parameter is the folder that relative names are resolved against.
        const CommandLine::Request request = CommandLine::parse(
            QStringList { QStringLiteral("pelorin-player") } + arguments, m_dir.path());
        QCOMPARE(int(request.action), action);
        QStringList expected;
        for (const QString &file : files)
            expected << m_dir.path() + QLatin1Char('/') + file;
        // Compares the full text of the paths, so "./a.mp4" must come back with the "./" removed.
        QCOMPARE(request.files, expected);
        for (const QString &file : std::as_const(request.files))
            QVERIFY(QDir::isAbsolutePath(file));
        QCOMPARE(request.skipped, skipped);
        if (action == int(CommandLine::Action::ShowVersion))
            QCOMPARE(request.text, QStringLiteral("Pelorin Player 1.2.3\n"));
        if (action == int(CommandLine::Action::ShowHelp))
            QVERIFY(request.text.contains(QStringLiteral("--version")));
        if (action == int(CommandLine::Action::Fail))
            QVERIFY(request.text.contains(QStringLiteral("shuffle")));
        // asksForTextOnly() has to agree with parse() on each row: true for "a.mp4 --help", but
        // false for "-- --help", where the same word is a file, and for an unknown option.
        QCOMPARE(CommandLine::asksForTextOnly(QStringList { QStringLiteral("pelorin-player") }
                                              + arguments),
                 action == int(CommandLine::Action::ShowHelp)
                     || action == int(CommandLine::Action::ShowVersion));
    }

    void goodListsRoundTrip_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("one") << QStringList { "/v/a.mp4" };
        QTest::newRow("order and repeats kept")
            << QStringList { "/v/b.mkv", "/v/a.mp4", "/v/b.mkv" };
        // Paths must return unchanged: the newline survives and "/v/../x" is not shortened to
        // "/x".
        QTest::newRow("any character but NUL")
            << QStringList { "/v/new\nline.mp4", "/v/é 東京 ;|&$(x).avi", "/v/../x" };
    }

    void goodListsRoundTrip()
    {
        QFETCH(QStringList, paths);
        const QByteArray message = hand_over::encode(paths);
        QVERIFY(!message.isEmpty());
        const hand_over::Decoded whole = hand_over::decode(message);
        QCOMPARE(whole.status, hand_over::Decoded::Status::Complete);
        QCOMPARE(whole.paths, paths);
        // messageBytes tells a reader where the message ended; here it must cover the whole
        // buffer, header included.
        QCOMPARE(whole.messageBytes, message.size());
        // Byte by byte it waits until the last one.
        for (qsizetype n = 0; n < message.size(); ++n)
            QCOMPARE(hand_over::decode(message.left(n)).status,
                     hand_over::Decoded::Status::Incomplete);
    }

    // encode() signals refusal with an empty result, and one bad path refuses the whole list, as
    // the valid "/a.mp4" next to an empty path shows.
    void listsThatCannotBeSent()
    {
        QVERIFY(hand_over::encode({}).isEmpty());
        QVERIFY(hand_over::encode({ QStringLiteral("relative.mp4") }).isEmpty());
        QVERIFY(hand_over::encode({ QStringLiteral("/a.mp4"), QString() }).isEmpty());
        // NUL ends each path in the payload, so a path containing one would be read back as two.
        QVERIFY(
            hand_over::encode({ QStringLiteral("/a") + QChar(0) + QStringLiteral("b") }).isEmpty());
        // The final NUL counts towards the bound. With a bound of 10, this path has 11 characters
        // and is refused; cut to 9 it fills exactly 10 bytes with its NUL and is accepted.
        const QString longPath = QLatin1Char('/') + QString(hand_over::kMaxPayloadBytes, 'x');
        QVERIFY(hand_over::encode({ longPath }).isEmpty());
        QVERIFY(!hand_over::encode({ longPath.left(hand_over::kMaxPayloadBytes - 1) }).isEmpty());
    }

    void badMessagesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("wrong magic") << QByteArray("GET / HTTP/1.0\r\n\r\n");
        // One wrong byte is enough to refuse, whereas a correct first byte would wait for more.
        QTest::newRow("wrong first byte alone") << QByteArray("X");
        QTest::newRow("zero length") << frame({}, 0);
        // The claimed length must be refused from the header; otherwise decode() would keep
        // waiting for a payload that never comes.
        QTest::newRow("length over the bound")
            << frame(bytes("/a\0"), quint32(hand_over::kMaxPayloadBytes + 1));
        QTest::newRow("huge length") << frame(bytes("/a\0"), 0xFFFFFFFFu);
        QTest::newRow("no final NUL") << frame(bytes("/a.mp4"));
        // The first path is valid, yet the relative second one spoils the whole message.
        QTest::newRow("relative path") << frame(bytes("/a.mp4\0b.mp4\0"));
        QTest::newRow("empty path") << frame(bytes("/a.mp4\0\0"));
        QTest::newRow("only a NUL") << frame(bytes("\0"));
        // The bytes FF and FE can't occur in UTF-8.
        QTest::newRow("invalid UTF-8") << frame(bytes("/a\xff\xfe.mp4\0"));
        // The message takes 8 + 7 = 15 bytes of the 19, so decode() may report it complete.
        QTest::newRow("bytes after the message") << frame(bytes("/a.mp4\0")) + "PLR1";
    }

    // Incomplete is never accepted here: a row passes as malformed, or as complete with bytes left
    // over, such as 15 of 19.
    void badMessagesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        const hand_over::Decoded decoded = hand_over::decode(bytes);
        // Trailing bytes are the reader's to refuse: it knows where its message ended.
        if (decoded.status == hand_over::Decoded::Status::Complete)
            QVERIFY(decoded.messageBytes < bytes.size());
        else
            QCOMPARE(decoded.status, hand_over::Decoded::Status::Malformed);
    }
};

// Creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
