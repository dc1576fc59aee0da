// The footer: wires the master slider to the deck. UI thread only.
#include "widgets/app_frame/pelorin_app_footer.h"

#include "widgets/app_controls/main_progress_bar.h"

#include "media/tile_snapshots.h"
#include "rules/group_speed.h"
#include "rules/lockstep.h"
#include "rules/sound_alignment.h"
#include "rules/tile_commands.h"
#include "rules/tile_tracks.h"
#include "ui_kit/theme_tokens.h"
#include "widgets/app_frame/notification_bar.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <exception>

namespace pelorin {

PelorinAppFooter::PelorinAppFooter(DeckStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    m_store.read(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_progressBar = new MainProgressBar(this);
    layout->addWidget(m_progressBar);
    connect(m_progressBar, &MainProgressBar::progressRequested, this,
            &PelorinAppFooter::applyProgress);

    // The group's speed, beside the slider while it is not 1x.
    auto *speed = new QLabel(this);
    speed->setObjectName(QStringLiteral("speedMarker"));
    speed->setToolTip(tr("Every tile plays at this speed ([ and ], Backspace: 1x)"));
    speed->setContentsMargins(8, 0, 8, 0);
    QFont speedFont = speed->font();
    speedFont.setBold(true);
    speedFont.setPixelSize(11);
    speed->setFont(speedFont);
    layout->addWidget(speed);
    m_speedMarker = speed;
    const auto showSpeed = [speed](double value) {
        speed->setText(group_speed::label(value));
        speed->setVisible(value != group_speed::kNormal);
    };
    showSpeed(TileCommands::instance().speed());
    connect(&TileCommands::instance(), &TileCommands::speedChanged, speed, showSpeed);

    // The lock marker takes no room while hidden: unlocked, the footer is the slider alone.
    auto *marker = new QLabel(tr("LOCK"), this);
    marker->setObjectName(QStringLiteral("lockMarker"));
    marker->setToolTip(tr("Every tile plays on one clock (L)"));
    marker->setContentsMargins(8, 0, 8, 0);
    QFont font = marker->font();
    font.setBold(true);
    font.setPixelSize(11);
    marker->setFont(font);
    QPalette palette = marker->palette();
    palette.setColor(QPalette::WindowText, theme::accentGreen());
    marker->setPalette(palette);
    marker->hide();
    layout->addWidget(marker);
    m_lockMarker = marker;
    Lockstep &lockstep = TileCommands::instance().lockstep();
    marker->setVisible(lockstep.isLocked());
    connect(&lockstep, &Lockstep::lockedChanged, marker, &QWidget::setVisible);

    // Align by sound tells its progress and its outcome on the window's notification bar.
    SoundAlignment &alignment = TileCommands::instance().soundAlignment();
    connect(&alignment, &SoundAlignment::progressChanged, this,
            [this](const QString &text) { NotificationBar::of(this)->showStatus(text); });
    connect(&alignment, &SoundAlignment::notificationRequested, this,
            [this](const QString &text) { NotificationBar::of(this)->showNotification(text); });
    // So do the tiles' snapshots.
    connect(&TileSnapshots::instance(), &TileSnapshots::notificationRequested, this,
            [this](const QString &text) { NotificationBar::of(this)->showNotification(text); });
    // A tile's track choice is named there too.
    connect(&TileCommands::instance().tracks(), &TileTracks::statusRequested, this,
            [this](const QString &text) { NotificationBar::of(this)->showStatus(text); });
}

PelorinAppFooter::~PelorinAppFooter()
{
    m_store.unsubscribe(this);
}

void PelorinAppFooter::rebuild()
{
    // A changed deck starts the slider again at 0; the tiles keep playing where they are.
    m_store.read(this);
    m_progressBar->setSliderValue(0.0);
}

QMenu *PelorinAppFooter::footerMenu() const
{
    return m_menu;
}

void PelorinAppFooter::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_menu)
        m_menu->deleteLater();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("footerMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    TileCommands &commands = TileCommands::instance();
    QAction *loop = menu->addAction(tr("Loop every tile"));
    loop->setObjectName(QStringLiteral("loopAllAction"));
    loop->setCheckable(true);
    loop->setChecked(commands.isEveryTileLooping());
    connect(loop, &QAction::triggered, this, [] { TileCommands::instance().toggleLoopAll(); });
    QAction *lock = menu->addAction(tr("Lock every tile to one clock"));
    lock->setObjectName(QStringLiteral("lockAction"));
    lock->setCheckable(true);
    lock->setChecked(commands.isLocked());
    connect(lock, &QAction::triggered, this, [] { TileCommands::instance().toggleLock(); });
    // The footer is under no tile: the first tile is the reference. A, the key's letter, is
    // the entry's letter inside the menu.
    QAction *align = menu->addAction(tr("&Align by sound"));
    align->setObjectName(QStringLiteral("alignBySoundAction"));
    connect(align, &QAction::triggered, this,
            [] { TileCommands::instance().alignBySound(nullptr); });
    m_menu = menu;
    menu->popup(event->globalPos());
    event->accept();
}

void PelorinAppFooter::applyProgress(double value)
{
    // Every value goes to every tile at once, then becomes the slider's value. If the walk
    // fails, the slider keeps showing its previous value. Nothing may escape into Qt's loop.
    bool done = false;
    try {
        done = m_store.read().SetVideosProgress(value);
    } catch (const std::exception &) {
        done = false;
    }
    if (done)
        m_progressBar->setSliderValue(value);
}

} // namespace pelorin
