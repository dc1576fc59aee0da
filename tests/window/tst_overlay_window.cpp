// The tile controls in the built program on a real X display: a pointer movement over a
// playing tile brings its overlay's green accent onto the screen, and 3.5 s after the last
// movement it is gone again.
#include "support/desktop.h"
#include "support/fixtures.h"
#include "support/requirement.h"

#include <QElapsedTimer>
#include <QTest>

using namespace pelorin::testing;

class TestOverlayWindow : public QObject
{
    Q_OBJECT

    // The overlay's thumb and played part: the green accent 0xFF0DAC20.
    static bool isAccent(QRgb pixel)
    {
        return qAbs(qRed(pixel) - 0x0D) <= 16 && qAbs(qGreen(pixel) - 0xAC) <= 16
            && qAbs(qBlue(pixel) - 0x20) <= 16;
    }
    // The clip's picture: red on the left, blue on the right.
    static bool isVideo(QRgb pixel)
    {
        const bool red = qRed(pixel) > 180 && qGreen(pixel) < 70 && qBlue(pixel) < 70;
        const bool blue = qBlue(pixel) > 180 && qRed(pixel) < 70 && qGreen(pixel) < 70;
        return red || blue;
    }
    template<typename Test> static int count(const QImage &shot, const QRect &area, Test test)
    {
        int n = 0;
        const QRect inside = area & shot.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                n += test(shot.pixel(x, y)) ? 1 : 0;
        return n;
    }
    static void movePointer(QPoint p)
    {
        run(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()) });
    }

private slots:
    void initTestCase()
    {
        PELORIN_REQUIRE(!qEnvironmentVariableIsEmpty("DISPLAY"),
                        "needs an X display (run through ./test.sh)");
    }

    void accentAppearsOnPointerMoveAndGoesAfterThreeSeconds()
    {
        const QString clip = colourSplitClip(QSize(320, 180), 30);
        QVERIFY(!clip.isEmpty());
        movePointer(QPoint(2, 2)); // away from where the window will appear
        PlayerProcess player(PlayerProcess::harness());
        QVERIFY(player.start(QProcessEnvironment::systemEnvironment(), { clip }));
        const QString id = player.waitForWindow(QStringLiteral("Pelorin Player!"));
        QVERIFY2(!id.isEmpty(), qPrintable(player.standardError()));
        const QRect window = windowGeometry(id);
        QVERIFY(!window.contains(QPoint(2, 2)));
        // The tile's area: below the 35-pixel title bar, above the 28-pixel footer.
        const QRect area = window.adjusted(4, 35 + 4, -4, -(28 + 4));

        // Wait for the one tile to show its picture.
        QImage shot;
        QElapsedTimer waited;
        waited.start();
        bool showing = false;
        while (!showing && waited.elapsed() < 20000) {
            shot = screenshot();
            showing = count(shot, area, isVideo) > 1000;
            if (!showing)
                QTest::qWait(300);
        }
        if (!showing)
            player.closeAndWait(id);
        QVERIFY2(showing, "no picture in the tile within 20 s");
        // Nothing has moved over the tile: the overlay is not drawn.
        QCOMPARE(count(shot, area, isAccent), 0);

        // A movement over the picture: the accent appears (a screenshot takes a while, so
        // the pointer moves again before each one until it is seen).
        QElapsedTimer sinceMove;
        bool shown = false;
        for (int i = 0; i < 10 && !shown; ++i) {
            movePointer(area.center() + QPoint(i % 2 * 5, 0));
            sinceMove.start();
            QTest::qWait(400);
            shown = count(screenshot(), area, isAccent) > 50;
        }
        QVERIFY(shown);

        // 3.5 s after the last movement, with the pointer still over the tile, it is gone.
        QTest::qWait(int(qMax<qint64>(0, 3500 - sinceMove.elapsed())));
        int left = count(screenshot(), area, isAccent);
        // A loaded machine may draw the last fade step late; give it a little longer.
        for (int i = 0; i < 5 && left > 0; ++i) {
            QTest::qWait(300);
            left = count(screenshot(), area, isAccent);
        }
        QCOMPARE(left, 0);
        QCOMPARE(player.closeAndWait(id), 0);
    }
};

QTEST_MAIN(TestOverlayWindow)
#include "tst_overlay_window.moc"
