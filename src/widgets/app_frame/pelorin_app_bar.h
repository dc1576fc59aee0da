// The title bar drawn in place of the system's: the add button, the menu bar in the
// middle, then About, Minimize, Maximize and Close. Dragging the bar moves the window; a
// double click maximizes or restores it. It reads the deck like the other views and keeps
// nothing between builds.
#pragma once

#include "models/deck_store.h"
#include "platform/open_file_dialog.h"

#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace pelorin {

class AboutDialog;
class FrameButton;
class PelorinMenuBar;
class WindowControl;

class PelorinAppBar : public QWidget, public DeckObserver
{
    Q_OBJECT
public:
    static constexpr int kHeight = 35;
    static constexpr int kAddGlyphSize = 24;
    static constexpr int kWindowGlyphSize = 14;

    // Without a dialog the platform's open-file dialog is used.
    PelorinAppBar(DeckStore &store, WindowControl &windowControl,
                  std::unique_ptr<OpenFileDialog> openFileDialog = {}, QWidget *parent = nullptr);
    ~PelorinAppBar() override;

    void rebuild() override;

    FrameButton *addButton() const { return m_add; }
    PelorinMenuBar *menuBar() const { return m_menuBar; }
    FrameButton *aboutButton() const { return m_about; }
    FrameButton *minimizeButton() const { return m_minimize; }
    FrameButton *maximizeButton() const { return m_maximize; }
    FrameButton *closeButton() const { return m_close; }

    // Adds `paths` to the deck as the add dialog's choice is added: each one, in order, with
    // no test of its type. Files given at start or handed over by a later start come here.
    static void addFiles(VideoDeck &deck, const QStringList &paths);

    // Opens the modal About dialog over the window, or brings forward the one already open,
    // and returns it (it deletes itself when closed).
    AboutDialog *showAbout();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void addFilesThroughDialog();
    void toggleMaximized();

    DeckStore &m_store;
    WindowControl &m_windowControl;
    std::unique_ptr<OpenFileDialog> m_openFileDialog;
    FrameButton *m_add = nullptr;
    PelorinMenuBar *m_menuBar = nullptr;
    FrameButton *m_about = nullptr;
    FrameButton *m_minimize = nullptr;
    FrameButton *m_maximize = nullptr;
    FrameButton *m_close = nullptr;
    bool m_dragArmed = false; // the left button went down on the bar itself
    QPoint m_pressGlobal;
};

} // namespace pelorin
