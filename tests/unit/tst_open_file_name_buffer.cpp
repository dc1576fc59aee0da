// The result buffer of the Windows Open dialog with multiple selection, read portably: one
// full path, a folder with several names (the dialog's order kept), a drive root, nothing.
#include "platform/open_file_name_buffer.h"

#include <QTest>

using namespace pelorin;

class TestOpenFileNameBuffer : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("parts"); // the buffer's strings, NUL-separated
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("one file") << QStringList { QStringLiteral("C:\\Videos\\holiday.mp4") }
                                  << QStringList { QStringLiteral("C:\\Videos\\holiday.mp4") };
        QTest::newRow("several files, in the dialog's order")
            << QStringList { QStringLiteral("C:\\Videos"), QStringLiteral("b.mkv"),
                             QStringLiteral("a.TXT"), QStringLiteral("c") }
            << QStringList { QStringLiteral("C:\\Videos\\b.mkv"),
                             QStringLiteral("C:\\Videos\\a.TXT"), QStringLiteral("C:\\Videos\\c") };
        QTest::newRow("drive root")
            << QStringList { QStringLiteral("D:\\"), QStringLiteral("x.avi"),
                             QStringLiteral("y.mp4") }
            << QStringList { QStringLiteral("D:\\x.avi"), QStringLiteral("D:\\y.mp4") };
        QTest::newRow("names with spaces and non-ASCII")
            << QStringList { QStringLiteral("C:\\Vidéos d'été"), QStringLiteral("plage 1.mp4"),
                             QStringLiteral("plage 2.mp4") }
            << QStringList { QStringLiteral("C:\\Vidéos d'été\\plage 1.mp4"),
                             QStringLiteral("C:\\Vidéos d'été\\plage 2.mp4") };
        QTest::newRow("nothing") << QStringList {} << QStringList {};
    }

    void parse()
    {
        QFETCH(QStringList, parts);
        QFETCH(QStringList, paths);
        // As the dialog leaves it: each string NUL-terminated, one more NUL, then zeros.
        std::wstring buffer;
        for (const QString &part : parts)
            buffer += part.toStdWString() + L'\0';
        buffer += std::wstring(64, L'\0');
        QCOMPARE(parseOpenFileNameBuffer(buffer.data(), qsizetype(buffer.size())), paths);
    }

    void unterminatedBufferStaysInBounds()
    {
        const wchar_t raw[] = L"C:\\a\0one.mp4\0two";
        // "two" has no NUL inside the given length: it is not read past the end.
        const qsizetype length = qsizetype(sizeof(raw) / sizeof(wchar_t)) - 1;
        QCOMPARE(parseOpenFileNameBuffer(raw, length),
                 QStringList { QStringLiteral("C:\\a\\one.mp4") });
    }
};

QTEST_GUILESS_MAIN(TestOpenFileNameBuffer)
#include "tst_open_file_name_buffer.moc"
