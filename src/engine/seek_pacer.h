// Spaces each player's seeks. A slider dragged across its range asks for a seek every few
// milliseconds, on every tile. libVLC's input takes its commands from a queue of 100 that it
// empties only between its own steps (it merges the seeks waiting there into the last); while
// it opens a file, starts again after its end, or gets no CPU, the queue fills, and from then on
// libVLC drops the newest commands: the slider's last value never reached that tile, which
// played on from wherever an earlier value had sent it.
//
// So a player's first seek goes at once, and while more follow, at most one every kSpacingMs
// goes on: always the newest, and the last one always. A held seek never changes places with
// the player's other commands: the engine flushes it before any of them.
//
// UI thread only (the engine's owner thread), with an event loop for the timer.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace pelorin {

class SeekPacer
{
public:
    using Key = const void *;
    using Send = std::function<void(Key, std::int64_t positionMs)>;

    // 20 seeks a second per tile: a drag still shows the tile following the slider, and a
    // queue of 100 takes five seconds of a stalled input to fill.
    static constexpr int kSpacingMs = 50;

    explicit SeekPacer(Send send, int spacingMs = kSpacingMs);

    // Sends the seek now, or holds it (in place of one held before) until the spacing allows.
    void seek(Key key, std::int64_t positionMs);
    // Sends the key's held seek now, ahead of a command that must come after it.
    void flush(Key key);
    // Forgets the key: its held seek is dropped (the player goes).
    void forget(Key key);
    // Drops every held seek; later calls send nothing.
    void stop();

    bool isHolding(Key key) const;

private:
    struct Entry
    {
        std::int64_t heldMs = -1; // the newest seek not sent yet, or -1
        qint64 sentAt = 0; // m_clock's reading at the last send
    };
    void send(Key key, Entry &entry, std::int64_t positionMs);
    void sendDue();

    Send m_send;
    int m_spacingMs;
    bool m_stopped = false;
    QHash<Key, Entry> m_entries;
    int m_holding = 0; // entries with a held seek
    QElapsedTimer m_clock;
    QTimer m_timer;
};

} // namespace pelorin
