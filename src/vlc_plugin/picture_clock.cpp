// PictureClocks: see picture_clock.h. A handful of streams per process, so a vector under one
// lock; writers hold it for a few stores per picture.
#include "vlc_plugin/picture_clock.h"

#include <algorithm>

namespace pelorin {

PictureClocks &PictureClocks::instance()
{
    // Never destroyed: a decoder thread of libVLC's may close its stream after the process's
    // exit handlers have run (a player still playing at exit).
    static PictureClocks *clocks = new PictureClocks;
    return *clocks;
}

void PictureClocks::record(const void *stream, const void *const *owners, int ownerCount,
                           const PictureClockReading &reading)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [stream](const Entry &e) { return e.stream == stream; });
    if (it == m_entries.end()) {
        m_entries.push_back({});
        it = m_entries.end() - 1;
        it->stream = stream;
    }
    for (int i = 0; i < kMaxOwners; ++i)
        it->owners[i] = i < ownerCount ? owners[i] : nullptr;
    it->reading = reading;
    it->serial = ++m_serial;
}

void PictureClocks::forget(const void *stream)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [stream](const Entry &e) { return e.stream == stream; });
}

bool PictureClocks::read(const void *owner, PictureClockReading *reading) const
{
    if (!owner)
        return false;
    std::lock_guard lock(m_mutex);
    const Entry *newest = nullptr;
    for (const Entry &e : m_entries) {
        const bool below = e.stream == owner
            || std::find(std::begin(e.owners), std::end(e.owners), owner) != std::end(e.owners);
        if (below && (!newest || e.serial > newest->serial))
            newest = &e;
    }
    if (!newest)
        return false;
    if (reading)
        *reading = newest->reading;
    return true;
}

} // namespace pelorin
