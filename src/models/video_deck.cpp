// The deck: ids, tiles and the walk that seeks every tile.
#include "models/video_deck.h"

namespace pelorin {

VideoDeck::VideoDeck(TileFactory tileFactory)
    : m_tileFactory(std::move(tileFactory))
{
}

void VideoDeck::add(VideoItem item)
{
    const std::size_t n = m_items.size();
    m_items.push_back(std::move(item));
    m_items.back().id = m_nextId++;
    if (m_tiles.size() < n + 1)
        m_tiles.push_back(m_tileFactory(m_items.back()));
    notifyListeners();
}

bool VideoDeck::SetVideosProgress(double percentage)
{
    const std::size_t length = m_tiles.size();
    for (std::size_t i = 0; i < length; ++i) {
        m_tiles[i]->seekPositionPercentage(percentage); // an unbuilt tile is skipped
        if (m_tiles.size() != length)
            return false;
    }
    return true;
}

} // namespace pelorin
