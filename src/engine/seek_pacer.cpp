// SeekPacer: see seek_pacer.h.
#include "engine/seek_pacer.h"

namespace pelorin {

SeekPacer::SeekPacer(Send send, int spacingMs)
    : m_send(std::move(send))
    , m_spacingMs(spacingMs)
{
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    // Ticking at half the spacing bounds the extra wait: with 50 ms, a held seek goes at most
    // about 25 ms after it is due.
    m_timer.setInterval(m_spacingMs / 2);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { sendDue(); });
}

void SeekPacer::seek(Key key, std::int64_t positionMs)
{
    if (m_stopped)
        return;
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        // A new key skips the spacing check, as its sentAt of 0 records no real send.
        Entry &entry = m_entries[key];
        send(key, entry, positionMs);
        return;
    }
    Entry &entry = *it;
    // Once a seek is held, newer ones replace it and leave sending to the timer. Seeks at 0, 10
    // and 30 ms: the first goes at once, the second is held and starts the timer, the third
    // replaces it and goes at the 60 ms tick.
    if (entry.heldMs < 0 && m_clock.elapsed() - entry.sentAt >= m_spacingMs) {
        send(key, entry, positionMs);
        return;
    }
    // Counted only when nothing was held, so m_holding counts entries, not seeks.
    if (entry.heldMs < 0)
        ++m_holding;
    entry.heldMs = positionMs;
    if (!m_timer.isActive())
        m_timer.start();
}

void SeekPacer::flush(Key key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end() || it->heldMs < 0 || m_stopped)
        return;
    const std::int64_t positionMs = it->heldMs;
    it->heldMs = -1;
    --m_holding;
    // Ignores the spacing but restarts it; a timer left without work stops itself at its next
    // tick.
    send(key, *it, positionMs);
}

void SeekPacer::forget(Key key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    // Without this the count would never return to zero and the timer would run on.
    if (it->heldMs >= 0)
        --m_holding;
    m_entries.erase(it);
}

void SeekPacer::stop()
{
    m_stopped = true;
    m_entries.clear();
    m_holding = 0;
    m_timer.stop();
}

bool SeekPacer::isHolding(Key key) const
{
    const auto it = m_entries.constFind(key);
    return it != m_entries.cend() && it->heldMs >= 0;
}

void SeekPacer::send(Key key, Entry &entry, std::int64_t positionMs)
{
    entry.sentAt = m_clock.elapsed();
    m_send(key, positionMs);
}

void SeekPacer::sendDue()
{
    const qint64 now = m_clock.elapsed();
    for (auto it = m_entries.begin(); it != m_entries.end() && !m_stopped; ++it) {
        if (it->heldMs < 0 || now - it->sentAt < m_spacingMs)
            continue;
        const std::int64_t positionMs = it->heldMs;
        it->heldMs = -1;
        --m_holding;
        send(it.key(), *it, positionMs);
    }
    if (m_holding == 0)
        m_timer.stop();
}

} // namespace pelorin
