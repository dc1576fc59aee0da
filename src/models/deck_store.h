// The observable store at the root of the view tree: creates the one VideoDeck lazily on
// first read, registers the views that read it as observers, and rebuilds each observer
// once on the next turn of the event loop after one or more notifications. UI thread only.
#pragma once

#include "models/video_deck.h"

#include <QObject>
#include <memory>
#include <vector>

namespace pelorin {

class DeckObserver
{
public:
    virtual void rebuild() = 0;

protected:
    ~DeckObserver() = default;
};

class DeckStore : public QObject
{
    Q_OBJECT
public:
    explicit DeckStore(VideoDeck::TileFactory tileFactory, QObject *parent = nullptr);
    ~DeckStore() override;

    // Reads the deck, creating it on the first read. A non-null observer is subscribed.
    VideoDeck &read(DeckObserver *observer = nullptr);
    void unsubscribe(DeckObserver *observer);
    bool hasDeck() const { return m_deck != nullptr; }

signals:
    void rebuilt(); // after a coalesced round of rebuilds (tests wait on it)

private:
    void scheduleRebuild();
    void rebuildObservers();

    VideoDeck::TileFactory m_tileFactory;
    std::unique_ptr<VideoDeck> m_deck;
    std::vector<DeckObserver *> m_observers;
    bool m_rebuildScheduled = false;
};

} // namespace pelorin
