// The playback controls drawn over one tile's picture: shade, seek bar, transport row,
// volume and device buttons. A transparent child that covers its parent view exactly and
// follows its geometry; invisible (a hidden widget, so it costs no repaint per video frame)
// until the pointer moves over the view, and hidden again 3 s after the last movement.
// It commands only the MediaPlayer it was made for, through the tiles' commands
// (TileCommands), and shows only that player's reports.
#pragma once

#include "media/overlay_icons.h"
#include "media/overlay_layout.h"
#include "rules/tile_commands.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QMenu;
class QVariantAnimation;

namespace pelorin {

class MediaPlayer;
class OpenFileDialog;
class OverlayButton;
class OverlayProgressBar;
class VolumePanel;

class ControlOverlay : public QWidget
{
    Q_OBJECT
public:
    // How long things take. Tests shorten them; the product uses the defaults.
    struct Timings
    {
        int hideDelayMs = 3000; // the one single-shot hide timer
        int fadeMs = 300; // the whole overlay, in or out
        int symbolMs = 400; // the play/pause morph, end to end
        int panelFadeMs = 250; // the volume panel
    };

    // The specified layout, in logical pixels; smaller tiles tighten it (OverlayLayout).
    static constexpr int kBarSideMargin = 20;
    static constexpr int kBarBottomMargin = 60;
    static constexpr int kTransportBottomMargin = 10;
    static constexpr int kTransportOuterGap = 50;
    static constexpr int kTransportInnerGap = 20;
    static constexpr int kTransportIconSize = 30;
    static constexpr int kSoundRightMargin = 15;
    static constexpr double kSoundBottomMargin = 12.5;
    static constexpr int kVolumeIconSize = 24;
    static constexpr int kSpeakerIconSize = 24;
    static constexpr int kMenuTextPixelSize = 14;
    static constexpr int kMenuEntryHeight = 48;
    static constexpr double kDefaultRememberedVolume = TileCommands::kDefaultRememberedVolume;

    ControlOverlay(MediaPlayer &player, QWidget *parent);
    ~ControlOverlay() override;

    // The player it commands; null once that player is gone.
    MediaPlayer *player() const;

    void setTimings(const Timings &timings);
    const Timings &timings() const { return m_timings; }

    // The state machine, as the view's tests see it.
    bool isOverlayHidden() const { return m_hidden; }
    bool isRevealed() const { return m_revealed; }
    bool isHideTimerActive() const { return m_hideTimer.isActive(); }
    int hideTimerRemainingMs() const { return m_hideTimer.remainingTime(); }
    double opacity() const { return m_opacity; }
    // 0 is the play symbol, 1 the pause symbol.
    double playPauseSymbol() const { return m_symbol; }
    // Where the symbol is heading: 0 or 1.
    double playPauseTarget() const { return m_symbolTarget; }
    bool isVolumePanelShown() const { return m_panelShown; }
    double rememberedVolume() const;
    overlay_icons::VolumeIcon volumeIcon() const { return m_volumeIcon; }
    // Where the controls are and which are shown at the overlay's current size.
    const OverlayLayout &layout() const { return m_layout; }
    // The device menu of the latest press, while it exists.
    QMenu *deviceMenu() const;
    // The tile's own menu (a right click on the picture: Loop), while it exists.
    QMenu *tileMenu() const;

    // The jump rules (TileCommands keeps them): back never goes before the start (it stays
    // put instead); forward is not made when it would pass the length.
    static std::int64_t backTarget(std::int64_t positionMs);
    static std::optional<std::int64_t> forwardTarget(std::int64_t positionMs,
                                                     std::int64_t lengthMs);

    // What a click on the play/pause, back, forward and volume buttons does: the tile's
    // commands (TileCommands) for this overlay's player.
    void playPausePressed();
    void backPressed();
    void forwardPressed();
    void volumeButtonPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The device menu's entries from the engine's device list, now.
    void fillDeviceMenu();
    // The show/hide state machine.
    void pointerMoved();
    void hideTimerFired();
    void viewClicked();
    void setOverlayHidden(bool hidden);
    void setOpacity(double opacity);
    void pointerPressed(const QMouseEvent &event);
    void pointerReleased(const QMouseEvent &event, const QWidget &receiver);

    void layoutParts();
    void runSymbol(bool towardPause);

    void deviceButtonPressed();
    void showTileMenu(QPoint globalPos);
    // The tile menu's "Subtitles" and "Sound track" submenus, from the player's last report.
    void addTrackMenus(QMenu *menu);

    void setPanelShown(bool shown);
    void updatePanelHover();
    void applyPanelOpacity();

    QPointer<MediaPlayer> m_player;
    QPointer<QWidget> m_view;
    QPointer<TileCommands> m_commands;
    Timings m_timings;

    bool m_hidden = true;
    bool m_revealed = false;
    QTimer m_hideTimer;
    double m_opacity = 0.0;
    QVariantAnimation *m_fade = nullptr;
    bool m_pressPending = false; // a left press on the view that a release may make a click

    double m_symbol = 0.0;
    double m_symbolTarget = 0.0;
    QVariantAnimation *m_symbolAnimation = nullptr;

    bool m_panelShown = false;
    double m_panelOpacity = 0.0;
    QVariantAnimation *m_panelFade = nullptr;
    overlay_icons::VolumeIcon m_volumeIcon = overlay_icons::VolumeIcon::Loud;

    OverlayProgressBar *m_progressBar = nullptr;
    OverlayButton *m_backButton = nullptr;
    OverlayButton *m_playPauseButton = nullptr;
    OverlayButton *m_forwardButton = nullptr;
    OverlayButton *m_volumeButton = nullptr;
    OverlayButton *m_deviceButton = nullptr;
    VolumePanel *m_volumePanel = nullptr;
    QPointer<QMenu> m_deviceMenu;
    QPointer<QMenu> m_tileMenu;
    // The open-file dialog of the tile menu's "Add subtitle file…", made when first used.
    std::unique_ptr<OpenFileDialog> m_subtitleDialog;
    OverlayLayout m_layout;
};

} // namespace pelorin
