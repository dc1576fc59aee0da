// A real drag and drop between two processes on an X display: this test plays the file
// manager (a window that starts a drag of file URLs when pressed), xdotool moves the real
// pointer into the built player and releases it there. What the player added is read back
// from the screen: the empty-state body, or tiles above the footer with its slider track.
#include "support/desktop.h"
#include "support/requirement.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace pelorin::testing;

namespace {

constexpr QRgb kBody = 0xFF121212;
constexpr QRgb kSliderTrack = 0xFF326A4A;

bool near(QRgb pixel, QRgb expected, int tolerance = 6)
{
    return qAbs(qRed(pixel) - qRed(expected)) <= tolerance
        && qAbs(qGreen(pixel) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// The "file manager": a press on it starts a drag of `urls`.
class DragSource : public QWidget
{
public:
    QList<QUrl> urls;
    Qt::DropAction result = Qt::IgnoreAction;
    bool finished = false;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls(urls);
        drag->setMimeData(data);
        result = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
        finished = true;
    }
};

} // namespace

class TestDropFromFileManager : public QObject
{
    Q_OBJECT

    PlayerProcess *m_player = nullptr;
    QString m_window;
    QRect m_geometry;
    DragSource *m_source = nullptr;
    QTemporaryDir m_dir;

    QString file(const QString &name) const { return m_dir.filePath(name); }

    // Drags `urls` from the source to `target` (screen coordinates) with the real pointer.
    bool dragTo(const QList<QUrl> &urls, QPoint target)
    {
        m_source->urls = urls;
        m_source->finished = false;
        const QPoint from = m_source->mapToGlobal(m_source->rect().center());
        auto xy = [](QPoint p) {
            return QStringList { QString::number(p.x()), QString::number(p.y()) };
        };
        QStringList args { QStringLiteral("mousemove") };
        args << xy(from) << QStringLiteral("sleep") << QStringLiteral("0.3")
             << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep")
             << QStringLiteral("0.5") << QStringLiteral("mousemove") << xy(from + QPoint(-30, 0))
             << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mousemove")
             << xy(target + QPoint(-10, 0)) << QStringLiteral("sleep") << QStringLiteral("0.3")
             << QStringLiteral("mousemove") << xy(target) << QStringLiteral("sleep")
             << QStringLiteral("0.5") << QStringLiteral("mouseup") << QStringLiteral("1");
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), args);
        // The drag runs its own event loop inside the press handler while xdotool moves on.
        if (!QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 20000))
            return false;
        return QTest::qWaitFor([&] { return m_source->finished; }, 10000);
    }

    QPoint bodyPoint() const { return m_geometry.center(); }

    // The footer band is the bottom 28 pixels inside the body's 2-pixel inset.
    bool footerShowsTheSlider(const QImage &shot) const
    {
        const int x = m_geometry.center().x();
        for (int y = m_geometry.bottom() - 30; y <= m_geometry.bottom(); ++y) {
            if (near(shot.pixel(x, y), kSliderTrack))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        PELORIN_REQUIRE(!qEnvironmentVariableIsEmpty("DISPLAY"),
                        "needs an X display (run through ./test.sh)");
        QVERIFY(m_dir.isValid());
        m_player = new PlayerProcess;
        QVERIFY(m_player->start());
        m_window = m_player->waitForWindow(QStringLiteral("Pelorin Player!"));
        QVERIFY2(!m_window.isEmpty(), qPrintable(m_player->standardError()));
        QTest::qWait(500);
        m_geometry = windowGeometry(m_window);
        QVERIFY(m_geometry.isValid());

        // The source stands beside the player, never over it.
        m_source = new DragSource;
        m_source->setWindowTitle(QStringLiteral("file manager"));
        m_source->resize(120, 80);
        m_source->move(m_geometry.right() + 60, m_geometry.bottom() - 100);
        m_source->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_source));
        QTest::qWait(300);
        QVERIFY(!m_geometry.intersects(m_source->frameGeometry()));
    }

    void cleanupTestCase()
    {
        delete m_source;
        if (m_player)
            QCOMPARE(m_player->closeAndWait(m_window), 0);
        delete m_player;
    }

    void releaseOverTheTitleBarAddsNothing()
    {
        const QPoint titleBar(m_geometry.center().x(), m_geometry.top() + 17);
        QVERIFY(dragTo({ QUrl::fromLocalFile(file(QStringLiteral("clip.mp4"))) }, titleBar));
        QTest::qWait(500);
        const QImage shot = screenshot();
        QVERIFY(near(shot.pixel(bodyPoint()), kBody));
        QVERIFY(!footerShowsTheSlider(shot));
    }

    void dropOfOnlySkippedFilesAddsNothing()
    {
        QVERIFY(dragTo({ QUrl::fromLocalFile(file(QStringLiteral("notes.txt"))),
                         QUrl::fromLocalFile(file(QStringLiteral("LOUD.MP4"))) },
                       bodyPoint()));
        QTest::qWait(500);
        const QImage shot = screenshot();
        QVERIFY(near(shot.pixel(bodyPoint()), kBody));
        QVERIFY(!footerShowsTheSlider(shot));
    }

    void dropOnTheBodyAddsTheVideos()
    {
        // Files that do not exist: the engine shows nothing for them, the tiles stay dark.
        QVERIFY(dragTo({ QUrl::fromLocalFile(file(QStringLiteral("my clip \u00e9.mp4"))),
                         QUrl::fromLocalFile(file(QStringLiteral("notes.txt"))) },
                       bodyPoint()));
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = screenshot(), footerShowsTheSlider(shot)), 5000);
        // One tile over the whole band: the body colour is gone at its corners.
        const QRect band(m_geometry.left() + 2, m_geometry.top() + 35 + 2, m_geometry.width() - 4,
                         m_geometry.height() - 35 - 4 - 28);
        for (QPoint p : { band.topLeft() + QPoint(8, 8), band.topRight() + QPoint(-8, 8),
                          band.bottomLeft() + QPoint(8, -8) })
            QVERIFY2(!near(shot.pixel(p), kBody), qPrintable(QString::number(shot.pixel(p), 16)));
    }
};

QTEST_MAIN(TestDropFromFileManager)
#include "tst_drop_from_file_manager.moc"
