// The view of one MediaPlayer: a black fill with the player's picture scaled to contain,
// centred, bilinear; the tile's playback controls are drawn over it. A double click on the
// picture (not on a control) focuses the tile or goes back to the grid; while focused, the
// wheel zooms the picture about the pointer and a drag pans it. UI thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "media/media_player.h"
#include "rules/picture_zoom.h"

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
    // The picture's zoom (1x unless the tile is focused and zoomed in).
    PictureZoom zoom() const { return m_zoom; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool isFocused() const;
    void focusChanged(MediaPlayer *focused);
    void setZoom(const PictureZoom &zoom);
    void redrawIfPaused();
    QSizeF pictureSize() const;
    bool pointerEvent(QEvent *event); // true: taken
    bool onControl(QPointF position) const;

    QPointer<MediaPlayer> m_player;
    VideoSurface *m_surface = nullptr;
    ControlOverlay *m_controls = nullptr;
    PictureZoom m_zoom;
    bool m_wasFocused = false;
    // A press on the picture while focused: where the pointer was last, and whether it has
    // moved far enough to be a drag (which then pans instead of clicking).
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressAt;
    QPointF m_lastDragAt;
};

} // namespace pelorin
