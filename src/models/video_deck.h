// The one model of the program: the opened videos, their tiles, and the id counter.
// Lists only grow; outside code reads them through live read-only views.
#pragma once

#include "models/change_notifier.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pelorin {

struct VideoItem
{
    QString path; // exactly as the caller obtained it
    std::int64_t id = 0; // given by VideoDeck::add
};

// What the deck needs of a tile. The tile type itself (a widget) lives in widgets/.
class DeckTile
{
public:
    virtual ~DeckTile() = default;
    virtual const VideoItem &videoItem() const = 0;
    // Asks the tile's player view to seek to `percentage` of its duration. Returns false,
    // sending nothing, when the tile's player view has not been built yet.
    virtual bool seekPositionPercentage(double percentage) = 0;
};

// A live read-only view over one of the deck's lists: shows later additions, offers no
// way to modify. `Project` turns a stored element into what readers see.
template<typename Stored, typename Shown, Shown (*Project)(const Stored &)> class ReadOnlyListView
{
public:
    explicit ReadOnlyListView(const std::vector<Stored> &list)
        : m_list(&list)
    {
    }
    std::size_t size() const { return m_list->size(); }
    bool empty() const { return m_list->empty(); }
    Shown at(std::size_t i) const { return Project(m_list->at(i)); }
    Shown operator[](std::size_t i) const { return Project((*m_list)[i]); }

    class const_iterator
    {
    public:
        const_iterator(const std::vector<Stored> *list, std::size_t i)
            : m_list(list)
            , m_i(i)
        {
        }
        Shown operator*() const { return Project((*m_list)[m_i]); }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator!=(const const_iterator &o) const { return m_i != o.m_i; }
        bool operator==(const const_iterator &o) const { return m_i == o.m_i; }

    private:
        const std::vector<Stored> *m_list;
        std::size_t m_i;
    };
    const_iterator begin() const { return { m_list, 0 }; }
    const_iterator end() const { return { m_list, m_list->size() }; }

private:
    const std::vector<Stored> *m_list;
};

namespace detail {
inline const VideoItem &projectItem(const VideoItem &item)
{
    return item;
}
inline DeckTile *projectTile(const std::unique_ptr<DeckTile> &tile)
{
    return tile.get();
}
} // namespace detail

using VideoItemsView = ReadOnlyListView<VideoItem, const VideoItem &, &detail::projectItem>;
using VideoWidgetsView
    = ReadOnlyListView<std::unique_ptr<DeckTile>, DeckTile *, &detail::projectTile>;

class VideoDeck : public ChangeNotifier
{
public:
    using TileFactory = std::function<std::unique_ptr<DeckTile>(const VideoItem &)>;

    explicit VideoDeck(TileFactory tileFactory);
    VideoDeck(const VideoDeck &) = delete;
    VideoDeck &operator=(const VideoDeck &) = delete;

    void add(VideoItem item);
    VideoItemsView VideoItems() const { return VideoItemsView(m_items); }
    VideoWidgetsView VideoWidgets() const { return VideoWidgetsView(m_tiles); }
    std::int64_t nextId() const { return m_nextId; }

    // Sends every built tile to `percentage` of its own video, in list order. A tile whose
    // player view is not built yet is skipped. Returns false if the tile list changed
    // length during the walk (the walk stops there).
    bool SetVideosProgress(double percentage);

private:
    TileFactory m_tileFactory;
    std::vector<VideoItem> m_items;
    std::vector<std::unique_ptr<DeckTile>> m_tiles;
    std::int64_t m_nextId = 0;
};

} // namespace pelorin
