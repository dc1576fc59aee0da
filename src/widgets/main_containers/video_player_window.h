// One tile: the video it plays and the player view of its build. Black box, 2-pixel inset,
// weight 2 in its row. The deck owns the tile; the grid only places it.
#pragma once

#include "models/video_deck.h"

#include <QWidget>

namespace pelorin {

class MediaEngine;
class VlcPlayerView;

class VideoPlayerWindow : public QWidget, public DeckTile
{
    Q_OBJECT
public:
    static constexpr int kInset = 2;
    static constexpr int kRowWeight = 2;

    VideoPlayerWindow(const VideoItem &item, MediaEngine *engine, QWidget *parent = nullptr);
    ~VideoPlayerWindow() override;

    const VideoItem &videoItem() const override { return m_videoItem; }
    bool seekPositionPercentage(double percentage) override;

    // Throws UnsetFieldError("playerContainer") while the tile has not been built.
    VlcPlayerView *playerContainer() const;
    bool hasPlayerContainer() const { return m_playerContainer != nullptr; }

private:
    VideoItem m_videoItem;
    MediaEngine *m_engine = nullptr;
    VlcPlayerView *m_playerContainer = nullptr;
};

} // namespace pelorin
