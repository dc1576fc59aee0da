// ControlOverlay: the show/hide state machine, the layout of the parts and the commands
// they give. Everything here runs on the UI thread.
#include "media/control_overlay.h"

#include "media/media_player.h"
#include "media/overlay_button.h"
#include "media/overlay_progress_bar.h"
#include "media/volume_panel.h"
#include "platform/open_file_dialog.h"
#include "rules/lockstep.h"
#include "rules/tile_commands.h"
#include "rules/tile_tracks.h"

#include <QActionGroup>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace pelorin {

namespace {

const QColor kShadeColour(0, 0, 0, qRound(0.8 * 255));

// Places a button on its hit box in whole pixels, the drawing shifted by the rest of its
// exact position, which may fall between pixels.
void place(OverlayButton *button, const OverlayLayout &layout, OverlayLayout::Button which)
{
    const bool shown = layout.isShown(which);
    button->setVisible(shown);
    if (!shown)
        return;
    const QRect box = layout.buttonRect(which);
    button->setGeometry(box);
    button->setIconOffset(layout.buttonPosition(which) - QPointF(box.topLeft()));
}

// Starts `animation` from `from` to `to` over `ms`, or jumps there when `ms` is 0.
void animate(QVariantAnimation *animation, double from, double to, int ms)
{
    animation->stop();
    if (ms <= 0 || from == to) {
        animation->setStartValue(to);
        animation->setEndValue(to);
        animation->setDuration(0);
        emit animation->valueChanged(to);
        emit animation->finished();
        return;
    }
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(ms);
    animation->start();
}

// '&' marks an accelerator in menu texts; a device name shows its ampersands as they are.
QString menuText(const QString &name)
{
    QString text = name;
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

} // namespace

std::int64_t ControlOverlay::backTarget(std::int64_t positionMs)
{
    return TileCommands::backTarget(positionMs);
}

std::optional<std::int64_t> ControlOverlay::forwardTarget(std::int64_t positionMs,
                                                          std::int64_t lengthMs)
{
    return TileCommands::forwardTarget(positionMs, lengthMs);
}

ControlOverlay::ControlOverlay(MediaPlayer &player, QWidget *parent)
    : QWidget(parent)
    , m_player(&player)
    , m_view(parent)
    , m_commands(&TileCommands::instance())
{
    setObjectName(QStringLiteral("controlOverlay"));
    // Painted with real transparency over the picture: no background, no native window.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setMouseTracking(true);
    setAttribute(Qt::WA_TransparentForMouseEvents); // hidden: no pointer input

    m_hideTimer.setSingleShot(true);
    // A coarse timer may fire 5 % early; the overlay stays its full 3 s.
    m_hideTimer.setTimerType(Qt::PreciseTimer);
    m_hideTimer.setInterval(m_timings.hideDelayMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &ControlOverlay::hideTimerFired);

    m_fade = new QVariantAnimation(this);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOpacity(value.toDouble()); });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        // Fully faded out: hide the widget itself, so that it is skipped by every repaint.
        if (m_hidden && m_opacity <= 0.0)
            QWidget::hide();
    });

    m_symbolAnimation = new QVariantAnimation(this);
    connect(m_symbolAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                m_symbol = value.toDouble();
                m_playPauseButton->update();
            });

    m_panelFade = new QVariantAnimation(this);
    connect(m_panelFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_panelOpacity = value.toDouble();
        applyPanelOpacity();
    });
    connect(m_panelFade, &QVariantAnimation::finished, this, [this] {
        if (!m_panelShown && m_panelOpacity <= 0.0)
            m_volumePanel->hide();
    });

    // Parts, back to front. The bar comes first: its glow margin may reach under the buttons.
    m_progressBar = new OverlayProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_backButton = new OverlayButton(
        kTransportIconSize,
        [](QPainter &p, const QRectF &box) { overlay_icons::paintJump(p, box, false); }, this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_playPauseButton = new OverlayButton(
        kTransportIconSize,
        [this](QPainter &p, const QRectF &box) { overlay_icons::paintPlayPause(p, box, m_symbol); },
        this);
    m_playPauseButton->setObjectName(QStringLiteral("playPauseButton"));
    m_forwardButton = new OverlayButton(
        kTransportIconSize,
        [](QPainter &p, const QRectF &box) { overlay_icons::paintJump(p, box, true); }, this);
    m_forwardButton->setObjectName(QStringLiteral("forwardButton"));
    m_volumeButton = new OverlayButton(
        kVolumeIconSize,
        [this](QPainter &p, const QRectF &box) {
            overlay_icons::paintVolume(p, box, m_volumeIcon);
        },
        this);
    m_volumeButton->setObjectName(QStringLiteral("volumeButton"));
    m_deviceButton = new OverlayButton(
        kSpeakerIconSize,
        [](QPainter &p, const QRectF &box) { overlay_icons::paintSpeaker(p, box); }, this);
    m_deviceButton->setObjectName(QStringLiteral("deviceButton"));
    m_volumePanel = new VolumePanel(this);
    m_volumePanel->setObjectName(QStringLiteral("volumePanel"));
    m_volumePanel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_volumePanel->hide();
    m_volumeButton->installEventFilter(this);
    m_volumePanel->installEventFilter(this);

    connect(m_playPauseButton, &OverlayButton::clicked, this, &ControlOverlay::playPausePressed);
    connect(m_backButton, &OverlayButton::clicked, this, &ControlOverlay::backPressed);
    connect(m_forwardButton, &OverlayButton::clicked, this, &ControlOverlay::forwardPressed);
    connect(m_volumeButton, &OverlayButton::clicked, this, &ControlOverlay::volumeButtonPressed);
    connect(m_deviceButton, &OverlayButton::clicked, this, &ControlOverlay::deviceButtonPressed);
    connect(m_progressBar, &OverlayProgressBar::seekRequested, this,
            [this](std::int64_t positionMs) {
                if (m_player && m_commands)
                    m_commands->seek(*m_player, positionMs);
            });
    connect(m_volumePanel, &VolumePanel::volumeRequested, this, [this](double volume) {
        if (m_player && m_commands)
            m_commands->setVolume(*m_player, volume);
    });
    // A play or pause sent to this player, from here or from the keys, shows at once.
    if (m_player)
        connect(m_player, &MediaPlayer::playRequested, this,
                [this](bool play) { runSymbol(play); });
    // A paused tile stepped frame by frame shows its time to the millisecond until it plays.
    if (m_player)
        connect(m_player, &MediaPlayer::frameStepRequested, this,
                [this] { m_progressBar->setPrecise(true); });

    // An open device menu follows the engine's device list.
    if (m_player)
        connect(m_player, &MediaPlayer::audioDevicesChanged, this, [this] {
            if (m_deviceMenu && m_deviceMenu->isVisible())
                fillDeviceMenu();
        });

    // A locked tile's offset to its group shows after its time.
    connect(&player, &MediaPlayer::groupOffsetChanged, m_progressBar,
            &OverlayProgressBar::setGroupOffset);

    // What the overlay shows comes from the player's reports only.
    m_progressBar->setProgress(player.positionMs(), player.durationMs());
    m_volumePanel->setVolume(player.volume());
    m_volumeIcon = overlay_icons::volumeIconFor(player.volume());
    connect(&player, &MediaPlayer::positionChanged, m_progressBar,
            &OverlayProgressBar::setProgress);
    connect(&player, &MediaPlayer::volumeChanged, this, [this](double volume) {
        m_volumePanel->setVolume(volume);
        m_volumeIcon = overlay_icons::volumeIconFor(volume);
        m_volumeButton->update();
    });
    connect(&player, &MediaPlayer::playingChanged, this, [this](bool playing) {
        runSymbol(playing);
        if (playing)
            m_progressBar->setPrecise(false);
    });
    if (player.isPlaying())
        runSymbol(true);

    setOpacity(0.0);
    if (m_view) {
        // While the overlay is hidden the view itself takes the pointer: watch its moves
        // and clicks, and follow its size.
        m_view->setMouseTracking(true);
        for (QObject *child : m_view->children()) {
            // A sibling without mouse tracking would swallow the moves over it.
            if (auto *widget = qobject_cast<QWidget *>(child); widget && widget != this)
                widget->setMouseTracking(true);
        }
        m_view->installEventFilter(this);
        setGeometry(m_view->rect());
    }
    layoutParts();
    QWidget::hide();
    raise();
}

MediaPlayer *ControlOverlay::player() const
{
    return m_player;
}

ControlOverlay::~ControlOverlay() = default;

QMenu *ControlOverlay::deviceMenu() const
{
    return m_deviceMenu;
}

QMenu *ControlOverlay::tileMenu() const
{
    return m_tileMenu;
}

void ControlOverlay::setTimings(const Timings &timings)
{
    m_timings = timings;
    m_hideTimer.setInterval(m_timings.hideDelayMs);
}

// --- show and hide -------------------------------------------------------------------------

void ControlOverlay::pointerMoved()
{
    m_hideTimer.stop();
    m_hideTimer.start(m_timings.hideDelayMs);
    m_revealed = true;
    setOverlayHidden(false);
}

void ControlOverlay::hideTimerFired()
{
    // The timer belongs to this object, so it can only fire while the view still exists.
    // A drag on the seek bar or the volume panel that outlasts the delay keeps the overlay
    // up: hiding would end it under the pointer (and lose the user's seek). The delay starts
    // again once the drag ends.
    if ((m_progressBar && m_progressBar->isDragging())
        || (m_volumePanel && m_volumePanel->isDragging())) {
        m_hideTimer.start(m_timings.hideDelayMs);
        return;
    }
    m_revealed = false;
    setOverlayHidden(true);
}

void ControlOverlay::viewClicked()
{
    if (!m_player || !m_player->isPlaying()) {
        setOverlayHidden(true);
        return;
    }
    if (m_revealed) {
        m_revealed = false;
        setOverlayHidden(true);
        return;
    }
    pointerMoved();
}

void ControlOverlay::setOverlayHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    // From the first moment of a fade-out nothing of the overlay takes the pointer; the
    // view beneath gets it and may reveal the overlay again.
    setAttribute(Qt::WA_TransparentForMouseEvents, hidden);
    if (hidden) {
        setPanelShown(false);
    } else {
        QWidget::show();
        raise();
    }
    animate(m_fade, m_opacity, hidden ? 0.0 : 1.0, m_timings.fadeMs);
}

void ControlOverlay::setOpacity(double opacity)
{
    m_opacity = opacity;
    m_progressBar->setOpacity(opacity);
    for (OverlayButton *button :
         { m_backButton, m_playPauseButton, m_forwardButton, m_volumeButton, m_deviceButton })
        button->setOpacity(opacity);
    applyPanelOpacity();
    update();
}

void ControlOverlay::pointerPressed(const QMouseEvent &event)
{
    if (event.button() == Qt::LeftButton)
        m_pressPending = true;
}

void ControlOverlay::pointerReleased(const QMouseEvent &event, const QWidget &receiver)
{
    if (event.button() != Qt::LeftButton || !m_pressPending)
        return;
    m_pressPending = false;
    if (receiver.rect().contains(event.position().toPoint()))
        viewClicked();
}

bool ControlOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(m_view->rect());
            break;
        case QEvent::ChildAdded:
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child());
                child && child != this) {
                child->setMouseTracking(true);
                raise(); // the controls stay above the picture
            }
            break;
        case QEvent::MouseMove:
            if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
                pointerMoved();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            pointerPressed(*static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseButtonRelease:
            pointerReleased(*static_cast<QMouseEvent *>(event), *m_view);
            break;
        case QEvent::ContextMenu:
            showTileMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        default:
            break;
        }
        return false;
    }
    if (watched == m_volumeButton || watched == m_volumePanel) {
        if (event->type() == QEvent::Enter) {
            setPanelShown(true);
        } else if (event->type() == QEvent::Leave) {
            // Leaving the button for the panel (or back) sends the leave before the enter:
            // decide once both have been delivered.
            QMetaObject::invokeMethod(this, &ControlOverlay::updatePanelHover,
                                      Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ControlOverlay::contextMenuEvent(QContextMenuEvent *event)
{
    showTileMenu(event->globalPos());
    event->accept();
}

void ControlOverlay::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton)
        pointerMoved();
    event->accept();
}

void ControlOverlay::mousePressEvent(QMouseEvent *event)
{
    pointerPressed(*event);
    event->accept();
}

void ControlOverlay::mouseDoubleClickEvent(QMouseEvent *event)
{
    pointerPressed(*event);
    event->accept();
}

void ControlOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    pointerReleased(*event, *this);
    event->accept();
}

// --- drawing and layout --------------------------------------------------------------------

void ControlOverlay::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0.0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    // Seven evenly spaced stops, dark at both ends and clear at the five between: only the
    // top and bottom sixths carry any colour, so only they are filled.
    const double sixth = height() / 6.0;
    const QColor clear(0, 0, 0, 0);
    QLinearGradient top(0, 0, 0, sixth);
    top.setColorAt(0, kShadeColour);
    top.setColorAt(1, clear);
    painter.fillRect(QRectF(0, 0, width(), sixth), top);
    QLinearGradient bottom(0, height() - sixth, 0, height());
    bottom.setColorAt(0, clear);
    bottom.setColorAt(1, kShadeColour);
    painter.fillRect(QRectF(0, height() - sixth, width(), sixth), bottom);
}

void ControlOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void ControlOverlay::layoutParts()
{
    // The specified layout where it fits; on smaller tiles tighter spacing, then fewer
    // controls (OverlayLayout), so that every control shown can be seen and pressed.
    m_layout = OverlayLayout::compute(
        size(), { m_progressBar->boxHeight(), m_progressBar->widestLabelWidth() });
    using B = OverlayLayout::Button;
    place(m_backButton, m_layout, B::Back);
    place(m_playPauseButton, m_layout, B::PlayPause);
    place(m_forwardButton, m_layout, B::Forward);
    place(m_volumeButton, m_layout, B::Volume);
    place(m_deviceButton, m_layout, B::Device);

    m_progressBar->setLabelsShown(m_layout.areLabelsShown());
    m_progressBar->setVisible(m_layout.isBarShown());
    if (m_layout.isBarShown())
        m_progressBar->setGeometry(m_layout.barGeometry());

    if (m_layout.isPanelAvailable())
        m_volumePanel->setGeometry(m_layout.panelGeometry());
    else
        setPanelShown(false);
}

// --- controls ------------------------------------------------------------------------------

void ControlOverlay::runSymbol(bool towardPause)
{
    const double target = towardPause ? 1.0 : 0.0;
    m_symbolTarget = target;
    // Like a controller run forward or back: from wherever it stands, at constant speed.
    const int ms = int(std::lround(std::abs(target - m_symbol) * m_timings.symbolMs));
    animate(m_symbolAnimation, m_symbol, target, ms);
}

double ControlOverlay::rememberedVolume() const
{
    return m_player && m_commands ? m_commands->rememberedVolume(*m_player)
                                  : kDefaultRememberedVolume;
}

void ControlOverlay::playPausePressed()
{
    if (m_player && m_commands)
        m_commands->playPause(*m_player);
}

void ControlOverlay::backPressed()
{
    if (m_player && m_commands)
        m_commands->jumpBack(*m_player);
}

void ControlOverlay::forwardPressed()
{
    if (m_player && m_commands)
        m_commands->jumpForward(*m_player);
}

void ControlOverlay::volumeButtonPressed()
{
    if (m_player && m_commands)
        m_commands->toggleMute(*m_player);
}

void ControlOverlay::deviceButtonPressed()
{
    if (!m_player)
        return;
    if (m_deviceMenu)
        m_deviceMenu->deleteLater();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("deviceMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QFont font = menu->font();
    font.setPixelSize(kMenuTextPixelSize);
    menu->setFont(font);
    menu->setStyleSheet(QStringLiteral("QMenu::item { height: %1px; padding: 0px 24px 0px 16px; }"
                                       "QMenu::item:selected { background: rgba(255,255,255,30); }")
                            .arg(kMenuEntryHeight));
    m_deviceMenu = menu;
    fillDeviceMenu();
    menu->popup(m_deviceButton->mapToGlobal(QPoint(0, 0)));
}

void ControlOverlay::fillDeviceMenu()
{
    if (!m_deviceMenu || !m_player)
        return;
    m_deviceMenu->clear();
    // Asked each time (the engine answers from its last list at once): devices come and go
    // while the program runs, and an open menu takes the new list when it changes.
    const QList<AudioOutputDevice> devices = m_player->audioOutputDevices();
    for (const AudioOutputDevice &device : devices) {
        QAction *action = m_deviceMenu->addAction(menuText(device.name));
        connect(action, &QAction::triggered, this, [this, device] {
            if (m_player)
                m_player->setAudioOutputDevice(device.id, device.name);
        });
    }
}

void ControlOverlay::showTileMenu(QPoint globalPos)
{
    if (!m_player || !m_commands)
        return;
    if (m_tileMenu)
        m_tileMenu->deleteLater();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tileMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *loop = menu->addAction(tr("Loop"));
    loop->setObjectName(QStringLiteral("loopAction"));
    loop->setCheckable(true);
    loop->setChecked(m_commands->isLooping(*m_player));
    connect(loop, &QAction::toggled, this, [this](bool on) {
        if (m_player && m_commands)
            m_commands->setLoop(*m_player, on);
    });
    addTrackMenus(menu);
    m_tileMenu = menu;
    menu->popup(globalPos);
}

void ControlOverlay::addTrackMenus(QMenu *menu)
{
    TileTracks &tracks = m_commands->tracks();
    // Each entry is checkable in one group per menu: the one shown or heard is checked.
    const auto addEntry
        = [this](QMenu *into, QActionGroup *group, const QString &text, bool checked, auto choose) {
              QAction *action = into->addAction(menuText(text));
              action->setCheckable(true);
              action->setChecked(checked);
              group->addAction(action);
              connect(action, &QAction::triggered, this, [this, choose] {
                  if (m_player)
                      choose(*m_player);
              });
              return action;
          };
    QMenu *subtitles = menu->addMenu(tr("Subtitles"));
    subtitles->setObjectName(QStringLiteral("subtitlesMenu"));
    auto *subtitleGroup = new QActionGroup(subtitles);
    addEntry(subtitles, subtitleGroup, tr("Off"), m_player->subtitleTrack() < 0,
             [&tracks](MediaPlayer &player) { tracks.chooseSubtitles(player, -1); });
    const QList<MediaTrack> subtitleTracks = m_player->subtitleTracks();
    for (int i = 0; i < subtitleTracks.size(); ++i) {
        const int id = subtitleTracks[i].id;
        addEntry(subtitles, subtitleGroup, TileTracks::trackName(subtitleTracks[i], i),
                 m_player->subtitleTrack() == id,
                 [&tracks, id](MediaPlayer &player) { tracks.chooseSubtitles(player, id); });
    }
    subtitles->addSeparator();
    QAction *addFile = subtitles->addAction(tr("Add subtitle file…"));
    addFile->setObjectName(QStringLiteral("addSubtitleFileAction"));
    connect(addFile, &QAction::triggered, this, [this, &tracks] {
        if (!m_subtitleDialog)
            m_subtitleDialog = std::make_unique<SystemOpenFileDialog>();
        // The dialog goes with the overlay: a tile removed meanwhile hears nothing.
        m_subtitleDialog->requestFiles([this, &tracks](const QStringList &paths) {
            if (m_player && !paths.isEmpty())
                tracks.addSubtitleFile(*m_player, paths.first());
        });
    });

    QMenu *sound = menu->addMenu(tr("Sound track"));
    sound->setObjectName(QStringLiteral("soundTrackMenu"));
    auto *soundGroup = new QActionGroup(sound);
    const QList<MediaTrack> soundTracks = m_player->soundTracks();
    for (int i = 0; i < soundTracks.size(); ++i) {
        const int id = soundTracks[i].id;
        addEntry(sound, soundGroup, TileTracks::trackName(soundTracks[i], i),
                 m_player->soundTrack() == id,
                 [&tracks, id](MediaPlayer &player) { tracks.chooseSound(player, id); });
    }
    sound->setEnabled(!soundTracks.isEmpty());
}

void ControlOverlay::setPanelShown(bool shown)
{
    shown = shown && m_layout.isPanelAvailable(); // too low a tile: the button only mutes
    if (shown == m_panelShown)
        return;
    m_panelShown = shown;
    m_volumePanel->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (shown) {
        m_volumePanel->show();
        m_volumePanel->raise();
    }
    animate(m_panelFade, m_panelOpacity, shown ? 1.0 : 0.0, m_timings.panelFadeMs);
}

void ControlOverlay::updatePanelHover()
{
    setPanelShown(!m_hidden && (m_volumeButton->underMouse() || m_volumePanel->underMouse()));
}

void ControlOverlay::applyPanelOpacity()
{
    m_volumePanel->setOpacity(m_opacity * m_panelOpacity);
}

} // namespace pelorin
