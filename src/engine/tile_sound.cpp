// TileSound: see tile_sound.h. libVLC hands each block of samples with the time it is to be
// heard at, as long before that time as it decodes ahead (its output here reports no
// latency, so libVLC corrects nothing itself); the mixer places every block at that time.
#include "engine/tile_sound.h"
#include "engine/sound_server.h"

#include <vlc/vlc.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace pelorin {

namespace {

// Blocks that follow each other within this much of their stated time are played back to
// back, so rounding and a device clock that drifts a little never click.
constexpr std::int64_t kContinuityUs = 25'000;
// Blocks whose time is this far in the past are dropped as they arrive (no mixer takes
// them: the sound server is away, or the tile is on no device).
constexpr std::int64_t kStaleUs = 200'000;
// Played blocks freed per block handed over: more than the one the mixer plays meanwhile.
constexpr std::size_t kCollect = 8;

std::int64_t now()
{
    return libvlc_clock();
}

TileSound *self(void *opaque)
{
    return static_cast<TileSound *>(opaque);
}

} // namespace

TileSound::TileSound(SoundServer *server, std::function<void(const QString &)> deviceReport)
    : m_server(server)
    , m_deviceReport(std::move(deviceReport))
{
}

TileSound::~TileSound()
{
    swr_free(&m_resampler);
}

void TileSound::attach(libvlc_media_player_t *mp)
{
    libvlc_audio_set_callbacks(
        mp,
        [](void *o, const void *samples, unsigned count, std::int64_t pts) {
            self(o)->play(samples, count, pts);
        },
        [](void *o, std::int64_t date) { self(o)->pause(date); },
        [](void *o, std::int64_t date) { self(o)->resume(date); },
        [](void *o, std::int64_t) { self(o)->flush(); }, [](void *o) { self(o)->drain(); }, this);
    libvlc_audio_set_format_callbacks(
        mp,
        [](void **o, char *format, unsigned *rate, unsigned *channels) {
            return self(*o)->setup(format, rate, channels);
        },
        [](void *o) { self(o)->cleanup(); });
    m_server->add(this);
}

void TileSound::detach()
{
    m_server->remove(this);
}

int TileSound::setup(char *format, unsigned *rate, unsigned *channels)
{
    // libVLC 3's memory output takes 16-bit samples only; it downmixes to stereo and
    // resamples to the rate asked for: that of the device the tile goes to.
    std::memcpy(format, "S16N", 4);
    *channels = 2;
    const int mixRate = m_server->rateFor(this);
    m_inputRate = mixRate > 0 ? mixRate : int(*rate);
    *rate = unsigned(m_inputRate);
    {
        std::lock_guard lock(m_mutex);
        clearLocked();
        m_paused = false;
    }
    m_server->setStarted(this, true);
    return 0;
}

void TileSound::cleanup()
{
    m_server->setStarted(this, false);
    std::lock_guard lock(m_mutex);
    clearLocked();
}

void TileSound::play(const void *samples, unsigned count, std::int64_t pts)
{
    if (count == 0 || m_inputRate <= 0)
        return;
    const int to = m_mixRate.load(std::memory_order_relaxed);
    Block block;
    block.pts = pts;
    const auto *in = static_cast<const std::int16_t *>(samples);
    if (to <= 0 || to == m_inputRate) {
        block.rate = m_inputRate;
        block.samples.assign(in, in + std::size_t(count) * 2);
    } else {
        // The tile moved to a device of another rate since libVLC set its output up.
        if (!m_resampler || m_resamplerFrom != m_inputRate || m_resamplerTo != to) {
            swr_free(&m_resampler);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_S16, to, &stereo,
                                    AV_SAMPLE_FMT_S16, m_inputRate, 0, nullptr)
                    < 0
                || swr_init(m_resampler) < 0) {
                swr_free(&m_resampler);
                return;
            }
            m_resamplerFrom = m_inputRate;
            m_resamplerTo = to;
        }
        const int room = swr_get_out_samples(m_resampler, int(count));
        if (room <= 0)
            return;
        block.rate = to;
        block.samples.resize(std::size_t(room) * 2);
        auto *out = reinterpret_cast<std::uint8_t *>(block.samples.data());
        const auto *src = static_cast<const std::uint8_t *>(samples);
        const int made = swr_convert(m_resampler, &out, room, &src, int(count));
        if (made <= 0)
            return;
        block.samples.resize(std::size_t(made) * 2);
    }
    const std::int64_t stale = now() - kStaleUs;
    // Played blocks' samples leave the ring here and are freed once the lock is given back.
    std::array<std::vector<std::int16_t>, kCollect> played;
    std::lock_guard lock(m_mutex);
    while (m_count > 0) {
        const Block &b = slot(0);
        if (b.pts + std::int64_t(b.frames()) * 1'000'000 / b.rate >= stale)
            break;
        dropFirstLocked();
    }
    if (m_count == kSlots)
        dropFirstLocked(); // never seen: libVLC hands over about a second
    for (std::vector<std::int16_t> &samples : played) {
        if (m_spent == 0)
            break;
        m_ring[(m_head + kSlots - m_spent) % kSlots].samples.swap(samples);
        --m_spent;
    }
    Block &tail = slot(m_count);
    if (m_count + m_spent == kSlots)
        --m_spent; // the tail held played samples: they leave with `block`
    tail.samples.swap(block.samples);
    tail.pts = block.pts;
    tail.rate = block.rate;
    tail.offset = 0;
    ++m_count;
}

void TileSound::pause(std::int64_t date)
{
    std::lock_guard lock(m_mutex);
    m_paused = true;
    m_pausedAt = date;
}

void TileSound::resume(std::int64_t date)
{
    // libVLC's clock moves on by the time spent paused: so do the blocks that wait.
    std::lock_guard lock(m_mutex);
    if (m_paused) {
        const std::int64_t shift = date - m_pausedAt;
        for (std::size_t i = 0; i < m_count; ++i)
            slot(i).pts += shift;
    }
    m_paused = false;
    m_nextFrame = -1;
}

void TileSound::speedChanged(double from, double to, std::int64_t date)
{
    if (!(from > 0.0) || !(to > 0.0) || from == to)
        return;
    std::lock_guard lock(m_mutex);
    // A paused tile's moments stand still at the pause (resume() moves them on).
    const std::int64_t since = m_paused ? m_pausedAt : date;
    for (std::size_t i = 0; i < m_count; ++i) {
        Block &block = slot(i);
        if (block.pts > since)
            block.pts = since + std::int64_t(double(block.pts - since) * from / to);
    }
}

void TileSound::flush()
{
    std::lock_guard lock(m_mutex);
    clearLocked();
}

void TileSound::drain()
{
    // The medium ended: libVLC stops the output after this, so wait until what waits has
    // been heard (at most 2 s; a tile on no device has nothing to wait for).
    std::int64_t end = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_paused || m_count == 0)
            return;
        const Block &b = slot(m_count - 1);
        end = b.pts + std::int64_t(b.frames()) * 1'000'000 / b.rate;
    }
    const std::int64_t wait = std::clamp<std::int64_t>(end - now(), 0, 2'000'000);
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
}

void TileSound::dropFirstLocked()
{
    m_head = (m_head + 1) % kSlots;
    --m_count;
    ++m_spent;
}

void TileSound::clearLocked()
{
    m_head = (m_head + m_count) % kSlots;
    m_spent += m_count;
    m_count = 0;
    m_nextFrame = -1;
}

void TileSound::moveToMixer(int rate)
{
    m_mixRate.store(rate, std::memory_order_relaxed);
    std::lock_guard lock(m_mutex);
    m_nextFrame = -1; // a new timeline
    if (rate <= 0)
        return;
    // What waits (about a second, libVLC decodes that far ahead) is heard on the new device
    // too: resampled once here when its rate differs, rather than dropped.
    SwrContext *resampler = nullptr;
    int from = 0;
    // A move is rare: here the mixer's thread allocates, as it never does while it mixes.
    for (std::size_t i = 0; i < m_count; ++i) {
        Block &b = slot(i);
        if (b.rate == rate || b.rate <= 0 || b.offset >= b.frames())
            continue;
        if (!resampler || from != b.rate) {
            swr_free(&resampler);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, rate, &stereo,
                                    AV_SAMPLE_FMT_S16, b.rate, 0, nullptr)
                    < 0
                || swr_init(resampler) < 0) {
                swr_free(&resampler);
                return; // dropped by the mixer as made for another rate
            }
            from = b.rate;
        }
        const int count = int(b.frames() - b.offset);
        const int room = swr_get_out_samples(resampler, count);
        if (room <= 0)
            continue;
        std::vector<std::int16_t> converted(std::size_t(room) * 2);
        auto *out = reinterpret_cast<std::uint8_t *>(converted.data());
        const auto *src = reinterpret_cast<const std::uint8_t *>(b.samples.data() + b.offset * 2);
        const int made = swr_convert(resampler, &out, room, &src, count);
        if (made < 0)
            continue;
        converted.resize(std::size_t(made) * 2);
        b.pts += std::int64_t(b.offset) * 1'000'000 / b.rate;
        b.samples = std::move(converted);
        b.offset = 0;
        b.rate = rate;
    }
    swr_free(&resampler);
}

void TileSound::mixInto(float *out, int frames, std::int64_t firstFrame, std::int64_t firstTime,
                        int rate)
{
    const float volume = std::clamp(m_volume.load(std::memory_order_relaxed), 0.0f, 1.0f);
    const float gain = volume * volume * volume * (1.0f / 32768.0f);
    const std::int64_t end = firstFrame + frames;
    const std::int64_t continuity = kContinuityUs * rate / 1'000'000;
    std::lock_guard lock(m_mutex);
    if (m_paused)
        return;
    while (m_count > 0) {
        Block &b = slot(0);
        const std::int64_t remaining = std::int64_t(b.frames() - b.offset);
        if (b.rate != rate || remaining <= 0) {
            dropFirstLocked(); // made for the mixer the tile left
            continue;
        }
        const std::int64_t time = b.pts + std::int64_t(b.offset) * 1'000'000 / rate;
        std::int64_t at = firstFrame
            + std::int64_t(std::llround(double(time - firstTime) * rate / 1'000'000.0));
        if (m_nextFrame >= 0 && std::llabs(at - m_nextFrame) <= continuity)
            at = m_nextFrame;
        if (at < firstFrame) { // its time has passed: drop what is late
            const std::int64_t late = std::min(remaining, firstFrame - at);
            b.offset += std::size_t(late);
            m_nextFrame = at + late;
            if (late == remaining)
                dropFirstLocked();
            continue;
        }
        if (at >= end)
            break; // not yet
        const std::int64_t n = std::min(remaining, end - at);
        if (gain > 0.0f) {
            const std::int16_t *src = b.samples.data() + b.offset * 2;
            float *dst = out + (at - firstFrame) * 2;
            for (std::int64_t i = 0; i < n * 2; ++i)
                dst[i] += gain * float(src[i]);
        }
        b.offset += std::size_t(n);
        m_nextFrame = at + n;
        if (n == remaining)
            dropFirstLocked();
        else
            break; // the rest is for the next call
    }
}

} // namespace pelorin
