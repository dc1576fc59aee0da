// One tile: the video it plays and its player view. Black box, 2-pixel inset, weight 2 in
// its row. The deck owns the tile; the grid only places it. The tile is built once, when it
// is first shown (at once, or a few turns of the event loop later when many are shown
// together), and keeps its player view and player for its whole life: a later layout
// that moves it to another row or place re-parents it without a rebuild, so its video
// never restarts and no unseen player is left playing. UI thread only.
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
    // Returns false, sending nothing, while the tile is not built.
    bool seekPositionPercentage(double percentage) override;

    // Builds the player view unless it exists. Never throws. The first show asks for it:
    // at once, or on a later turn of the event loop when many tiles are shown together.
    void ensureBuilt();

    // Throws UnsetFieldError("playerContainer") while the tile has not been built.
    VlcPlayerView *playerContainer() const;
    bool hasPlayerContainer() const { return m_playerContainer != nullptr; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    VideoItem m_videoItem;
    MediaEngine *m_engine = nullptr;
    VlcPlayerView *m_playerContainer = nullptr;
};

} // namespace pelorin
