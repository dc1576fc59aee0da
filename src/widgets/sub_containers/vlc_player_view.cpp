// The player view build and the percentage seek.
#include "widgets/sub_containers/vlc_player_view.h"

#include "media/media_player.h"
#include "media/media_view.h"
#include "models/unset_field_error.h"
#include "rules/tile_commands.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin {

VlcPlayerView::VlcPlayerView(const VideoItem &item, MediaEngine &engine, QWidget *parent)
    : QWidget(parent)
    , m_videoItem(item)
    , m_engine(engine)
{
}

VlcPlayerView::~VlcPlayerView()
{
    // The view goes before the player, so its picture is detached while both exist.
    delete m_targetVideo.data();
}

MediaView *VlcPlayerView::targetVideo() const
{
    if (!m_targetVideo)
        throw UnsetFieldError("targetVideo");
    return m_targetVideo;
}

void VlcPlayerView::setTargetVideo(MediaView *view)
{
    if (m_targetVideo)
        throw UnsetFieldError("targetVideo", "is already set");
    m_targetVideo = view;
}

void VlcPlayerView::build()
{
    // 1-2. A new player under the item's id, with the one engine option.
    const std::int64_t id = m_videoItem.id;
    auto *player = new MediaPlayer(m_engine, id, engineOptions(), this);
    m_player = player;
    // 3-6. Equalizer from the preset, with its two amplifications, set on the player.
    MediaEqualizer equalizer(m_engine, kEqualizerPreset);
    equalizer.setPreamplification(kPreamplification);
    equalizer.setAmplificationAtFrequency(kBandFrequencyHz, kBandAmplification);
    player->setEqualizer(equalizer);
    // 7-9. Volume, open with auto-start, volume again.
    player->setVolume(kVolume);
    player->open(m_videoItem.path, true);
    player->setVolume(kVolume);
    // 10-11. The view, stored once.
    auto *view = new MediaView(player);
    try {
        setTargetVideo(view);
    } catch (...) {
        delete view;
        throw;
    }
    // 12. A row whose only child (weight 2) is a black box without inset around the view.
    if (!layout()) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
    }
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("playerBox"));
    m_box->setAutoFillBackground(true);
    QPalette black = m_box->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_box->setPalette(black);
    auto *boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);
    boxLayout->addWidget(view);
    static_cast<QHBoxLayout *>(layout())->addWidget(m_box, kRowWeight);
}

std::int64_t VlcPlayerView::seekTarget(std::int64_t durationMs, double percentage)
{
    return TileCommands::shareTarget(durationMs, percentage);
}

void VlcPlayerView::seekPositionPercentage(double percentage)
{
    MediaView *view = targetVideo(); // throws while unset: nothing is sent
    MediaPlayer *player = view->player();
    if (!player)
        return;
    TileCommands::instance().seekToShare(*player, percentage);
}

} // namespace pelorin
