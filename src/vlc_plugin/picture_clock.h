// The clock by which each stream's pictures are shown: for the last picture a decoder handed
// on, its time in the stream and the moment (libVLC's clock) it is due on screen, and the
// playback speed then. libVLC's video output shows a picture at that moment, so the media
// time a tile shows at any moment follows from it exactly, where the player's own time is
// interpolated and lags. Kept per stream and found by any object above the decoder (the
// libVLC media player that owns it). Decoder threads write, any thread reads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pelorin {

struct PictureClockReading
{
    std::int64_t pts = 0; // the picture's time in the stream, microseconds
    std::int64_t displayDate = 0; // libVLC's clock (mdate), when it is due on screen
    double speed = 1.0; // playback speed when it was dated
    std::int64_t frameDuration = 0; // microseconds from one picture to the next
};

class PictureClocks
{
public:
    static constexpr int kMaxOwners = 4;

    static PictureClocks &instance();

    // A picture of `stream` was dated. `owners` are the objects above the decoder, nearest first.
    void record(const void *stream, const void *const *owners, int ownerCount,
                const PictureClockReading &reading);
    // The stream was flushed (a seek) or closed: its clock is unknown until the next picture.
    void forget(const void *stream);
    // The newest reading of a stream below `owner`.
    bool read(const void *owner, PictureClockReading *reading) const;

    // A stream's first picture after a start or a seek goes to the video output while libVLC
    // still buffers; its next picture, once buffering ends, flushes the output of what it has
    // not shown yet. The decoder says it awaits the first one's showing (before it hands it
    // on), the video output of the player `owner` says it showed a picture, and the decoder
    // waits for that (at most `timeoutUs`) before it hands on the next one.
    void expectShown(const void *stream, const void *const *owners, int ownerCount);
    void shown(const void *owner);
    bool waitShown(const void *stream, std::int64_t timeoutUs);

    // The decoder of `stream` is handing on pictures (inside its decode call) or not. libVLC 3
    // lets a paused decoder hand on one picture after a seek's flush; a picture of the old
    // place that the decoder was still finishing when the pause and the seek came took that
    // one, the flush then took the picture away, and the seek showed nothing. A seek made
    // while paused waits (at most `timeoutUs`) until the stream below `owner` is not in its
    // decode call: a paused decoder starts no other.
    void setDecoding(const void *stream, const void *const *owners, int ownerCount, bool decoding);
    bool waitNotDecoding(const void *owner, std::int64_t timeoutUs);

private:
    struct Decoding
    {
        const void *stream = nullptr;
        const void *owners[kMaxOwners] = {};
    };
    std::vector<Decoding> m_decoding;
    std::condition_variable m_decodingChanged;
    struct Entry
    {
        const void *stream = nullptr;
        const void *owners[kMaxOwners] = {};
        PictureClockReading reading;
        std::uint64_t serial = 0;
    };
    struct Awaited
    {
        const void *stream = nullptr;
        const void *owners[kMaxOwners] = {};
        bool shown = false;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::uint64_t m_serial = 0;
    std::vector<Awaited> m_awaited;
    std::atomic<int> m_awaitedCount { 0 }; // every shown picture reads it: no lock when none
    std::condition_variable m_shownChanged;
};

// The times of the pictures each stream decoded lately (those a seek's lead-up or a floor keeps
// from the screen too) and when each was due, if it was dated: the pictures' own times, for
// frame steps over video whose pictures are not evenly spaced (phones write such video).
// Decoder threads write, any thread reads.
struct PictureTime
{
    std::int64_t pts = 0; // microseconds, the stream's time
    std::int64_t displayDate = 0; // libVLC's clock when it was due on screen; 0 if not dated
    // The picture before it in the stream may be missing here: the first picture after a start
    // or a seek, or after pictures the decoder skipped (shedding load).
    bool gapBefore = true;
};

class PictureTimes
{
public:
    static constexpr std::size_t kKept = 96; // per stream: a few seconds of pictures

    static PictureTimes &instance();

    // A picture of `stream` decoded (displayDate 0), or dated.
    void add(const void *stream, const void *const *owners, int ownerCount, PictureTime time);
    // The stream closed.
    void forget(const void *stream);
    // Up to `max` of the kept times of the stream below `owner`, by increasing time; how many.
    int read(const void *owner, PictureTime *times, int max) const;

private:
    struct Stream
    {
        const void *stream = nullptr;
        const void *owners[PictureClocks::kMaxOwners] = {};
        std::vector<PictureTime> times; // by time
    };
    mutable std::mutex m_mutex;
    std::vector<Stream> m_streams;
};

// The first picture a player is to show after its next seek, by time: libVLC's precise seek
// shows the first picture that does not lead up to its target, and with reordered pictures
// (B-frames) that can be one before it. The engine sets a floor before such a seek; the
// stream below that player, once flushed by it, hands on no picture dated before the floor,
// and the first picture at or after it ends the floor. A floor not reached within a few
// seconds is dropped. Any thread.
class PictureFloors
{
public:
    static PictureFloors &instance();

    void set(const void *owner, std::int64_t pts);
    // Whether any floor is set (every picture asks: no lock).
    bool any() const { return m_count.load(std::memory_order_relaxed) != 0; }
    // A stream below `owners` was flushed: its owner's floor counts from now.
    void arm(const void *const *owners, int ownerCount);
    // Whether a picture dated `pts` of a stream below `owners` lies under an armed floor.
    bool below(const void *const *owners, int ownerCount, std::int64_t pts);

private:
    struct Floor
    {
        const void *owner = nullptr;
        std::int64_t pts = 0;
        bool armed = false;
        std::chrono::steady_clock::time_point set;
    };
    void dropOld();
    std::mutex m_mutex;
    std::vector<Floor> m_floors;
    std::atomic<int> m_count { 0 };
};

} // namespace pelorin
