// The zoom and pan of a focused tile's picture: the point under the pointer stays put, the
// picture always covers the tile where it is larger (centred where it is smaller), 1x..8x.
#include "rules/picture_zoom.h"

#include <QTest>

using namespace pelorin;

namespace {

bool near(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
}

// Whether `r` lies inside the picture (0..1 each way).
bool insidePicture(QRectF r)
{
    const double e = 1e-9;
    return r.left() >= -e && r.top() >= -e && r.right() <= 1 + e && r.bottom() <= 1 + e;
}

} // namespace

class TestPictureZoom : public QObject
{
    Q_OBJECT

private slots:
    void oneTimesShowsTheWholePictureContained()
    {
        const PictureZoom zoom;
        QCOMPARE(zoom.sourceRect(QSizeF(400, 400), QSizeF(1280, 720)), QRectF(0, 0, 1, 1));
        QCOMPARE(zoom.targetRect(QSizeF(400, 400), QSizeF(1280, 720)), QRectF(0, 87.5, 400, 225));
    }

    // Zoom steps about one pointer: the picture point under it stays under it on every axis
    // where the zoomed picture covers the tile; on an axis where it is still smaller than
    // the tile the picture stays centred.
    void zoomKeepsThePointUnderThePointer_data()
    {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QList<double>>("factors");
        QTest::addColumn<bool>("yCovered"); // after the last step

        QTest::newRow("middle, 2x") << QSizeF(800, 450) << QSizeF(1280, 720) << QPointF(400, 225)
                                    << QList<double> { 2 } << true;
        QTest::newRow("off-centre, 3x then 5x")
            << QSizeF(800, 450) << QSizeF(1280, 720) << QPointF(250, 300) << QList<double> { 3, 5 }
            << true;
        QTest::newRow("near a corner, in and out again")
            << QSizeF(800, 450) << QSizeF(640, 360) << QPointF(700, 80)
            << QList<double> { 4, 8, 2.5 } << true;
        QTest::newRow("tall picture in a wide tile")
            << QSizeF(1000, 500) << QSizeF(360, 640) << QPointF(520, 200) << QList<double> { 4, 6 }
            << true;
        // A wide picture in a tall tile: 1.5x is still shorter than the tile.
        QTest::newRow("letterboxed axis stays centred")
            << QSizeF(500, 1000) << QSizeF(1280, 720) << QPointF(300, 520) << QList<double> { 1.5 }
            << false;
    }
    void zoomKeepsThePointUnderThePointer()
    {
        QFETCH(QSizeF, area);
        QFETCH(QSizeF, picture);
        QFETCH(QPointF, pointer);
        QFETCH(QList<double>, factors);
        QFETCH(bool, yCovered);

        PictureZoom zoom;
        for (double factor : factors) {
            const QPointF held = zoom.pictureAt(pointer, area, picture);
            zoom.zoomAbout(pointer, factor, area, picture);
            QCOMPARE(zoom.factor(), factor);
            const QPointF after = zoom.pictureAt(pointer, area, picture);
            QVERIFY2(std::abs(after.x() - held.x()) < 1e-9,
                     qPrintable(QStringLiteral("x %1 -> %2").arg(held.x()).arg(after.x())));
            if (yCovered)
                QVERIFY(std::abs(after.y() - held.y()) < 1e-9);
            QVERIFY(insidePicture(zoom.sourceRect(area, picture)));
        }
        if (!yCovered) {
            const QRectF target = zoom.targetRect(area, picture);
            QCOMPARE(target.center().y(), area.height() / 2);
            QCOMPARE(zoom.sourceRect(area, picture).height(), 1.0);
        }
    }

    // Near an edge a zoom about the pointer would show the black beyond the picture: the
    // picture is held so that it covers the tile, and a pan past an edge stops there.
    void panAndZoomAreClampedToThePicture_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QPointF>("pan");
        QTest::addColumn<QRectF>("expected"); // the part that shows

        const QRectF topLeft(0, 0, 0.25, 0.25);
        QTest::newRow("zoom at the top-left corner")
            << QPointF(0, 0) << 4.0 << QPointF(0, 0) << topLeft;
        QTest::newRow("zoom in the middle, pan far right-down")
            << QPointF(400, 225) << 4.0 << QPointF(5000, 5000) << topLeft;
        QTest::newRow("zoom in the middle, pan far left-up")
            << QPointF(400, 225) << 4.0 << QPointF(-5000, -5000) << QRectF(0.75, 0.75, 0.25, 0.25);
        QTest::newRow("pan by a tile width at 2x")
            << QPointF(400, 225) << 2.0 << QPointF(-400, 0) << QRectF(0.5, 0.25, 0.5, 0.5);
        QTest::newRow("pan at 1x does nothing")
            << QPointF(400, 225) << 1.0 << QPointF(300, -200) << QRectF(0, 0, 1, 1);
    }
    void panAndZoomAreClampedToThePicture()
    {
        QFETCH(QPointF, pointer);
        QFETCH(double, factor);
        QFETCH(QPointF, pan);
        QFETCH(QRectF, expected);
        const QSizeF area(800, 450), picture(1920, 1080);

        PictureZoom zoom;
        zoom.zoomAbout(pointer, factor, area, picture);
        zoom.panBy(pan, area, picture);
        const QRectF shown = zoom.sourceRect(area, picture);
        QVERIFY2(near(shown.topLeft(), expected.topLeft())
                     && near(QPointF(shown.width(), shown.height()),
                             QPointF(expected.width(), expected.height())),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())));
        QCOMPARE(zoom.targetRect(area, picture), QRectF(QPointF(0, 0), area));
        // A pan past the edge is not stored: the way back starts at once.
        const QRectF before = zoom.sourceRect(area, picture);
        zoom.panBy(QPointF(-pan.x() / 1000.0, -pan.y() / 1000.0), area, picture);
        if (factor > 1.0 && !pan.isNull())
            QVERIFY(zoom.sourceRect(area, picture) != before);
    }

    void zoomStopsAtEightAndOne()
    {
        const QSizeF area(800, 450), picture(1280, 720);
        PictureZoom zoom;
        zoom.zoomByNotches(QPointF(100, 100), 1, area, picture);
        QCOMPARE(zoom.factor(), PictureZoom::kNotchFactor);
        zoom.zoomByNotches(QPointF(100, 100), 40, area, picture);
        QCOMPARE(zoom.factor(), 8.0);
        QCOMPARE(zoom.sourceRect(area, picture).width(), 1.0 / 8);
        zoom.zoomByNotches(QPointF(100, 100), 3, area, picture);
        QCOMPARE(zoom.factor(), 8.0);
        zoom.zoomAbout(QPointF(100, 100), 1e9, area, picture);
        QCOMPARE(zoom.factor(), 8.0);
        // All the way out: the whole picture again, centred, whatever the pointer.
        zoom.zoomByNotches(QPointF(700, 50), -40, area, picture);
        QVERIFY(zoom.isIdentity());
        QCOMPARE(zoom, PictureZoom());
        // No picture yet: nothing to zoom.
        zoom.zoomByNotches(QPointF(10, 10), 2, area, QSizeF());
        QVERIFY(zoom.isIdentity());
    }
};

QTEST_MAIN(TestPictureZoom)
#include "tst_picture_zoom.moc"
