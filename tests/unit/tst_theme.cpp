// The dark theme: the colour scheme table and its mapping onto the palette, and the
// application-wide settings, applied whatever the desktop prefers.
#include "app/my_app.h"
#include "app/theme.h"

#include <QApplication>
#include <QTest>

using namespace pelorin;

// Each _data slot fills a table, and Qt Test then runs the slot of the same name once per row. The
// colour scheme test reads the table directly; the palette and settings tests read
// application-wide state and so depend on initTestCase.
class TestTheme : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before the tests, so paletteRoles and applicationSettings see the applied values,
    // not the platform's defaults.
    void initTestCase() { MyApp::apply(*qApp); }

    void colourSchemeTable_data()
    {
        QTest::addColumn<QColor>("actual");
        // QRgb is laid out as 0xAARRGGBB, so the leading FF in the rows is the alpha.
        QTest::addColumn<QRgb>("expected");
        const theme::ColorScheme &s = theme::darkColorScheme();
        QTest::newRow("primary") << s.primary << QRgb(0xFFF1F2F3);
        QTest::newRow("on primary") << s.onPrimary << QRgb(0xFFFFFFFF);
        QTest::newRow("secondary") << s.secondary << QRgb(0xFF170062);
        QTest::newRow("on secondary") << s.onSecondary << QRgb(0xFF50AE41);
        QTest::newRow("error") << s.error << QRgb(0xFFF32424);
        QTest::newRow("on error") << s.onError << QRgb(0xFFF32424);
        QTest::newRow("background") << s.background << QRgb(0xFF121212);
        QTest::newRow("on background") << s.onBackground << QRgb(0xFF505050);
        QTest::newRow("surface") << s.surface << QRgb(0xFF555F0D);
        QTest::newRow("on surface") << s.onSurface << QRgb(0xFF54B435);
    }
    void colourSchemeTable()
    {
        QFETCH(QColor, actual);
        QFETCH(QRgb, expected);
        // rgba() keeps the alpha, so a colour with the right red, green and blue but some
        // transparency still fails.
        QCOMPARE(actual.rgba(), expected);
    }

    void paletteRoles_data()
    {
        // The role travels as an int and is cast back to QPalette::ColorRole in paletteRoles.
        QTest::addColumn<int>("role");
        QTest::addColumn<QRgb>("expected");
        QTest::newRow("window = background") << int(QPalette::Window) << QRgb(0xFF121212);
        QTest::newRow("base = background") << int(QPalette::Base) << QRgb(0xFF121212);
        QTest::newRow("text = on surface") << int(QPalette::Text) << QRgb(0xFF54B435);
        QTest::newRow("window text = on surface") << int(QPalette::WindowText) << QRgb(0xFF54B435);
        QTest::newRow("button = surface") << int(QPalette::Button) << QRgb(0xFF555F0D);
        QTest::newRow("highlight = primary") << int(QPalette::Highlight) << QRgb(0xFFF1F2F3);
        QTest::newRow("highlighted text = on primary")
            << int(QPalette::HighlightedText) << QRgb(0xFFFFFFFF);
        QTest::newRow("bright text = error") << int(QPalette::BrightText) << QRgb(0xFFF32424);
        QTest::newRow("link = secondary") << int(QPalette::Link) << QRgb(0xFF170062);
    }
    void paletteRoles()
    {
        QFETCH(int, role);
        QFETCH(QRgb, expected);
        const QPalette palette = QApplication::palette();
        // Active and Inactive must give the same colour, so a window that loses focus does not
        // change its look.
        QCOMPARE(palette.color(QPalette::Active, QPalette::ColorRole(role)).rgba(), expected);
        QCOMPARE(palette.color(QPalette::Inactive, QPalette::ColorRole(role)).rgba(), expected);
    }

    void applicationSettings()
    {
        QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("Pelorin Player"));
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        // Nunito when the faces were fetched at set-up, else the system sans: never empty.
        QVERIFY(!QApplication::font().family().isEmpty());
        // The macro has to be a quoted string, as it is joined to the path at compile time.
        // Without the font file the family name is not compared.
        if (QFile::exists(QStringLiteral(PELORIN_SOURCE_DIR "/.deps/fonts/Nunito-Regular.ttf")))
            QCOMPARE(QApplication::font().family(), QStringLiteral("Nunito"));
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
