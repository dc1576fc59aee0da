// The title bar of the built program on a real X display with openbox, driven like a user
// with xdotool: dragging moves the window, a double click maximizes and restores it (also
// after moves, in any order), the Maximize, Minimize and Close buttons, a menu chosen from
// the keyboard, and the add button's real file dialog.
#include "support/desktop.h"
#include "support/fixtures.h"
#include "support/picture_compare.h"
#include "support/requirement.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

using namespace pelorin::testing;

namespace {

// Places on the bar, from the window's top-left corner or its top-right corner: the bar
// is 35 pixels high; the add button is 48 wide at the left; the window buttons are 30
// wide each at the right (About, Minimize, Maximize, Close).
constexpr int kBarMiddle = 17;
constexpr int kAddX = 24;
constexpr int kCloseFromRight = 15;
constexpr int kMaximizeFromRight = 45;
constexpr int kMinimizeFromRight = 75;

void xdotool(const QStringList &args)
{
    run(QStringLiteral("xdotool"), args);
}

void moveTo(const QPoint &p)
{
    xdotool({ QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()) });
}

void clickAt(const QPoint &p, int repeat = 1)
{
    moveTo(p);
    QThread::msleep(150);
    xdotool({ QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
              QStringLiteral("--delay"), QStringLiteral("120"), QStringLiteral("1") });
}

bool isMaximized(const QString &id)
{
    const QString state = windowProperty(id, QStringLiteral("_NET_WM_STATE"));
    return state.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_VERT"))
        && state.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

// The empty middle of the bar: right of the menus, left of the window buttons.
QPoint barMiddle(const QString &id)
{
    const QRect g = windowGeometry(id);
    return QPoint(g.left() + g.width() / 2, g.top() + kBarMiddle);
}

// A place on the bar's empty middle: `along` is the share of the window's width, from 0.4
// (right of the menus) to 0.8 (left of the window buttons).
QPoint barPlace(const QString &id, double along)
{
    const QRect g = windowGeometry(id);
    return QPoint(g.left() + int(g.width() * along), g.top() + kBarMiddle);
}

// Presses at `pointer` and moves the pointer in small steps with the button held, as a hand
// does, until the window manager has taken window `id` (on a busy machine the player may see
// the first steps late). The button stays down; `pointer` ends where the pointer is.
bool startDrag(const QString &id, QPoint &pointer)
{
    const QRect before = windowGeometry(id);
    moveTo(pointer);
    QThread::msleep(150);
    xdotool({ QStringLiteral("mousedown"), QStringLiteral("1") });
    QThread::msleep(150);
    QElapsedTimer timer;
    timer.start();
    while (windowGeometry(id).topLeft() == before.topLeft() && timer.elapsed() < 15000) {
        pointer += QPoint(10, 5);
        moveTo(pointer);
        QThread::msleep(150);
    }
    return windowGeometry(id).topLeft() != before.topLeft();
}

QPoint fromRight(const QString &id, int dx)
{
    const QRect g = windowGeometry(id);
    return QPoint(g.left() + g.width() - dx, g.top() + kBarMiddle);
}

// Whether the add button's green circle is on the screen, crossing the bar's middle line.
bool barDrawn(const QString &id)
{
    const QRect g = windowGeometry(id);
    const QImage shot = screenshot();
    if (shot.isNull() || g.isEmpty())
        return false;
    for (int x = g.left(); x < g.left() + 2 * kAddX; ++x) {
        const QRgb pixel = shot.pixel(x, g.top() + kBarMiddle);
        if (qAbs(qRed(pixel) - 0x0D) < 40 && qAbs(qGreen(pixel) - 0xAC) < 40
            && qAbs(qBlue(pixel) - 0x20) < 40)
            return true;
    }
    return false;
}

// The open-file dialog's window ("Open"), or an empty string.
QString openDialogWindow()
{
    return run(QStringLiteral("xdotool"),
               { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), QStringLiteral("^Open") })
        .section(QLatin1Char('\n'), 0, 0);
}

QString waitForOpenDialog()
{
    QElapsedTimer timer;
    timer.start();
    QString dialog;
    while (dialog.isEmpty() && timer.elapsed() < 10000) {
        dialog = openDialogWindow();
        QThread::msleep(100);
    }
    return dialog;
}

using pelorin::testing::differingPixels;

} // namespace

class TestTitleBar : public QObject
{
    Q_OBJECT

    PlayerProcess *m_player = nullptr;
    QString m_id;

    bool startPlayer()
    {
        m_player = new PlayerProcess;
        if (!m_player->start())
            return false;
        m_id = m_player->waitForWindow(QStringLiteral("Pelorin Player!"));
        if (m_id.isEmpty())
            return false;
        // The window is shown before the engine starts and the views are built: wait until
        // the bar is on the screen (its add button's green circle), however slow the start.
        QElapsedTimer timer;
        timer.start();
        while (!barDrawn(m_id)) {
            if (timer.elapsed() > 30000)
                return false;
            QThread::msleep(200);
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        PELORIN_REQUIRE(!qEnvironmentVariableIsEmpty("DISPLAY"),
                        "needs an X display (run through ./test.sh)");
    }

    void init() { QVERIFY2(startPlayer(), "the player's window did not appear"); }

    void cleanup()
    {
        xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") });
        if (m_player)
            m_player->finish();
        delete m_player;
        m_player = nullptr;
    }

    void draggingTheBarMovesTheWindow()
    {
        const QRect before = windowGeometry(m_id);
        QPoint pointer = barMiddle(m_id);
        QVERIFY2(startDrag(m_id, pointer), "the window never moved");
        // From now on the window follows the pointer exactly.
        QThread::msleep(300);
        const QRect moving = windowGeometry(m_id);
        for (int step = 1; step <= 5; ++step) {
            moveTo(pointer + QPoint(20 * step, 10 * step));
            QThread::msleep(80);
        }
        QThread::msleep(300);
        const QRect after = windowGeometry(m_id);
        xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") });
        QCOMPARE(after.topLeft() - moving.topLeft(), QPoint(100, 50));
        QCOMPARE(after.size(), before.size());
    }

    // The window manager takes the pointer for a move and the release reaches the program
    // late or never; moves and double clicks still mix in any order, at any place of the bar.
    void movesAndDoubleClicksMix()
    {
        const QRect start = windowGeometry(m_id);
        auto dragBar = [&](double along) {
            QPoint pointer = barPlace(m_id, along);
            const QRect before = windowGeometry(m_id);
            if (!startDrag(m_id, pointer))
                return false;
            xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") });
            QThread::msleep(400);
            const QRect after = windowGeometry(m_id);
            // Still where the drag left it once the pointer moves on without a button.
            moveTo(barPlace(m_id, 0.6));
            QThread::msleep(400);
            return windowGeometry(m_id) == after && after.topLeft() != before.topLeft();
        };
        auto doubleClick = [&](double along) {
            QThread::msleep(600); // not part of an earlier click
            clickAt(barPlace(m_id, along), 2);
        };

        QVERIFY2(dragBar(0.5), "the first drag did not move the window");
        const QRect moved = windowGeometry(m_id);
        QVERIFY(moved.topLeft() != start.topLeft());
        doubleClick(0.45);
        QTRY_VERIFY_WITH_TIMEOUT(isMaximized(m_id), 10000);
        doubleClick(0.7);
        QTRY_VERIFY_WITH_TIMEOUT(!isMaximized(m_id), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(m_id), moved, 10000);
        QVERIFY2(dragBar(0.6), "the second drag did not move the window");
        doubleClick(0.55);
        QTRY_VERIFY_WITH_TIMEOUT(isMaximized(m_id), 10000);
        QCOMPARE(m_player->process().state(), QProcess::Running);
    }

    void doubleClickMaximizesAndRestores()
    {
        const QRect before = windowGeometry(m_id);
        clickAt(barMiddle(m_id), 2);
        QTRY_VERIFY_WITH_TIMEOUT(isMaximized(m_id), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(windowGeometry(m_id).width() > before.width(), 10000);

        QThread::msleep(600); // not a triple click
        clickAt(barMiddle(m_id), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!isMaximized(m_id), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(m_id), before, 10000);
    }

    void maximizeButtonNeverRestores()
    {
        clickAt(fromRight(m_id, kMaximizeFromRight));
        QTRY_VERIFY_WITH_TIMEOUT(isMaximized(m_id), 10000);
        QThread::msleep(600);
        QTRY_VERIFY_WITH_TIMEOUT(fromRight(m_id, 0).x() >= 1900, 10000); // fills the screen
        clickAt(fromRight(m_id, kMaximizeFromRight));
        QThread::msleep(800);
        QVERIFY(isMaximized(m_id));
    }

    void minimizeButtonIconifies()
    {
        clickAt(fromRight(m_id, kMinimizeFromRight));
        QTRY_VERIFY_WITH_TIMEOUT(
            windowProperty(m_id, QStringLiteral("WM_STATE")).contains(QLatin1String("Iconic")),
            10000);
        QVERIFY(windowProperty(m_id, QStringLiteral("_NET_WM_STATE"))
                    .contains(QLatin1String("_NET_WM_STATE_HIDDEN")));
        QCOMPARE(m_player->process().state(), QProcess::Running);
    }

    void menuFromTheKeyboardShowsItsNotification()
    {
        // Alt+F opens File, S chooses Save Play List: a green notification at the bottom.
        const QRect g = windowGeometry(m_id);
        const QPoint probe(g.left() + g.width() / 2, g.bottom() - 40);
        auto notificationShown = [&] {
            const QRgb pixel = screenshot().pixel(probe);
            return qAbs(qRed(pixel) - 0x54) < 8 && qAbs(qGreen(pixel) - 0xB4) < 8
                && qAbs(qBlue(pixel) - 0x35) < 8;
        };
        QVERIFY(!notificationShown());
        xdotool({ QStringLiteral("key"), QStringLiteral("alt+f") });
        QThread::msleep(400);
        xdotool({ QStringLiteral("key"), QStringLiteral("s") });
        QTRY_VERIFY_WITH_TIMEOUT(notificationShown(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!notificationShown(), 15000); // gone after its 4 seconds
        QCOMPARE(m_player->process().state(), QProcess::Running);
    }

    void filesFromTheDialogThenCloseEndsCleanly()
    {
        const QString first = testClip(10);
        const QString second = testClip(10, QStringLiteral("mkv"));
        QVERIFY(!first.isEmpty() && !second.isEmpty());

        // The body's top-left corner holds the empty-state text until a video arrives.
        const QRect g = windowGeometry(m_id);
        const QRect corner(g.left() + 2, g.top() + 37, 220, 30);
        const QImage emptyState = screenshot().copy(corner);

        clickAt(QPoint(g.left() + kAddX, g.top() + kBarMiddle));
        const QString dialog = waitForOpenDialog();
        QVERIFY2(!dialog.isEmpty(), "the open-file dialog did not appear");
        // No owner window: it is a window of its own, not transient for the main window.
        QVERIFY(!windowProperty(dialog, QStringLiteral("WM_TRANSIENT_FOR")).contains(m_id));

        // Two files typed into the file name box, as quoted names.
        xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog });
        QThread::msleep(300);
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                  QStringLiteral("\"%1\" \"%2\"").arg(first, second) });
        QThread::msleep(300);
        xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
        // A completion list that popped up while typing may take the first Return.
        QTest::qWait(3000);
        if (!openDialogWindow().isEmpty())
            xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
        QTRY_VERIFY_WITH_TIMEOUT(openDialogWindow().isEmpty(), 10000);

        // The deck got the videos: the empty-state text has gone from the body.
        QTRY_VERIFY_WITH_TIMEOUT(differingPixels(screenshot().copy(corner), emptyState) > 20,
                                 10000);
        // Where the build has the tiles' player views, the two videos are seen playing: the
        // body above the footer band changes from one screenshot to the next.
        if (QFile::exists(QStringLiteral(PELORIN_SOURCE_DIR
                                         "/src/widgets/sub_containers/vlc_player_view.cpp"))) {
            const QRect body(g.left() + 2, g.top() + 37, g.width() - 4, g.height() - 37 - 2 - 28);
            const QImage earlier = screenshot().copy(body);
            QTRY_VERIFY_WITH_TIMEOUT(differingPixels(screenshot().copy(body), earlier) > 1000,
                                     15000);
        } else {
            qInfo("This build has no player views yet: playback is not checked here.");
        }

        clickAt(fromRight(m_id, kCloseFromRight));
        QVERIFY(m_player->process().waitForFinished(10000));
        QCOMPARE(m_player->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_player->process().exitCode(), 0);
    }

    void closeWithDialogsOpenEndsCleanly()
    {
        // Two presses, two dialogs; the main window stays usable and Close still ends the
        // program: an open dialog neither keeps it alive nor outlives it.
        const QRect g = windowGeometry(m_id);
        clickAt(QPoint(g.left() + kAddX, g.top() + kBarMiddle));
        QVERIFY(!waitForOpenDialog().isEmpty());
        clickAt(QPoint(g.left() + kAddX, g.top() + kBarMiddle));
        QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("xdotool"),
                                      { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^Open") })
                                      .split(QLatin1Char('\n'))
                                      .size(),
                                  2, 10000);

        clickAt(fromRight(m_id, kCloseFromRight));
        QVERIFY(m_player->process().waitForFinished(10000));
        QCOMPARE(m_player->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_player->process().exitCode(), 0);
        QVERIFY(openDialogWindow().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTitleBar)
#include "tst_title_bar.moc"
