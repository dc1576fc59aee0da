// The drop area: the extension rule as one table, and drops delivered through Qt's
// drag-and-drop dispatch of a shown window (the events a file manager's drag produces):
// accepted files are added in the drop's order with consecutive ids and one re-layout,
// skipped ones leave no trace, a release outside the area adds nothing.
#include "models/deck_store.h"
#include "rules/report_router.h"
#include "support/recording_engine.h"
#include "widgets/main_containers/drag_drop_container.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/main_containers/window_grid.h"

#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

using namespace pelorin;
using pelorin::testing::RecordingEngine;

namespace {

// A shown window: a 35-pixel bar that takes no drops above the drop area.
struct DropWindow
{
    // Members are destroyed in reverse order, so the window and its child widgets go first, then
    // the store, the engine and the router they were built on. Keep this order when adding a
    // member.
    ReportRouter router;
    RecordingEngine engine { &router };
    // The lambda captures this and reads engine only when a tile is made, so the struct has to
    // stay at one address for as long as the store can make tiles.
    DeckStore store { [this](const VideoItem &item) {
        return std::make_unique<VideoPlayerWindow>(item, &engine);
    } };
    QWidget window;
    QWidget *bar = nullptr;
    PelorinDragDropContainer *area = nullptr;

    DropWindow()
    {
        // Set before any widget exists. The destructor body clears it again while router is still
        // alive, since members are destroyed only after that body has run. The instance is global,
        // so only one DropWindow should live at a time.
        ReportRouter::setInstance(&router);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        bar = new QWidget(&window);
        bar->setFixedHeight(35);
        layout->addWidget(bar);
        area = new PelorinDragDropContainer(store, &window);
        // The stretch of 1 gives the area all the height the bar leaves: 480 - 35 = 445 pixels.
        // Its centre (319, 222) then maps to (319, 257) in the window, which is what inArea()
        // returns; inBar() gives (319, 17).
        layout->addWidget(area, 1);
        window.setFixedSize(640, 480);
        window.show();
    }
    ~DropWindow() { ReportRouter::setInstance(nullptr); }

    VideoDeck &deck() { return store.read(); }
    QPoint inArea() const { return area->mapTo(&window, area->rect().center()); }
    QPoint inBar() const { return bar->mapTo(&window, bar->rect().center()); }

    // What the platform does for a drag that enters at `from`, moves to `to` and is
    // released there: the events go to the window and Qt dispatches them to its widgets.
    bool drag(const QMimeData &data, QPoint from, QPoint to, bool release = true)
    {
        // Null until the native window has been created, which show() in the constructor sees to.
        QWindow *handle = window.windowHandle();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // The events live on the stack and hold only a pointer to data. sendEvent() delivers at
        // once and takes no ownership, so the accepted flag can be read as soon as it returns.
        QDragEnterEvent enter(from, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &enter);
        QDragMoveEvent move(to, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        // Without a release, the result is whether the last move was accepted. Neither a drop nor
        // a leave is sent, so the drag stays open until the caller ends it.
        if (!release)
            return move.isAccepted();
        QDropEvent drop(QPointF(to), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &drop);
        return drop.isAccepted();
    }
};

// The caller owns the result; the tests put it in a unique_ptr that outlives the drag.
QMimeData *urlData(const QList<QUrl> &urls)
{
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace

class TestDragDropContainer : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a path, the extension cut from it and whether that extension is accepted. The
    // extension runs from the last dot of the final name to its end, so archive.part1.mkv gives
    // .mkv. Paths are judged as text: Windows and posix forms must give the same results on every
    // platform.
    void extensionRule_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("accepted");
        auto row = [](const char *name, const QString &path, const char *ext, bool ok) {
            QTest::newRow(name) << path << QString::fromUtf8(ext) << ok;
        };
        row("backslashes", R"(C:\Videos\holiday.mp4)", ".mp4", true);
        row("forward slashes", "C:/Videos/holiday.mp4", ".mp4", true);
        row("mixed separators", R"(C:\Videos/sub\clip.avi)", ".avi", true);
        row("posix path", "/home/user/clip.mkv", ".mkv", true);
        row("file in the root", "/clip.mkv", ".mkv", true);
        row("relative name", "clip.mp4", ".mp4", true);
        // The extension comes back with its case kept; it is the comparison with the accepted ones
        // that fails.
        row("upper case", R"(C:\Videos\holiday.MP4)", ".MP4", false);
        row("mixed case", R"(C:\Videos\holiday.Avi)", ".Avi", false);
        row("double extension, last counts", R"(C:\Videos\archive.part1.mkv)", ".mkv", true);
        row("video then other", R"(C:\Videos\holiday.mp4.part)", ".part", false);
        // A dot that begins the name starts no extension. In .hidden.mp4 the last dot is a later
        // one, and in ...mp4 it is the third character, so both still give .mp4.
        row("name is only a dot-extension", "C:/Videos/.avi", "", false);
        row("hidden name with extension", "/home/user/.hidden.mp4", ".mp4", true);
        row("dots before the extension", R"(C:\Videos\...mp4)", ".mp4", true);
        row("dot in a folder only", R"(C:\My.Videos\holiday)", "", false);
        row("folder with dots, file without", "/media/v.mkv/clip", "", false);
        // Trailing separators, mixed ones too, are dropped before the final name is taken, so a
        // folder called x.mkv passes like a file.
        row("trailing backslash", R"(C:\Videos\x.mkv\)", ".mkv", true);
        row("trailing separators", "C:\\Videos\\x.mkv\\/\\", ".mkv", true);
        row("trailing slash, posix", "/media/films.avi/", ".avi", true);
        // The names . and .. are special: cutting at the last dot would turn .. into a lone dot,
        // yet the result must be empty. An ordinary name such as clip. does give the lone dot.
        row("dot dot", R"(C:\Videos\x.mp4\..)", "", false);
        row("dot dot, trailing", "/media/x.mp4/../", "", false);
        row("single dot", "/media/x.mp4/.", "", false);
        row("ends with a dot", R"(C:\Videos\clip.)", ".", false);
        row("trailing space", R"(C:\Videos\clip.mp4 )", ".mp4 ", false);
        row("drive root", R"(C:\)", "", false);
        row("drive root, forward", "C:/", "", false);
        row("drive letter only", "C:", "", false);
        // Server and share together form the root of such a path, so share.mp4 is no file name
        // here. A name counts only from the third part on, as in the clip.avi row.
        row("unc share root", R"(\\server\share.mp4)", "", false);
        row("unc share, trailing", R"(\\server\films.mkv\)", "", false);
        row("unc file", R"(\\server\share\clip.avi)", ".avi", true);
        row("unc dotted server", R"(\\media.local\share\clip.mp4)", ".mp4", true);
        row("root only", "/", "", false);
        row("backslash root only", "\\", "", false);
        row("empty", "", "", false);
        row("spaces", "/home/user/my holiday clip.mp4", ".mp4", true);
        row("non-ascii", QStringLiteral("/home/us\u00e9r/F\u00fc\u00dfe \u65e5\u672c.avi"), ".avi",
            true);
        row("emoji", QStringLiteral("/home/user/party \U0001F389.mkv"), ".mkv", true);
        // Whatever follows the last dot belongs to the extension, so the emoji, like the trailing
        // space above, stops it from matching .mp4.
        row("emoji extension-like", QStringLiteral("/home/user/clip.mp4\U0001F389"),
            ".mp4\U0001F389", false);
    }
    void extensionRule()
    {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QFETCH(bool, accepted);
        // The cut and the verdict are compared separately, so a failure shows which of the two
        // went wrong.
        QCOMPARE(pathExtension(path), extension);
        QCOMPARE(hasAcceptedVideoExtension(path), accepted);
    }

    void dropAddsAcceptedFilesInOrderWithConsecutiveIds()
    {
        DropWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QSignalSpy rounds(&w.store, &DeckStore::rebuilt);
        // Takes id 0 and the first place, so the dropped files have to continue at id 1.
        w.deck().add(VideoItem { QStringLiteral("/earlier.mp4"), 0 });
        // wait() only sees signals emitted after it is called, so this also relies on the rebuild
        // coming later from the event loop and not from inside add().
        QVERIFY(rounds.wait(5000));
        rounds.clear();

        QTemporaryDir dir;
        // The folder is the only entry created on disk; the clips are mere names, so accepting
        // them cannot depend on the files existing.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.mkv")));
        const QString folder = dir.filePath(QStringLiteral("x.mkv")) + QLatin1Char('/');
        const QString spaced = dir.filePath(QStringLiteral("first clip.mp4"));
        const QString foreign = dir.filePath(QStringLiteral("F\u00fc\u00dfe \U0001F3AC.avi"));
        const QString parts = dir.filePath(QStringLiteral("archive.part1.mkv"));
        // Of seven URLs four are accepted. The text file, the upper-case name and the remote URL,
        // whose path does end in .mp4, must use up no id: the clip in third place gets id 2, the
        // folder 3 and the last clip 4.
        std::unique_ptr<QMimeData> data(urlData(
            { QUrl::fromLocalFile(spaced),
              QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt"))),
              QUrl::fromLocalFile(foreign),
              QUrl::fromLocalFile(dir.filePath(QStringLiteral("LOUD.MP4"))),
              QUrl::fromLocalFile(folder), QUrl(QStringLiteral("https://example.com/remote.mp4")),
              QUrl::fromLocalFile(parts) }));

        QVERIFY(w.drag(*data, w.inArea(), w.inArea()));
        // All adds happen within the drop event itself...
        const auto items = w.deck().VideoItems();
        // The earlier item plus the four accepted files. It sits at index 0, hence the i + 1 below
        // for both index and id.
        QCOMPARE(items.size(), std::size_t(5));
        const QStringList expected { spaced, foreign, folder, parts };
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(items.at(i + 1).path, expected[i]);
            QCOMPARE(items.at(i + 1).id, i + 1);
        }
        // ...and lead to one re-layout that shows every tile.
        QVERIFY(rounds.wait(5000));
        // wait() returns at the first signal; the extra time lets a second re-layout show up in
        // the count.
        QTest::qWait(50);
        QCOMPARE(rounds.count(), 1);
        for (DeckTile *tile : w.deck().VideoWidgets()) {
            auto *widget = dynamic_cast<QWidget *>(tile);
            QCOMPARE(widget->parentWidget(), w.area->grid());
            QVERIFY(widget->isVisible());
        }
    }

    void dropWithoutAcceptedFilesChangesNothing()
    {
        DropWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // One file for each way to fail: another extension, the wrong case, and a name that is
        // nothing but an extension.
        std::unique_ptr<QMimeData> data(
            urlData({ QUrl::fromLocalFile("/v/readme.txt"), QUrl::fromLocalFile("/v/CLIP.MKV"),
                      QUrl::fromLocalFile("/v/.avi") }));
        QSignalSpy rounds(&w.store, &DeckStore::rebuilt);
        w.drag(*data, w.inArea(), w.inArea());
        // A rebuild would arrive through the event loop, so a count of zero means something only
        // after the loop has run.
        QTest::qWait(50);
        QCOMPARE(w.deck().VideoItems().size(), std::size_t(0));
        QCOMPARE(rounds.count(), 0);
        QVERIFY(w.area->grid()->emptyText()->isVisible());
    }

    void releaseOutsideTheAreaAddsNothing()
    {
        DropWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        std::unique_ptr<QMimeData> data(urlData({ QUrl::fromLocalFile("/v/clip.mp4") }));
        // Qt warns when a drop arrives where no widget takes drops.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("No drag target set")));
        // Each call covers one message, and an expected message that never comes fails the test.
        // Two are needed because two drags below end on the bar.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("No drag target set")));
        QVERIFY(!w.drag(*data, w.inArea(), w.inBar())); // dragged over, released on the bar
        QVERIFY(!w.drag(*data, w.inBar(), w.inBar()));
        QCOMPARE(w.deck().VideoItems().size(), std::size_t(0));
        // Released inside, the same drag adds the file.
        QVERIFY(w.drag(*data, w.inBar(), w.inArea()));
        QCOMPARE(w.deck().VideoItems().size(), std::size_t(1));
    }

    void dragsWithoutUrlsAreRefusedAndNothingShowsWhileDragging()
    {
        DropWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QMimeData text;
        // The text is a path that would be accepted as a URL, so the refusal can only come from
        // the missing URL list.
        text.setText(QStringLiteral("/v/clip.mp4"));
        QVERIFY(!w.drag(text, w.inArea(), w.inArea(), false));

        const QImage before = w.window.grab().toImage();
        std::unique_ptr<QMimeData> data(urlData({ QUrl::fromLocalFile("/v/clip.mp4") }));
        QVERIFY(w.drag(*data, w.inArea(), w.inArea(), false)); // hovering, not released
        // Compares the whole window pixel by pixel, so any highlight or hint during the hover
        // would fail here.
        QCOMPARE(w.window.grab().toImage(), before);
        // Ends the drag that drag() left open; leaving must add nothing either.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(w.window.windowHandle(), &leave);
        QCOMPARE(w.deck().VideoItems().size(), std::size_t(0));
    }
};

// Widgets need the full QApplication that this macro creates.
QTEST_MAIN(TestDragDropContainer)
#include "tst_drag_drop_container.moc"
