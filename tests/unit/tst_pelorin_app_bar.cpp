// The title bar as a widget: its controls in order with their tooltips and sizes, the add
// button with the open-file dialog replaced through its interface, the window gestures and
// buttons on a plain window, and the About dialog with its licence page.
#include "models/deck_store.h"
#include "platform/open_file_dialog.h"
#include "platform/window_control.h"
#include "widgets/app_frame/about_dialog.h"
#include "widgets/app_frame/frame_button.h"
#include "widgets/app_frame/pelorin_app_bar.h"
#include "widgets/app_frame/pelorin_app_menu.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace pelorin;

namespace {

// The smallest tile a deck can hold: it keeps its own copy of the item and turns down every seek,
// so the title bar can be tested without a player.
class PlainTile : public DeckTile
{
public:
    explicit PlainTile(const VideoItem &item)
        : m_item(item)
    {
    }
    const VideoItem &videoItem() const override { return m_item; }
    bool seekPositionPercentage(double) override { return false; }

private:
    VideoItem m_item;
};

// Stands in for the system dialog: every request waits in `open` until the test closes it.
class FakeOpenFileDialog : public OpenFileDialog
{
public:
    // The bar takes ownership of this object, so the list of waiting requests is shared with the
    // fixture, which could not reach it otherwise.
    explicit FakeOpenFileDialog(std::shared_ptr<QList<Callback>> open)
        : m_open(std::move(open))
    {
    }
    // Returns without calling back, as a dialog that is still open would. The test decides when,
    // and in which order, the callbacks run.
    void requestFiles(Callback callback) override { m_open->append(std::move(callback)); }

private:
    std::shared_ptr<QList<Callback>> m_open;
};

// A window holding the bar above an empty body, as the home page does.
struct BarFixture
{
    // The store's factory makes a PlainTile for an added item. The bar is created in the body,
    // after the members it is given, `open` among them, have been initialised.
    BarFixture()
        : store([](const VideoItem &item) { return std::make_unique<PlainTile>(item); })
        , windowControl(&window)
    {
        window.resize(900, 500);
        auto *layout = new QVBoxLayout(&window);
        // Without margins the bar touches the window's edges; the checks for x 0 and width 900
        // rely on that.
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new PelorinAppBar(store, windowControl, std::make_unique<FakeOpenFileDialog>(open),
                                &window);
        layout->addWidget(bar);
        // The stretch takes the height the bar doesn't need and keeps the bar at the top.
        layout->addStretch(1);
        window.show();
        // Counts the deck's notifications, so a test can tell one add from several.
        deck().addListener([this] { ++notifications; });
    }
    VideoDeck &deck() { return store.read(); }
    QStringList paths()
    {
        QStringList result;
        for (const VideoItem &item : deck().VideoItems())
            result << item.path;
        return result;
    }

    DeckStore store; // outlives the window: the bar unsubscribes from it when it goes
    QWidget window;
    WindowControl windowControl;
    // Holds the callbacks of dialogs still open, oldest first; the fake dialog appends to this
    // same list.
    std::shared_ptr<QList<OpenFileDialog::Callback>> open
        = std::make_shared<QList<OpenFileDialog::Callback>>();
    PelorinAppBar *bar = nullptr;
    int notifications = 0;
};

// The empty part of the menu bar, right of its menus, in the bar's coordinates.
QPoint emptyMenuBarPlace(PelorinAppBar *bar)
{
    const QRect menus = bar->menuBar()->geometry();
    // Menu titles start at the left, so a point 20 pixels in from the right end lies on no title
    // as long as the menu bar is much wider than its two menus.
    return QPoint(menus.right() - 20, menus.center().y());
}

} // namespace

// Each test builds its own BarFixture, clicks the real widgets and reads the outcome from the
// deck, the list of open dialogs or the state of the window. No system dialog opens, since
// choosing files means calling a stored callback.
class TestPelorinAppBar : public QObject
{
    Q_OBJECT

private slots:
    void controlsInOrderWithTooltipsAndSizes()
    {
        BarFixture f;
        // Geometry is read once the window is on screen, when the layout has placed the controls.
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        PelorinAppBar *bar = f.bar;
        QCOMPARE(bar->height(), 35);
        QCOMPARE(bar->width(), 900);

        const QList<QWidget *> controls { bar->addButton(),      bar->menuBar(),
                                          bar->aboutButton(),    bar->minimizeButton(),
                                          bar->maximizeButton(), bar->closeButton() };
        // Left to right without gaps, from the left edge to the right edge.
        QCOMPARE(controls.first()->x(), 0);
        // QRect::right() is the last pixel inside, so a neighbour starts one further on: the add
        // button covers 0 to 47 and the menu bar begins at 48.
        for (int i = 1; i < controls.size(); ++i)
            QCOMPARE(controls[i]->x(), controls[i - 1]->geometry().right() + 1);
        QCOMPARE(controls.last()->geometry().right(), bar->width() - 1);
        // One pixel of play is needed because centres are whole numbers: the 35-pixel bar has its
        // centre at 17, while a 28-pixel control placed at y 3 has its centre at 16.
        for (QWidget *control : controls)
            QVERIFY2(qAbs(control->geometry().center().y() - bar->rect().center().y()) <= 1,
                     qPrintable(control->objectName()));

        // Same order as `controls`. The empty text stands for the menu bar, which has no tooltip,
        // and keeps the two lists in step.
        const QStringList tips { QStringLiteral("Open new video"),
                                 QString(),
                                 QStringLiteral("About This Application"),
                                 QStringLiteral("Minimize"),
                                 QStringLiteral("Maximize"),
                                 QStringLiteral("Close") };
        for (int i = 0; i < controls.size(); ++i)
            QCOMPARE(controls[i]->toolTip(), tips[i]);

        // The add button: 24-pixel glyph with 12/2 padding; the window buttons: 14 pixels.
        QCOMPARE(bar->addButton()->glyphSize(), 24);
        QCOMPARE(bar->addButton()->padding(), QMargins(12, 2, 12, 2));
        // Glyph plus padding: 12 + 24 + 12 is 48 wide, 2 + 24 + 2 is 28 high.
        QCOMPARE(bar->addButton()->size(), QSize(48, 28));
        for (FrameButton *button : { bar->aboutButton(), bar->minimizeButton(),
                                     bar->maximizeButton(), bar->closeButton() })
            QCOMPARE(button->glyphSize(), 14);
        QCOMPARE(bar->menuBar()->height(), 28);
        // The menu titles sit in the middle of the bar like the glyphs do.
        const QRect file = bar->menuBar()->actionGeometry(bar->menuBar()->fileMenu()->menuAction());
        // actionGeometry() is in the menu bar's coordinates, so the centre is mapped to the bar's
        // before the two are compared.
        const int fileCentre = bar->menuBar()->mapTo(bar, file.center()).y();
        QVERIFY2(qAbs(fileCentre - bar->rect().center().y()) <= 1,
                 qPrintable(QStringLiteral("%1 %2").arg(fileCentre).arg(file.height())));

        // The menu bar takes every pixel the other controls leave.
        const int menuWidth = bar->menuBar()->width();
        // The window grows from 900 to 1300, so the menu bar must grow by those same 400 pixels.
        // The check retries until the new layout has arrived.
        f.window.resize(1300, 500);
        QTRY_COMPARE(bar->menuBar()->width(), menuWidth + 400);
    }

    void addButtonLook()
    {
        BarFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const QImage image = f.bar->addButton()->grab().toImage();
        // Pixel (1, 1) lies in the 12-pixel side padding, outside the glyph, so it shows the plain
        // background.
        QCOMPARE(QColor(image.pixel(1, 1)), QColor(Qt::black));
        // The circle's outline crosses the horizontal middle line in the accent green.
        int green = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, image.height() / 2);
            // Smooth edges blend the outline with the background, so a pixel counts as green when
            // each channel is within 8 of the accent colour.
            if (qAbs(c.red() - 0x0D) < 8 && qAbs(c.green() - 0xAC) < 8 && qAbs(c.blue() - 0x20) < 8)
                ++green;
        }
        QVERIFY2(green >= 3, qPrintable(QString::number(green)));
        QCOMPARE(f.bar->addButton()->glyphColor(), QColor::fromRgba(0xFF0DAC20));
    }

    void addButtonAddsEveryChosenPath_data()
    {
        QTest::addColumn<QStringList>("chosen");
        // The order is deliberately not alphabetical, so sorting the paths on the way into the
        // deck would fail this row.
        QTest::newRow("three videos, in the dialog's order")
            << QStringList { QStringLiteral("/v/c.mp4"), QStringLiteral("/v/a.mkv"),
                             QStringLiteral("/v/b.avi") };
        // Paths are taken as they are: no filter on the extension, no change of case, and
        // backslashes stay.
        QTest::newRow("any extension, or none")
            << QStringList { QStringLiteral("/v/notes.txt"), QStringLiteral("/v/HOLIDAY.MP4"),
                             QStringLiteral("/v/no extension"), QStringLiteral("C:\\v\\x.webm") };
        QTest::newRow("cancelled") << QStringList {};
    }

    void addButtonAddsEveryChosenPath()
    {
        QFETCH(QStringList, chosen);
        BarFixture f;
        QTest::mouseClick(f.bar->addButton(), Qt::LeftButton);
        QCOMPARE(f.open->size(), 1);
        QCOMPARE(f.deck().VideoItems().size(), std::size_t(0)); // nothing before it closes

        // Plays the closing of the dialog: the request leaves the list and its callback gets the
        // chosen paths. An empty list stands for cancelling and must leave the deck and the
        // counter at zero.
        f.open->takeFirst()(chosen);
        QCOMPARE(f.paths(), chosen);
        QCOMPARE(f.notifications, int(chosen.size())); // one add, one notification each
        QCOMPARE(f.deck().VideoWidgets().size(), std::size_t(chosen.size()));
        // Ids in a fresh deck count up from 0, so three videos get 0, 1 and 2 in the order of the
        // paths.
        for (std::size_t i = 0; i < f.deck().VideoItems().size(); ++i)
            QCOMPARE(f.deck().VideoItems()[i].id, std::int64_t(i));
    }

    void twoDialogsAddInClosingOrder()
    {
        BarFixture f;
        QTest::mouseClick(f.bar->addButton(), Qt::LeftButton);
        QTest::mouseClick(f.bar->addButton(), Qt::LeftButton);
        QCOMPARE(f.open->size(), 2);

        // The deck changes (and the bar is rebuilt) while both are open.
        f.deck().add(VideoItem { QStringLiteral("/dropped.mp4"), 0 });
        QTRY_COMPARE(f.notifications, 1);
        // One pass of the event loop lets work queued by the change run before the callbacks are
        // used.
        QTest::qWait(0);

        // The callbacks are taken in opening order but called in reverse, so the deck must follow
        // the order of closing. Both were made before the deck changed and must still work
        // afterwards.
        auto first = f.open->takeFirst();
        auto second = f.open->takeFirst();
        second({ QStringLiteral("/b1.mp4"), QStringLiteral("/b2.mp4") });
        first({ QStringLiteral("/a1.mp4") });
        QCOMPARE(f.paths(),
                 QStringList({ QStringLiteral("/dropped.mp4"), QStringLiteral("/b1.mp4"),
                               QStringLiteral("/b2.mp4"), QStringLiteral("/a1.mp4") }));
        // One dropped video, two from the second dialog and one from the first use ids 0 to 3, so
        // 4 is next.
        QCOMPARE(f.deck().nextId(), std::int64_t(4));
    }

    void windowGestures_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("toggles");
        // Free places toggle between maximized and normal; a menu title or a button keeps the
        // double click for itself.
        QTest::newRow("empty part of the menu bar") << QStringLiteral("menu bar") << true;
        QTest::newRow("bar above the buttons") << QStringLiteral("bar edge") << true;
        QTest::newRow("a menu title") << QStringLiteral("File") << false;
        QTest::newRow("a button") << QStringLiteral("About") << false;
    }

    void windowGestures()
    {
        QFETCH(QString, where);
        QFETCH(bool, toggles);
        BarFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        PelorinAppBar *bar = f.bar;
        QWidget *target = bar;
        QPoint pos;
        if (where == QLatin1String("menu bar")) {
            target = bar->menuBar();
            pos = bar->menuBar()->mapFrom(bar, emptyMenuBarPlace(bar));
        } else if (where == QLatin1String("bar edge")) {
            pos = QPoint(bar->aboutButton()->geometry().center().x(), 1);
            // QTest sends the event straight to the widget it is given, so this makes sure that a
            // real pointer at this spot would hit the bar and not one of its children.
            QVERIFY(bar->childAt(pos) == nullptr);
        } else if (where == QLatin1String("File")) {
            target = bar->menuBar();
            pos = bar->menuBar()->actionGeometry(bar->menuBar()->fileMenu()->menuAction()).center();
        } else {
            target = bar->aboutButton();
            pos = target->rect().center();
        }

        QTest::mouseDClick(target, Qt::LeftButton, {}, pos);
        QCOMPARE(f.window.isMaximized(), toggles);
        // A double click on a menu title can leave its menu open; it is closed here so that it
        // doesn't hold the input beyond this row.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        if (!toggles)
            return;
        // The second double click at the same place must restore the window.
        QTest::mouseDClick(target, Qt::LeftButton, {}, pos);
        QVERIFY(!f.window.isMaximized());
    }

    void windowButtons()
    {
        BarFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Maximize never restores.
        QTest::mouseClick(f.bar->maximizeButton(), Qt::LeftButton);
        QVERIFY(f.window.isMaximized());
        QTest::mouseClick(f.bar->maximizeButton(), Qt::LeftButton);
        QVERIFY(f.window.isMaximized());

        QTest::mouseClick(f.bar->minimizeButton(), Qt::LeftButton);
        QVERIFY(f.window.isMinimized());
        // Brings the window back from minimized before the close button is tried. Closing comes
        // last because it hides the window the other buttons act on.
        f.window.showNormal();

        QTest::mouseClick(f.bar->closeButton(), Qt::LeftButton);
        QVERIFY(!f.window.isVisible());
    }

    void aboutDialogAndLicencePage()
    {
        BarFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // A hasty second click brings the same dialog forward.
        QTest::mouseClick(f.bar->aboutButton(), Qt::LeftButton);
        QTest::mouseClick(f.bar->aboutButton(), Qt::LeftButton);
        // The dialog is a child of the window, so counting the children shows whether the second
        // click made another one.
        QCOMPARE(f.window.findChildren<AboutDialog *>().size(), 1);
        auto *about = f.window.findChild<AboutDialog *>();
        QVERIFY(about->isVisible());
        QVERIFY(about->windowModality() != Qt::NonModal);

        // Looks a label up by its object name. A missing label gives "<missing>", so the
        // comparison fails with a readable text instead of a crash on a null pointer.
        auto text = [](QWidget *in, const char *name) {
            auto *label = in->findChild<QLabel *>(QLatin1String(name));
            return label ? label->text() : QStringLiteral("<missing>");
        };
        QCOMPARE(text(about, "applicationName"), QStringLiteral("Pelorin Player"));
        QCOMPARE(text(about, "applicationVersion"), QStringLiteral("v0.1.00"));
        // The leading space belongs to the text.
        QCOMPARE(text(about, "applicationLegalese"), QStringLiteral(" https://pelorin.example"));
        for (QLabel *label : about->findChildren<QLabel *>())
            QVERIFY2(label->pixmap().isNull(), "the About dialog shows no icon");
        QCOMPARE(about->viewLicensesButton()->text(), QStringLiteral("View licenses"));
        QCOMPARE(about->closeButton()->text(), QStringLiteral("Close"));

        QTest::mouseClick(about->viewLicensesButton(), Qt::LeftButton);
        auto *page = about->findChild<LicensePage *>();
        QVERIFY(page);
        QVERIFY(page->isVisible());
        QCOMPARE(text(page, "applicationName"), QStringLiteral("Pelorin Player"));
        QCOMPARE(text(page, "applicationVersion"), QStringLiteral("v0.1.00"));
        QCOMPARE(text(page, "applicationLegalese"), QStringLiteral(" https://pelorin.example"));

        QFile own(QStringLiteral(":/legal/LICENSE"));
        QVERIFY(own.open(QIODevice::ReadOnly));
        const QString ownText = QString::fromUtf8(own.readAll());
        // Guards the comparison below: an empty text is contained in every other, so an empty
        // resource would let the first component pass unnoticed.
        QVERIFY(ownText.contains(QStringLiteral("MIT License")));
        // Each component, and phrases its licence text must hold.
        const QList<QPair<QString, QStringList>> expected {
            { QStringLiteral("Pelorin Player"), { ownText } },
            { QStringLiteral("Qt"),
              { QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE"),
                QStringLiteral("Version 3, 29 June 2007") } },
            { QStringLiteral("libVLC"),
              { QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE"),
                QStringLiteral("Version 2.1, February 1999") } },
            { QStringLiteral("Nunito font"), { QStringLiteral("Open Font License") } },
        };
        QListWidget *list = page->componentList();
        for (const auto &[component, phrases] : expected) {
            int row = -1;
            // Rows are matched by the component name kept under Qt::UserRole, not by the text on
            // display. A row still at -1 means the component is not listed.
            for (int i = 0; i < list->count(); ++i) {
                if (list->item(i)->data(Qt::UserRole).toString() == component)
                    row = i;
            }
            QVERIFY2(row >= 0, qPrintable(component));
            // Selecting the row makes the page show that component's licence; without it the
            // phrases would be looked up in the text of another one.
            list->setCurrentRow(row);
            for (const QString &phrase : phrases)
                QVERIFY2(page->licenseText()->toPlainText().contains(phrase),
                         qPrintable(component + QLatin1String(": ") + phrase));
        }

        page->close();
        // The check after this click retries, because a dialog that deletes itself on closing is
        // destroyed later, from the event loop.
        QTest::mouseClick(about->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(f.window.findChild<AboutDialog *>() == nullptr); // it deleted itself
    }
};

QTEST_MAIN(TestPelorinAppBar)
#include "tst_pelorin_app_bar.moc"
