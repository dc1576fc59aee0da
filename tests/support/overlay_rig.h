// The rigs of the tile-control tests: a view with its ControlOverlay over a recording
// engine, shown as its own window and driven through it with the pointer (OverlayRig), and
// one for the layout alone at the sizes the grid makes (OverlayLayoutRig).
#pragma once

#include "app/theme.h"
#include "media/control_overlay.h"
#include "media/media_player.h"
#include "media/overlay_button.h"
#include "media/overlay_progress_bar.h"
#include "rules/report_router.h"
#include "support/recording_engine.h"
#include "widgets/main_containers/window_grid.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <memory>

namespace pelorin::testing {

constexpr std::int64_t kId = 7; // the rig's player

// Short waits for the state machine; one test keeps the real durations.
inline ControlOverlay::Timings fastTimings()
{
    ControlOverlay::Timings t;
    t.hideDelayMs = 400;
    t.fadeMs = 40;
    t.symbolMs = 40;
    t.panelFadeMs = 20;
    return t;
}

// A 640 x 360 view with a picture child under the overlay, like a tile's media view, shown
// as its own window so that the pointer is dispatched to whatever lies under it.
struct OverlayRig
{
    ReportRouter router;
    RecordingEngine engine;
    std::unique_ptr<MediaPlayer> player;
    std::unique_ptr<QWidget> view;
    ControlOverlay *overlay = nullptr;
    QWidget *picture = nullptr;

    explicit OverlayRig(bool playing = false, ControlOverlay::Timings timings = fastTimings())
    {
        ReportRouter::setInstance(&router);
        player = std::make_unique<MediaPlayer>(engine, kId, QStringList());
        if (playing)
            report([&] { engine.reportPlaying(kId, true); });
        view = std::make_unique<QWidget>();
        view->resize(640, 360);
        overlay = new ControlOverlay(*player, view.get());
        overlay->setTimings(timings);
        // Made after the overlay, as a view may do: the overlay must still lie on top.
        picture = new QWidget(view.get());
        picture->setGeometry(view->rect());
        picture->setAutoFillBackground(true);
        QPalette palette = picture->palette();
        palette.setColor(QPalette::Window, Qt::red);
        picture->setPalette(palette);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qWarning("view not exposed");
        engine.takeCommands();
    }
    ~OverlayRig()
    {
        view.reset();
        player.reset();
        ReportRouter::setInstance(nullptr);
    }

    // Sends reports and lets the router apply them.
    template<typename F> void report(F send)
    {
        send();
        QCoreApplication::processEvents();
    }
    QWindow *window() const { return view->windowHandle(); }
    QPoint at(const QWidget *part, QPoint local) const { return part->mapTo(view.get(), local); }
    QPoint centreOf(const QWidget *part) const { return at(part, part->rect().center()); }
    template<typename T> T *part(const char *name) const
    {
        return overlay->findChild<T *>(QLatin1String(name));
    }

    // The pointer, driven through the window so that it reaches whatever lies under it. Qt
    // drops a move to where the pointer already is, so such a move goes one pixel further;
    // a press or release elsewhere is a move first, as with a real mouse.
    static QPoint &lastGlobal()
    {
        static QPoint last(-1, -1);
        return last;
    }
    QPoint pointer() const { return view->mapFromGlobal(lastGlobal()); }
    void move(QPoint windowPos)
    {
        if (view->mapToGlobal(windowPos) == lastGlobal())
            windowPos += QPoint(1, 0);
        lastGlobal() = view->mapToGlobal(windowPos);
        QTest::mouseMove(window(), windowPos);
    }
    void press(QPoint windowPos)
    {
        lastGlobal() = view->mapToGlobal(windowPos);
        QTest::mousePress(window(), Qt::LeftButton, {}, windowPos);
    }
    void release(QPoint windowPos)
    {
        lastGlobal() = view->mapToGlobal(windowPos);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, windowPos);
    }
    // A move with the button held (after press()).
    void drag(QPoint windowPos)
    {
        lastGlobal() = view->mapToGlobal(windowPos);
        QTest::mouseMove(window(), windowPos);
    }
    void click(QPoint windowPos)
    {
        press(windowPos);
        release(windowPos);
    }
    void reveal()
    {
        move(QPoint(320, 100));
        QTRY_VERIFY(overlay->isVisible() && overlay->opacity() == 1.0);
    }
};

const QPoint kBackground(320, 100); // over the view, on no control

// The size of a tile's media view in a window of `window` holding `tiles` tiles: the grid
// lies below the 35-pixel bar inside a 2-pixel inset, and each tile insets its view by 2.
inline QList<QSize> viewSizes(QSize window, int tiles)
{
    QList<QSize> sizes;
    const QSize grid = window - QSize(2 * 2, 35 + 2 * 2);
    for (const QRect &tile : WindowGrid::tileGeometries(tiles, grid)) {
        const QSize view = tile.size() - QSize(4, 4);
        if (!sizes.contains(view))
            sizes.append(view);
    }
    return sizes;
}

// A view with its overlay, for the layout alone. Both are shown, so that every resize
// reaches them at once (a hidden widget gets its last one when it is shown).
struct OverlayLayoutRig
{
    ReportRouter router;
    RecordingEngine engine;
    std::unique_ptr<MediaPlayer> player;
    std::unique_ptr<QWidget> view;
    ControlOverlay *overlay = nullptr;

    OverlayLayoutRig()
    {
        ReportRouter::setInstance(&router);
        player = std::make_unique<MediaPlayer>(engine, kId, QStringList());
        view = std::make_unique<QWidget>();
        // The program's font: the time labels' size decides what fits.
        QFont font(theme::loadFontFamily());
        font.setPointSizeF(QApplication::font().pointSizeF());
        view->setFont(font);
        overlay = new ControlOverlay(*player, view.get());
        view->show();
        overlay->show();
    }
    ~OverlayLayoutRig()
    {
        view.reset();
        player.reset();
        ReportRouter::setInstance(nullptr);
    }
    template<typename T> T *part(const char *name) const
    {
        return overlay->findChild<T *>(QLatin1String(name));
    }

    // The controls shown at the view's size, in the order in which they give way, and
    // their hit boxes in the overlay's coordinates.
    QStringList shown(QList<QRect> *hitBoxes = nullptr) const
    {
        QStringList names;
        auto *bar = part<OverlayProgressBar>("progressBar");
        if (!bar->isHidden() && bar->areLabelsShown())
            names << QStringLiteral("labels");
        for (const char *name :
             { "backButton", "forwardButton", "deviceButton", "volumeButton", "playPauseButton" }) {
            auto *button = part<OverlayButton>(name);
            if (button->isHidden())
                continue;
            names << QString::fromLatin1(name).chopped(6);
            if (hitBoxes)
                hitBoxes->append(button->geometry());
        }
        if (!bar->isHidden()) {
            names << QStringLiteral("bar");
            if (hitBoxes)
                hitBoxes->append(bar->hitBox().translated(bar->pos()));
        }
        return names;
    }
};

// Every control, in the order in which they give way on smaller tiles.
const QStringList kAllControls {
    "labels", "back", "forward", "device", "volume", "playPause", "bar"
};

} // namespace pelorin::testing
