// A tile's player view: creates the tile's MediaPlayer with its equalizer and volume, opens
// the file with auto-start and shows it in a MediaView (`targetVideo`). Also the one way
// the rest of the program moves a tile's playback: seekPositionPercentage. UI thread only.
#pragma once

#include "media/media_player.h"
#include "media/media_view.h"
#include "models/video_deck.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace pelorin {

class VlcPlayerView : public QWidget
{
    Q_OBJECT
public:
    // What every build gives the engine.
    static constexpr const char *kEngineOption = "--aout=directsound"; // verbatim everywhere
    static constexpr int kEqualizerPreset = 9;
    static constexpr double kPreamplification = 10.0;
    static constexpr double kBandFrequencyHz = 31.25;
    static constexpr double kBandAmplification = 10.0;
    static constexpr double kVolume = 0.5;
    static constexpr int kRowWeight = 2;

    VlcPlayerView(const VideoItem &item, MediaEngine &engine, QWidget *parent = nullptr);
    ~VlcPlayerView() override;

    static QStringList engineOptions() { return { QString::fromLatin1(kEngineOption) }; }

    // Creates and sets up the player, opens the file, builds the MediaView and stores it
    // in `targetVideo`. Throws UnsetFieldError("targetVideo") when `targetVideo` is
    // already set (the player has been created and opened by then; nothing is stored).
    void build();

    const VideoItem &videoItem() const { return m_videoItem; }
    // Throws UnsetFieldError("targetVideo") while unset.
    MediaView *targetVideo() const;
    bool hasTargetVideo() const { return !m_targetVideo.isNull(); }
    // The player of the latest build; nullptr before the first.
    MediaPlayer *player() const { return m_player; }

    // Sends the player to `percentage` of its last reported duration, in whole
    // milliseconds cut toward zero (0 before the first report). Exactly one seek. Throws
    // UnsetFieldError("targetVideo") before the build, sending nothing.
    void seekPositionPercentage(double percentage);
    // The arithmetic of the above: duration × p ÷ 100 in double precision, cut toward zero.
    static std::int64_t seekTarget(std::int64_t durationMs, double percentage);

private:
    void setTargetVideo(MediaView *view);

    VideoItem m_videoItem;
    MediaEngine &m_engine;
    QPointer<MediaView> m_targetVideo;
    QPointer<MediaPlayer> m_player; // the view's state: the player of the latest build
    QWidget *m_box = nullptr;
};

} // namespace pelorin
