// PictureClocks: see picture_clock.h. A handful of streams per process, so a vector under one
// lock; writers hold it for a few stores per picture.
#include "vlc_plugin/picture_clock.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace pelorin {

// Three process-wide registries, each behind its own mutex, tie a decoder's stream pointer to the
// objects above it, so a caller that knows only such an object can reach the stream's data.
// Decoder calls write under the stream key, and lookups by owner scan the stored owner slots.
// PictureClocks also carries two waits, in which one thread changes an entry and another sleeps on
// a condition variable until it does. A floor passes through set(), arm() and below() in that
// order, and has no effect until armed. Atomic counts mirror two of the lists so that per-picture
// calls can leave without locking.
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
    // Every slot is rewritten, so a shorter list leaves no stale pointer behind: with two owners,
    // slots 2 and 3 become null. Owners past kMaxOwners are ignored.
    for (int i = 0; i < kMaxOwners; ++i)
        it->owners[i] = i < ownerCount ? owners[i] : nullptr;
    it->reading = reading;
    // Serials grow across all streams, which lets read() pick the latest reading when several
    // streams share an owner.
    it->serial = ++m_serial;
}

void PictureClocks::setDecoding(const void *stream, const void *const *owners, int ownerCount,
                                bool decoding)
{
    {
        std::lock_guard lock(m_mutex);
        // Removing first keeps at most one entry per stream, so a single call with false clears it
        // however often true was reported.
        std::erase_if(m_decoding, [stream](const Decoding &d) { return d.stream == stream; });
        if (decoding) {
            Decoding d;
            d.stream = stream;
            for (int i = 0; i < kMaxOwners && i < ownerCount; ++i)
                d.owners[i] = owners[i];
            m_decoding.push_back(d);
        }
    }
    // Only the end of decoding can satisfy waitNotDecoding(), so a start wakes nobody.
    if (!decoding)
        m_decodingChanged.notify_all();
}

bool PictureClocks::waitNotDecoding(const void *owner, std::int64_t timeoutUs)
{
    std::unique_lock lock(m_mutex);
    // True at once when no decoding stream lists the owner; false if one still does when the time
    // runs out.
    return m_decodingChanged.wait_for(lock, std::chrono::microseconds(timeoutUs), [&] {
        return std::none_of(m_decoding.begin(), m_decoding.end(), [owner](const Decoding &d) {
            return std::find(std::begin(d.owners), std::end(d.owners), owner) != std::end(d.owners);
        });
    });
}

void PictureClocks::forget(const void *stream)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [stream](const Entry &e) { return e.stream == stream; });
    std::erase_if(m_awaited, [stream](const Awaited &a) { return a.stream == stream; });
    // The count must be stored after each change to m_awaited, since shown() relies on it without
    // the lock.
    m_awaitedCount.store(int(m_awaited.size()), std::memory_order_release);
}

void PictureClocks::expectShown(const void *stream, const void *const *owners, int ownerCount)
{
    std::lock_guard lock(m_mutex);
    // A new expectation replaces the old one, so an earlier showing cannot satisfy the next wait.
    std::erase_if(m_awaited, [stream](const Awaited &a) { return a.stream == stream; });
    Awaited awaited;
    awaited.stream = stream;
    for (int i = 0; i < kMaxOwners && i < ownerCount; ++i)
        awaited.owners[i] = owners[i];
    m_awaited.push_back(awaited);
    m_awaitedCount.store(int(m_awaited.size()), std::memory_order_release);
}

void PictureClocks::shown(const void *owner)
{
    // Unused owner slots are null, so a null owner would match entries it has nothing to do with.
    if (!owner || m_awaitedCount.load(std::memory_order_acquire) == 0)
        return;
    bool any = false;
    {
        std::lock_guard lock(m_mutex);
        for (Awaited &a : m_awaited) {
            if (std::find(std::begin(a.owners), std::end(a.owners), owner) != std::end(a.owners)) {
                // The scan goes on after a match because several streams may lie below one owner.
                a.shown = true;
                any = true;
            }
        }
    }
    if (any)
        m_shownChanged.notify_all();
}

bool PictureClocks::waitShown(const void *stream, std::int64_t timeoutUs)
{
    std::unique_lock lock(m_mutex);
    // The search is repeated at each wake: the lock is released while waiting, and changes to the
    // vector meanwhile would invalidate a kept iterator.
    const auto found = [&] {
        return std::find_if(m_awaited.begin(), m_awaited.end(),
                            [stream](const Awaited &a) { return a.stream == stream; });
    };
    const bool shown = m_shownChanged.wait_for(lock, std::chrono::microseconds(timeoutUs), [&] {
        const auto it = found();
        // With no entry there is nothing to wait for, which counts as shown.
        return it == m_awaited.end() || it->shown;
    });
    // An expectation serves one wait only and goes on a timeout too, so shown() can return to its
    // path without a lock.
    std::erase_if(m_awaited, [stream](const Awaited &a) { return a.stream == stream; });
    m_awaitedCount.store(int(m_awaited.size()), std::memory_order_release);
    return shown;
}

bool PictureClocks::read(const void *owner, PictureClockReading *reading) const
{
    if (!owner)
        return false;
    std::lock_guard lock(m_mutex);
    const Entry *newest = nullptr;
    for (const Entry &e : m_entries) {
        // The stream pointer itself is accepted as an owner too.
        const bool below = e.stream == owner
            || std::find(std::begin(e.owners), std::end(e.owners), owner) != std::end(e.owners);
        if (below && (!newest || e.serial > newest->serial))
            newest = &e;
    }
    if (!newest)
        return false;
    // A null `reading` just asks whether a clock is known.
    if (reading)
        *reading = newest->reading;
    return true;
}

namespace {
// Counted from set(); arming a floor does not extend it.
constexpr auto kFloorLifetime = std::chrono::seconds(5);

bool isOwner(const void *owner, const void *const *owners, int ownerCount)
{
    return std::find(owners, owners + ownerCount, owner) != owners + ownerCount;
}
} // namespace

PictureFloors &PictureFloors::instance()
{
    static PictureFloors *floors = new PictureFloors; // never destroyed, as the clocks
    return *floors;
}

// The caller must hold m_mutex. It also republishes the count, which set() depends on after adding
// a floor: with a count of 0, arm() and below() would ignore it.
void PictureFloors::dropOld()
{
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_floors, [now](const Floor &f) { return now - f.set > kFloorLifetime; });
    m_count.store(int(m_floors.size()), std::memory_order_relaxed);
}

void PictureFloors::set(const void *owner, std::int64_t pts)
{
    std::lock_guard lock(m_mutex);
    // One floor per owner: a newer one replaces the old and starts unarmed, so it waits for its
    // own flush.
    std::erase_if(m_floors, [owner](const Floor &f) { return f.owner == owner; });
    m_floors.push_back({ owner, pts, false, std::chrono::steady_clock::now() });
    dropOld();
}

void PictureFloors::arm(const void *const *owners, int ownerCount)
{
    if (m_count.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard lock(m_mutex);
    dropOld();
    for (Floor &f : m_floors) {
        if (isOwner(f.owner, owners, ownerCount))
            f.armed = true;
    }
}

bool PictureFloors::below(const void *const *owners, int ownerCount, std::int64_t pts)
{
    if (m_count.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard lock(m_mutex);
    dropOld();
    const auto it = std::find_if(m_floors.begin(), m_floors.end(), [&](const Floor &f) {
        return f.armed && isOwner(f.owner, owners, ownerCount);
    });
    if (it == m_floors.end())
        return false;
    // With a floor at 2,000,000, a picture at 1,960,000 is below and the floor stays. One at
    // 2,000,000 ends it, and a later one at 1,980,000 then passes.
    if (pts < it->pts)
        return true;
    m_floors.erase(it); // reached
    m_count.store(int(m_floors.size()), std::memory_order_relaxed);
    return false;
}

PictureTimes &PictureTimes::instance()
{
    static PictureTimes *times = new PictureTimes; // as PictureClocks::instance()
    return *times;
}

void PictureTimes::add(const void *stream, const void *const *owners, int ownerCount,
                       PictureTime time)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_streams.begin(), m_streams.end(),
                           [stream](const Stream &s) { return s.stream == stream; });
    if (it == m_streams.end()) {
        m_streams.push_back({});
        it = m_streams.end() - 1;
        it->stream = stream;
        // One more than kKept, because a time is inserted before the surplus one is dropped.
        it->times.reserve(kKept + 1);
    }
    for (int i = 0; i < PictureClocks::kMaxOwners; ++i)
        it->owners[i] = i < ownerCount ? owners[i] : nullptr;
    std::vector<PictureTime> &times = it->times;
    // Pictures need not arrive in time order, so each is inserted at its sorted place, which
    // read() relies on.
    const auto at
        = std::lower_bound(times.begin(), times.end(), time.pts,
                           [](const PictureTime &t, std::int64_t pts) { return t.pts < pts; });
    if (at != times.end() && at->pts == time.pts) {
        // An add without a date must not wipe a date already known.
        if (time.displayDate != 0)
            at->displayDate = time.displayDate;
        // Decoded again (after a seek): the pictures are decoded in the same order each time,
        // so one run that saw the picture before it is enough.
        at->gapBefore = at->gapBefore && time.gapBefore;
        return;
    }
    times.insert(at, time);
    if (times.size() > kKept) {
        // Keep the times about the newest one: drop the farthest from it.
        const std::int64_t newest = time.pts;
        // With the newest at 100, the front at 40 and the back at 200, the distances are 60 and
        // 100, so the back goes. After a jump backwards this sheds the old, later times first.
        if (newest - times.front().pts >= times.back().pts - newest)
            times.erase(times.begin());
        else
            times.pop_back();
    }
}

void PictureTimes::forget(const void *stream)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_streams, [stream](const Stream &s) { return s.stream == stream; });
}

int PictureTimes::read(const void *owner, PictureTime *times, int max) const
{
    std::lock_guard lock(m_mutex);
    for (const Stream &s : m_streams) {
        if (std::find(std::begin(s.owners), std::end(s.owners), owner) == std::end(s.owners))
            continue;
        // `times` needs room for `max` entries; fewer are written when fewer are kept.
        const int n = std::min<int>(max, int(s.times.size()));
        // The newest-kept end matters most when `max` is short: the last `n`.
        std::copy(s.times.end() - n, s.times.end(), times);
        return n;
    }
    return 0;
}

} // namespace pelorin
