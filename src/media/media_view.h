// The view of one MediaPlayer: a black fill with the player's picture scaled to contain,
// centred, bilinear; the tile's playback controls are drawn over it. UI thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "media/media_player.h"

namespace pelorin {

class ControlOverlay;
class VideoSurface;

class MediaView : public QWidget
{
    Q_OBJECT
public:
    // The fixed settings every tile creates its view with.
    static constexpr QSize kPreferredSize { 750, 400 }; // never shows inside a tile
    static constexpr Qt::GlobalColor kFillColour = Qt::black;
    enum class Fit { Contain };
    static constexpr Fit kFit = Fit::Contain; // scaled uniformly so that all of it shows
    static constexpr Qt::Alignment kAlignment = Qt::AlignCenter;
    static constexpr Qt::TransformationMode kFilterQuality = Qt::SmoothTransformation; // bilinear

    // Shows `player`'s picture from now on. The player outlives the view.
    explicit MediaView(MediaPlayer *player, QWidget *parent = nullptr);
    ~MediaView() override;

    MediaPlayer *player() const { return m_player; }
    VideoSurface *surface() const { return m_surface; }
    // The playback controls over the picture; nullptr without a player.
    ControlOverlay *controls() const { return m_controls; }
    QSize sizeHint() const override { return kPreferredSize; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<MediaPlayer> m_player;
    VideoSurface *m_surface = nullptr;
    ControlOverlay *m_controls = nullptr;
};

} // namespace pelorin
