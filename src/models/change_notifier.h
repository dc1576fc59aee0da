// A minimal change notifier: listeners are plain callbacks, called synchronously on
// notify. The store turns these into one coalesced rebuild per observer.
#pragma once

#include <functional>
#include <map>

namespace pelorin {

class ChangeNotifier
{
public:
    using ListenerId = int;

    ListenerId addListener(std::function<void()> listener)
    {
        const ListenerId id = m_nextId++;
        m_listeners.emplace(id, std::move(listener));
        return id;
    }
    void removeListener(ListenerId id) { m_listeners.erase(id); }
    std::size_t listenerCount() const { return m_listeners.size(); }

protected:
    void notifyListeners()
    {
        const auto listeners = m_listeners; // a listener may remove itself
        for (const auto &[id, listener] : listeners)
            listener();
    }

private:
    std::map<ListenerId, std::function<void()>> m_listeners;
    ListenerId m_nextId = 0;
};

} // namespace pelorin
