// Title bar: its controls, the add-files path through the open-file dialog, and the
// window gestures. UI thread only.
#include "widgets/app_frame/pelorin_app_bar.h"

#include "platform/open_file_dialog.h"
#include "platform/window_control.h"
#include "ui_kit/theme_tokens.h"
#include "widgets/app_frame/about_dialog.h"
#include "widgets/app_frame/frame_button.h"
#include "widgets/app_frame/pelorin_app_menu.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>

namespace pelorin {

PelorinAppBar::PelorinAppBar(DeckStore &store, WindowControl &windowControl,
                             std::unique_ptr<OpenFileDialog> openFileDialog, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_windowControl(windowControl)
    , m_openFileDialog(openFileDialog ? std::move(openFileDialog)
                                      : std::make_unique<SystemOpenFileDialog>())
{
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The frame's button look: black, green glyph, padding 12 across and 2 down.
    m_add = new FrameButton(FrameButton::Glyph::AddCircle, this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setGlyphSize(kAddGlyphSize);
    m_add->setPadding(QMargins(12, 2, 12, 2));
    m_add->setBackgroundColor(Qt::black);
    m_add->setGlyphColor(theme::accentGreen());
    m_add->setToolTip(tr("Open new video"));
    m_add->setAccessibleName(m_add->toolTip()); // glyph-only buttons are named by their tips
    connect(m_add, &FrameButton::clicked, this, &PelorinAppBar::addFilesThroughDialog);
    layout->addWidget(m_add, 0, Qt::AlignVCenter);

    m_menuBar = new PelorinMenuBar(this);
    layout->addWidget(m_menuBar, 1, Qt::AlignVCenter);

    auto windowButton
        = [this, layout](FrameButton::Glyph glyph, const char *name, const QString &tip) {
              auto *button = new FrameButton(glyph, this);
              button->setObjectName(QLatin1String(name));
              button->setGlyphSize(kWindowGlyphSize);
              button->setToolTip(tip);
              button->setAccessibleName(tip);
              layout->addWidget(button, 0, Qt::AlignVCenter);
              return button;
          };
    m_about = windowButton(FrameButton::Glyph::QuestionMark, "aboutButton",
                           tr("About This Application"));
    m_minimize = windowButton(FrameButton::Glyph::Minimize, "minimizeButton", tr("Minimize"));
    m_maximize = windowButton(FrameButton::Glyph::Maximize, "maximizeButton", tr("Maximize"));
    m_close = windowButton(FrameButton::Glyph::Close, "closeButton", tr("Close"));

    connect(m_about, &FrameButton::clicked, this, &PelorinAppBar::showAbout);
    connect(m_minimize, &FrameButton::clicked, this, [this] { m_windowControl.minimize(); });
    // Maximize only ever maximizes; restoring is the double click's job.
    connect(m_maximize, &FrameButton::clicked, this, [this] { m_windowControl.maximize(); });
    connect(m_close, &FrameButton::clicked, this, [this] { m_windowControl.close(); });

    rebuild();
}

PelorinAppBar::~PelorinAppBar()
{
    m_store.unsubscribe(this);
}

void PelorinAppBar::rebuild()
{
    // Reading subscribes the bar; it draws nothing from the deck, and each press of the
    // add button reads the deck afresh.
    m_store.read(this);
}

void PelorinAppBar::addFilesThroughDialog()
{
    // The deck outlives every dialog; the bar may be rebuilt or gone when one closes.
    VideoDeck *deck = &m_store.read(this);
    m_openFileDialog->requestFiles([deck](const QStringList &paths) { addFiles(*deck, paths); });
}

void PelorinAppBar::addFiles(VideoDeck &deck, const QStringList &paths)
{
    // Any file is taken as it is, in the given order: no extension test here.
    for (const QString &path : paths)
        deck.add(VideoItem { path, 0 });
}

AboutDialog *PelorinAppBar::showAbout()
{
    // One About dialog at a time: a quick second click brings the open one forward.
    if (auto *open = window()->findChild<AboutDialog *>(QString(), Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto *dialog = new AboutDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Modal without a nested event loop: the videos go on playing behind it.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    return dialog;
}

void PelorinAppBar::toggleMaximized()
{
    // The window manager may have changed the state since the last time: ask every time.
    if (m_windowControl.isMaximized())
        m_windowControl.restore();
    else
        m_windowControl.maximize();
}

// Presses that reach the bar itself are on its empty places: its margins and the part of
// the menu bar right of its menus (which hands them on).
void PelorinAppBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragArmed = true;
        m_pressGlobal = event->globalPosition().toPoint();
    }
    event->accept();
}

void PelorinAppBar::mouseMoveEvent(QMouseEvent *event)
{
    // Once the pointer has moved past the drag distance the window manager takes over and
    // moves the window until the button is released; a trembling click stays a click.
    if (!m_dragArmed || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    const QPoint moved = event->globalPosition().toPoint() - m_pressGlobal;
    if (moved.manhattanLength() >= QApplication::startDragDistance()) {
        // One system move per press. The release ends the window manager's move, and Qt
        // hears of it late, if at all: first as a move with the button still held. A second
        // move started from that one would begin after the button is up, and the window
        // would follow the pointer until the next click, which the window manager takes:
        // the next double click on the bar would be lost.
        m_dragArmed = false;
        m_windowControl.startSystemMove();
    }
    event->accept();
}

void PelorinAppBar::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragArmed = false;
    event->accept();
}

void PelorinAppBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_dragArmed = false;
    if (event->button() == Qt::LeftButton)
        toggleMaximized();
    event->accept();
}

} // namespace pelorin
