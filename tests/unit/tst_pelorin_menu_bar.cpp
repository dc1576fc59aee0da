// The menu bar and the notification queue: the menus with their accelerators, each entry's
// notification (and nothing else), the keyboard path, the 4-second display, the queue,
// and the overlay's place at the bottom of the window.
#include "widgets/app_frame/about_dialog.h"
#include "widgets/app_frame/notification_bar.h"
#include "widgets/app_frame/pelorin_app_menu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace pelorin;

namespace {

// A window with the menu bar on top, as in the title bar.
struct MenuFixture
{
    // The layout has no margins and ends in a stretch, so the menu bar spans the window's top
    // edge. The window is also activated, because the keyboard test needs it to have the focus.
    MenuFixture()
    {
        window.resize(800, 400);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        menuBar = new PelorinMenuBar(&window);
        layout->addWidget(menuBar);
        layout->addStretch(1);
        window.show();
        window.activateWindow();
    }
    // Looks the bar up through a widget inside the window; asking with the window itself gives the
    // same bar.
    NotificationBar *notifications() { return NotificationBar::of(menuBar); }

    QWidget window;
    PelorinMenuBar *menuBar = nullptr;
};

// The index counts from 0 in menu order and must be valid, as QList::at() does not accept one out
// of range.
QAction *entry(QMenu *menu, int index)
{
    return menu->actions().at(index);
}

} // namespace

// Entries are chosen by pointer, by keyboard or by triggering their action, and the outcome is
// read from the window's notification bar: currentText() for the message on show, queuedTexts()
// for those still waiting behind it.
class TestPelorinMenuBar : public QObject
{
    Q_OBJECT

private slots:
    void menusEntriesAndAccelerators()
    {
        // This menu bar has no window and is not shown, so its height and menus must be complete
        // after construction.
        PelorinMenuBar menuBar;
        QCOMPARE(menuBar.height(), 28);
        const QList<QAction *> menus = menuBar.actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
        QCOMPARE(menus[1]->text(), QStringLiteral("&Help"));
        QCOMPARE(menus[0]->menu(), menuBar.fileMenu());
        QCOMPARE(menus[1]->menu(), menuBar.helpMenu());

        auto texts = [](QMenu *menu) {
            QStringList result;
            for (QAction *action : menu->actions())
                result << action->text();
            return result;
        };
        QCOMPARE(
            texts(menuBar.fileMenu()),
            QStringList({ QStringLiteral("&Save Play List"), QStringLiteral("&Open Play List") }));
        QCOMPARE(texts(menuBar.helpMenu()),
                 QStringList({ QStringLiteral("&About"), QStringLiteral("Upgrade") }));

        // Qt's reading of the labels: F, H, S, O and A; Upgrade has none.
        auto mnemonic = [](QAction *action) {
            // Qt turns the letter after "&" into Alt plus that letter, so "&File" gives Alt+F; a
            // label without "&" gives an empty sequence.
            return QKeySequence::mnemonic(action->text());
        };
        QCOMPARE(mnemonic(menus[0]), QKeySequence(Qt::ALT | Qt::Key_F));
        QCOMPARE(mnemonic(menus[1]), QKeySequence(Qt::ALT | Qt::Key_H));
        QCOMPARE(mnemonic(entry(menuBar.fileMenu(), 0)), QKeySequence(Qt::ALT | Qt::Key_S));
        QCOMPARE(mnemonic(entry(menuBar.fileMenu(), 1)), QKeySequence(Qt::ALT | Qt::Key_O));
        QCOMPARE(mnemonic(entry(menuBar.helpMenu(), 0)), QKeySequence(Qt::ALT | Qt::Key_A));
        QVERIFY(mnemonic(entry(menuBar.helpMenu(), 1)).isEmpty());
    }

    void entryShowsItsNotificationOnly_data()
    {
        QTest::addColumn<int>("menu");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        // The first number picks the menu, 0 for File and 1 for Help; the second is the entry's
        // place in it.
        QTest::newRow("Save Play List") << 0 << 0 << QStringLiteral("Play List Saved!");
        QTest::newRow("Open Play List") << 0 << 1 << QStringLiteral("Quit!");
        QTest::newRow("About") << 1 << 0 << QStringLiteral("About!");
        QTest::newRow("Upgrade") << 1 << 1 << QStringLiteral("Upgrade!");
    }

    void entryShowsItsNotificationOnly()
    {
        QFETCH(int, menu);
        QFETCH(int, index);
        QFETCH(QString, text);
        MenuFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Remembers the top-level widgets from before the click, so that a window opened by the
        // entry can be told apart. The list is kept in a variable because both iterators for the
        // set must come from the same list.
        const QWidgetList topLevels = QApplication::topLevelWidgets();
        const QSet<QWidget *> before(topLevels.cbegin(), topLevels.cend());

        // Open the menu with the pointer and choose the entry with the pointer.
        QMenuBar *bar = f.menuBar;
        QMenu *popup = menu == 0 ? f.menuBar->fileMenu() : f.menuBar->helpMenu();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(popup->menuAction()).center());
        QTRY_VERIFY(popup->isVisible());
        QTest::mouseClick(popup, Qt::LeftButton, {},
                          popup->actionGeometry(entry(popup, index)).center());

        QTRY_VERIFY(!popup->isVisible()); // the menu closes
        QCOMPARE(f.notifications()->currentText(), text);
        QVERIFY(f.notifications()->isVisible());
        // Nothing else: no dialog, no other window, and the window stays open.
        QVERIFY(f.window.findChild<AboutDialog *>() == nullptr);
        // Gives a window that opens late 50 ms to appear. New widgets are tolerated below as long
        // as they stay hidden.
        QTest::qWait(50);
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(before.contains(w) || !w->isVisible(), qPrintable(w->objectName()));
        QVERIFY(f.window.isVisible());
    }

    void acceleratorsFromTheKeyboard()
    {
        MenuFixture f;
        // Qt matches Alt shortcuts against the active window, so the key press has to wait until
        // this window is active.
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QTest::keyClick(&f.window, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(f.menuBar->fileMenu()->isVisible());
        // Inside an open menu the letter works without Alt, and the key goes to the menu itself.
        QTest::keyClick(f.menuBar->fileMenu(), Qt::Key_S);
        QTRY_VERIFY(!f.menuBar->fileMenu()->isVisible());
        QCOMPARE(f.notifications()->currentText(), QStringLiteral("Play List Saved!"));

        QTest::keyClick(&f.window, Qt::Key_H, Qt::AltModifier);
        QTRY_VERIFY(f.menuBar->helpMenu()->isVisible());
        QTest::keyClick(f.menuBar->helpMenu(), Qt::Key_A);
        QTRY_VERIFY(!f.menuBar->helpMenu()->isVisible());
        // The first message is still within its four seconds, so this one waits in the queue and
        // is not yet the current text.
        QCOMPARE(f.notifications()->queuedTexts(), QStringList({ QStringLiteral("About!") }));
        QVERIFY(f.window.findChild<AboutDialog *>() == nullptr);
    }

    void notificationShowsForFourSeconds()
    {
        MenuFixture f;
        NotificationBar *bar = f.notifications();
        QCOMPARE(bar->displayTime(), 4000);
        f.menuBar->fileMenu()->actions().first()->trigger();
        QCOMPARE(bar->currentText(), QStringLiteral("Play List Saved!"));
        // Reads the timer instead of waiting it out. The lower bound leaves a slow machine up to a
        // second between the trigger and this line.
        QVERIFY2(bar->remainingTime() > 3000 && bar->remainingTime() <= 4000,
                 qPrintable(QString::number(bar->remainingTime())));
        QVERIFY(bar->isVisible());
    }

    void notificationsQueue()
    {
        MenuFixture f;
        NotificationBar *bar = f.notifications();
        const int shortTime = 300;
        // With 300 ms each, the three messages take about 0.9 s instead of 12. The time is set
        // before the first message starts.
        bar->setDisplayTime(shortTime);
        // The spy and the time list are both connected before the first trigger, so the first
        // change is recorded too.
        QSignalSpy changes(bar, &NotificationBar::currentTextChanged);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> at;
        connect(bar, &NotificationBar::currentTextChanged, bar, [&] { at << clock.elapsed(); });

        // Three chosen in quick succession.
        f.menuBar->fileMenu()->actions().at(0)->trigger();
        f.menuBar->helpMenu()->actions().at(1)->trigger();
        f.menuBar->fileMenu()->actions().at(1)->trigger();
        QCOMPARE(bar->currentText(), QStringLiteral("Play List Saved!"));
        QCOMPARE(bar->queuedTexts(),
                 QStringList({ QStringLiteral("Upgrade!"), QStringLiteral("Quit!") }));

        // Four changes for three messages: the last one is the empty text sent when the queue has
        // run out and the bar hides.
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 4, 10000);
        const QStringList shown { changes[0][0].toString(), changes[1][0].toString(),
                                  changes[2][0].toString(), changes[3][0].toString() };
        QCOMPARE(shown,
                 QStringList({ QStringLiteral("Play List Saved!"), QStringLiteral("Upgrade!"),
                               QStringLiteral("Quit!"), QString() }));
        // Each one stays its full time before the next replaces it.
        for (int i = 1; i < at.size(); ++i)
            QVERIFY2(at[i] - at[i - 1] >= shortTime - 20,
                     qPrintable(QString::number(at[i] - at[i - 1])));
        QVERIFY(!bar->isVisible());

        // A later one shows at once again.
        f.menuBar->helpMenu()->actions().at(0)->trigger();
        QCOMPARE(bar->currentText(), QStringLiteral("About!"));
        QVERIFY(bar->isVisible());
    }

    void notificationOverlaysTheWindowBottom()
    {
        MenuFixture f;
        NotificationBar *bar = f.notifications();
        QCOMPARE(NotificationBar::of(&f.window), bar); // one per window
        QCOMPARE(bar->parentWidget(), &f.window);
        QCOMPARE(f.window.layout()->indexOf(bar), -1); // an overlay, not in the layout
        // Clicks pass through the message to whatever it covers.
        QVERIFY(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
        bar->showNotification(QStringLiteral("Quit!"));
        // bottom() is the last pixel row inside the bar, so in a window 400 high it must be 399.
        QCOMPARE(bar->geometry().bottom(), f.window.height() - 1);
        QCOMPARE(bar->width(), f.window.width());
        QVERIFY(bar->height() >= 48 && bar->height() < f.window.height() / 2);

        f.window.resize(1000, 600);
        // The overlay is in no layout, so it has to follow the window's resize by itself. The
        // check retries until the bottom row is 599, and the width is read after that.
        QTRY_COMPARE(bar->geometry().bottom(), 599);
        QCOMPARE(bar->width(), 1000);
    }
};

QTEST_MAIN(TestPelorinMenuBar)
#include "tst_pelorin_menu_bar.moc"
