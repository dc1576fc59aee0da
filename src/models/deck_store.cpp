// The store: lazy deck, observer list, one coalesced rebuild per event-loop turn.
#include "models/deck_store.h"

#include <QMetaObject>
#include <algorithm>

namespace pelorin {

DeckStore::DeckStore(VideoDeck::TileFactory tileFactory, QObject *parent)
    : QObject(parent)
    , m_tileFactory(std::move(tileFactory))
{
}

DeckStore::~DeckStore() = default;

VideoDeck &DeckStore::read(DeckObserver *observer)
{
    if (!m_deck) {
        m_deck = std::make_unique<VideoDeck>(m_tileFactory);
        // Never removed: the store owns the deck, so the captured pointer stays valid.
        m_deck->addListener([this] { scheduleRebuild(); });
    }
    // Repeated reads keep one entry, so an observer rebuilds once per round.
    if (observer
        && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
    return *m_deck;
}

void DeckStore::unsubscribe(DeckObserver *observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                      m_observers.end());
}

void DeckStore::scheduleRebuild()
{
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    // Queued: three adds in one turn leave one pending call, run from the event loop.
    QMetaObject::invokeMethod(this, &DeckStore::rebuildObservers, Qt::QueuedConnection);
}

void DeckStore::rebuildObservers()
{
    // Cleared first, so a change made during a rebuild queues another round instead of being lost.
    m_rebuildScheduled = false;
    const auto observers = m_observers; // a rebuild may subscribe or unsubscribe views
    for (DeckObserver *observer : observers) {
        // Looked up in the live list, since an earlier rebuild may have unsubscribed this one.
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            observer->rebuild();
    }
    emit rebuilt();
}

} // namespace pelorin
