// One player's sound on its way to the mixer of its output device. libVLC's audio callbacks
// hand decoded stereo samples together with the time each block is to be heard at (libVLC's
// clock, the monotonic clock in microseconds); they wait here, 16-bit at the mixer's rate,
// until the mixer of the tile's device takes them at that time (libVLC decodes about a
// second ahead: some 180 KiB a tile). The tile's volume and mute
// are applied when it is mixed; a paused or silent tile costs the mixer no arithmetic.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct libvlc_media_player_t;
struct SwrContext;

namespace pelorin {

class SoundServer;

class TileSound
{
public:
    // `deviceReport` is called (on the sound server's thread) whenever the device the
    // tile's sound goes to changes; it must only queue.
    TileSound(SoundServer *server, std::function<void(const QString &)> deviceReport);
    ~TileSound();
    TileSound(const TileSound &) = delete;
    TileSound &operator=(const TileSound &) = delete;

    // Command worker, right after the player is made and before it plays: libVLC hands
    // the player's sound here, and the sound server mixes it from then on.
    void attach(libvlc_media_player_t *mp);
    // Once the player is released: no mixer touches this tile any more.
    void detach();

    // Any thread. 0..1, as the volume slider; heard as its cube, like libVLC's own outputs.
    void setVolume(double volume) { m_volume.store(float(volume), std::memory_order_relaxed); }

    // Sound server thread, under its lock. Adds the tile's samples that fall in `frames`
    // frames of a mixer's timeline into `out` (interleaved stereo): the timeline's frame
    // `firstFrame` is heard at `firstTime`. Samples whose time has passed are dropped.
    void mixInto(float *out, int frames, std::int64_t firstFrame, std::int64_t firstTime, int rate);
    // Sound server thread: the tile now goes to a mixer at `rate` (0: none). What waits is
    // resampled to that rate when it differs.
    void moveToMixer(int rate);

    // Owned by the sound server, under its lock.
    std::string wantedDevice; // the user's choice; empty: the server's default
    std::string device; // where the sound goes now; empty: nowhere (no server)
    std::string mixedBy; // the device whose mixer takes its samples now
    QString reportedDevice;
    bool started = false; // between libVLC's audio setup and cleanup

    void reportDevice(const QString &device)
    {
        if (m_deviceReport)
            m_deviceReport(device);
    }

    // libVLC's audio callbacks (its decoder thread).
    int setup(char *format, unsigned *rate, unsigned *channels);
    void cleanup();
    void play(const void *samples, unsigned count, std::int64_t pts);
    void pause(std::int64_t date);
    void resume(std::int64_t date);
    void flush();
    void drain();

    // Command worker: the player's speed went from `from` to `to` at `date` (libVLC's clock).
    // libVLC timed each waiting block for the old speed when it handed it over (about a
    // second ahead); each is now heard as much sooner or later as the new speed brings its
    // moment (without this, a locked tile steered by speed changes was heard up to 110 ms off
    // its picture until the blocks timed before the change had played).
    void speedChanged(double from, double to, std::int64_t date);

private:
    struct Block
    {
        std::int64_t pts = 0; // when frame 0 is heard
        int rate = 0;
        std::vector<std::int16_t> samples; // interleaved stereo
        std::size_t offset = 0; // frames already taken
        std::size_t frames() const { return samples.size() / 2; }
    };
    // The blocks wait in a ring of fixed slots. The mixer only moves past a block it has
    // played (it never allocates or frees: freeing a block made on a decoder thread takes
    // that thread's malloc arena lock, and a decoder thread that holds it and has lost its
    // turn under load held the mixer, and so every tile's sound, for 50-250 ms). libVLC's
    // thread frees the played blocks' samples, outside the lock.
    static constexpr std::size_t kSlots = 256; // 2.5 s of 10 ms blocks; libVLC is ~1.1 s ahead
    Block &slot(std::size_t i) { return m_ring[(m_head + i) % kSlots]; }
    void dropFirstLocked(); // the first waiting block is done with
    void clearLocked();

    SoundServer *m_server = nullptr;
    std::function<void(const QString &)> m_deviceReport;
    std::atomic<float> m_volume { 1.0f };
    std::atomic<int> m_mixRate { 0 }; // the rate of the mixer the tile goes to now

    std::mutex m_mutex; // the ring and the timeline: libVLC's thread against the mixer
    std::vector<Block> m_ring = std::vector<Block>(kSlots);
    std::size_t m_head = 0; // the first waiting block
    std::size_t m_count = 0; // blocks waiting
    std::size_t m_spent = 0; // played blocks before m_head whose samples are not freed yet
    bool m_paused = false;
    std::int64_t m_pausedAt = 0;
    std::int64_t m_nextFrame = -1; // where in the mixer's timeline the next sample goes

    // libVLC's decoder thread only.
    int m_inputRate = 0;
    SwrContext *m_resampler = nullptr;
    int m_resamplerFrom = 0;
    int m_resamplerTo = 0;
};

} // namespace pelorin
