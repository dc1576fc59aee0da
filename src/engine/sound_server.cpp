// SoundServer: see sound_server.h. Threads: every pa_* call runs on PulseAudio's main loop
// thread (its callbacks) or under its lock; a tile's samples are guarded by the tile's own
// lock, which is taken under the main loop's lock and never the other way round.
#include "engine/sound_server.h"
#include "engine/tile_sound.h"

#include <vlc/vlc.h>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace pelorin {

namespace {

constexpr const char *kName = "Pelorin Player";
constexpr const char *kIconName = "example.pelorin.Player";
// What a stream holds ahead of the device: enough for a busy 2-core machine to come back in
// time, little enough that a tile moved to another device, a volume change or a pause is
// heard at once. When the machine is loaded so far that the mixer's thread comes back late
// (two writes lie more than two thirds of what the stream holds apart, or the stream ran
// dry), the stream holds twice as much, up to kMostBufferUs, and after kSteadyUs without such
// a write half as much again: under video overload (30 tiles of 1080p) the mixer's thread
// was seen coming back 250 ms late, and one dry stream breaks every tile's sound.
constexpr pa_usec_t kBufferUs = 150'000;
constexpr pa_usec_t kMostBufferUs = 600'000;
constexpr std::int64_t kSteadyUs = 30'000'000;
constexpr std::int64_t kStartingUs = 3'000'000;
constexpr pa_usec_t kRequestUs = 30'000;
// When the device's clock and the system's part by more than this on a few writes in a
// row (the latency the server reports jitters on a busy machine), or by a jump at once
// (the device ran dry, or the stream just started), the mixer's timeline follows the device
// again.
constexpr std::int64_t kReanchorUs = 20'000;
constexpr int kReanchorWrites = 4;
constexpr std::int64_t kJumpUs = 60'000;
// How long a stream that no tile uses any more stays: what it holds is heard first.
constexpr std::int64_t kPlayOutUs = 400'000;
constexpr int kFallbackRate = 48000;

// A device's name as the server knows it, or the default device.
bool listed(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

void setNames(pa_proplist *props)
{
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kName);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, kIconName);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kIconName);
}

} // namespace

struct SoundServer::Mixer
{
    SoundServer *server = nullptr;
    std::string device;
    pa_stream *stream = nullptr;
    int rate = 0;
    std::int64_t framesWritten = 0; // the timeline: frames handed to the stream so far
    std::int64_t anchorFrame = 0;
    std::int64_t anchorTime = 0; // libVLC's clock when anchorFrame is heard
    bool anchored = false;
    int offWrites = 0; // writes in a row whose timeline was off the device's
    bool playing = false; // the server reports its timing: tiles can be handed over to it
    pa_usec_t bufferUs = kBufferUs; // what the stream holds now
    std::int64_t firstWrite = 0; // libVLC's clock at the first write
    std::int64_t lastWrite = 0; // ... at the last write
    std::int64_t lastLate = 0; // ... when the stream last ran (nearly) dry
    std::int64_t idleSince = 0; // libVLC's clock when its last tile left; 0: in use
    std::vector<TileSound *> tiles;
};

SoundServer::SoundServer(std::function<void()> devicesChanged)
    : m_devicesChanged(std::move(devicesChanged))
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return;
    pa_threaded_mainloop_set_name(m_loop, "pelorin-sound");
    pa_threaded_mainloop_lock(m_loop);
    connect();
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_start(m_loop);
}

SoundServer::~SoundServer()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_stopping = true;
    disconnect();
    if (m_retry)
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
    m_retry = nullptr;
    if (m_tidy)
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_tidy);
    m_tidy = nullptr;
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

QList<AudioOutputDevice> SoundServer::devices()
{
    std::lock_guard lock(m_listMutex);
    return m_list;
}

void SoundServer::add(TileSound *tile)
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_tiles.push_back(tile);
    assign();
    pa_threaded_mainloop_unlock(m_loop);
}

void SoundServer::remove(TileSound *tile)
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_tiles.erase(std::remove(m_tiles.begin(), m_tiles.end(), tile), m_tiles.end());
    for (auto &[name, mixer] : m_mixers)
        mixer->tiles.erase(std::remove(mixer->tiles.begin(), mixer->tiles.end(), tile),
                           mixer->tiles.end());
    assign();
    pa_threaded_mainloop_unlock(m_loop);
}

void SoundServer::setDevice(TileSound *tile, const QString &deviceId)
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    tile->wantedDevice = deviceId.toStdString();
    assign();
    pa_threaded_mainloop_unlock(m_loop);
}

void SoundServer::setStarted(TileSound *tile, bool started)
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    tile->started = started;
    assign();
    pa_threaded_mainloop_unlock(m_loop);
}

int SoundServer::rateFor(TileSound *tile)
{
    if (!m_loop)
        return kFallbackRate;
    pa_threaded_mainloop_lock(m_loop);
    int rate = kFallbackRate;
    for (const Sink &sink : m_sinks) {
        if (sink.name == tile->device && sink.rate > 0)
            rate = sink.rate;
    }
    pa_threaded_mainloop_unlock(m_loop);
    return rate;
}

void SoundServer::connect()
{
    pa_proplist *props = pa_proplist_new();
    setNames(props);
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), kName, props);
    pa_proplist_free(props);
    if (!m_context) {
        scheduleReconnect();
        return;
    }
    pa_context_set_state_callback(m_context, contextState, this);
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context *, pa_subscription_event_type_t type, std::uint32_t, void *self) {
            const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            if (facility == PA_SUBSCRIPTION_EVENT_SERVER
                || (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE))
                static_cast<SoundServer *>(self)->refreshDevices();
        },
        this);
    // Never start a server of our own: the user's session has one, or has none on purpose.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        scheduleReconnect();
}

void SoundServer::disconnect()
{
    while (!m_mixers.empty())
        closeMixer(m_mixers.begin()->first);
    for (TileSound *tile : m_tiles)
        tile->device.clear();
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    m_context = nullptr;
    m_listingSinks = false;
    m_refreshAgain = false;
}

void SoundServer::scheduleReconnect()
{
    if (m_retry || m_stopping)
        return;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
    timeval when {};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(kReconnectMs) * 1000);
    m_retry = api->time_new(
        api, &when,
        [](pa_mainloop_api *api, pa_time_event *event, const timeval *, void *data) {
            auto *self = static_cast<SoundServer *>(data);
            api->time_free(event);
            self->m_retry = nullptr;
            if (self->m_stopping)
                return;
            if (!self->m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(self->m_context))) {
                self->disconnect();
                self->connect();
            } else {
                self->assign(); // a stream failed: open what is needed again
            }
        },
        this);
}

void SoundServer::contextState(pa_context *c, void *data)
{
    auto *self = static_cast<SoundServer *>(data);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        pa_operation_unref(pa_context_subscribe(
            c, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        self->refreshDevices();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // The server went away: the streams went with it. The tiles go on decoding (their
        // samples are dropped as their time passes) until the server is back.
        while (!self->m_mixers.empty())
            self->closeMixer(self->m_mixers.begin()->first);
        for (TileSound *tile : self->m_tiles)
            tile->device.clear();
        self->scheduleReconnect();
        break;
    default:
        break;
    }
}

void SoundServer::refreshDevices()
{
    if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return;
    if (m_listingSinks) {
        m_refreshAgain = true;
        return;
    }
    m_listingSinks = true;
    m_listing.clear();
    // Answered in order: the default device first, then the devices.
    if (pa_operation *op = pa_context_get_server_info(m_context, serverListed, this))
        pa_operation_unref(op);
    if (pa_operation *op = pa_context_get_sink_info_list(m_context, sinkListed, this))
        pa_operation_unref(op);
    else
        m_listingSinks = false;
}

void SoundServer::serverListed(pa_context *, const pa_server_info *info, void *data)
{
    auto *self = static_cast<SoundServer *>(data);
    self->m_defaultSink = info && info->default_sink_name ? info->default_sink_name : "";
}

void SoundServer::sinkListed(pa_context *, const pa_sink_info *info, int eol, void *data)
{
    auto *self = static_cast<SoundServer *>(data);
    if (eol == 0 && info) {
        Sink sink;
        sink.name = info->name ? info->name : "";
        sink.description = info->description ? info->description : sink.name;
        sink.rate = int(info->sample_spec.rate);
        if (!sink.name.empty())
            self->m_listing.push_back(std::move(sink));
        return;
    }
    self->m_sinks = std::move(self->m_listing);
    self->m_listing.clear();
    self->m_listingSinks = false;
    {
        QList<AudioOutputDevice> list;
        for (const Sink &sink : self->m_sinks)
            list.append(
                { QString::fromStdString(sink.name), QString::fromStdString(sink.description) });
        std::unique_lock lock(self->m_listMutex);
        const bool changed = self->m_list != list;
        self->m_list = list;
        lock.unlock();
        if (changed && self->m_devicesChanged)
            self->m_devicesChanged();
    }
    self->assign();
    if (self->m_refreshAgain) {
        self->m_refreshAgain = false;
        self->refreshDevices();
    }
}

void SoundServer::assign()
{
    const bool ready = m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    std::vector<std::string> names;
    for (const Sink &sink : m_sinks)
        names.push_back(sink.name);
    std::string fallback = listed(names, m_defaultSink) ? m_defaultSink : std::string();
    if (fallback.empty() && !names.empty())
        fallback = names.front();
    auto rateOf = [this](const std::string &name) {
        for (const Sink &sink : m_sinks) {
            if (sink.name == name)
                return sink.rate > 0 ? sink.rate : kFallbackRate;
        }
        return kFallbackRate;
    };

    // Where each tile goes: its chosen device while the server lists it, else the default.
    std::vector<std::string> inUse;
    for (TileSound *tile : m_tiles) {
        std::string target;
        if (ready)
            target = listed(names, tile->wantedDevice) ? tile->wantedDevice : fallback;
        tile->device = target;
        const QString shown = QString::fromStdString(target);
        if (!target.empty() && shown != tile->reportedDevice) {
            tile->reportedDevice = shown;
            tile->reportDevice(shown);
        }
        if (tile->started && !target.empty() && !listed(inUse, target))
            inUse.push_back(target);
        // A tile moved to another device is heard where it was until the new device's
        // stream plays, so that the move leaves no gap.
        if (tile->started && !target.empty() && !tile->mixedBy.empty() && tile->mixedBy != target
            && m_mixers.count(tile->mixedBy)
            && (!m_mixers.count(target) || !m_mixers[target]->playing)
            && !listed(inUse, tile->mixedBy))
            inUse.push_back(tile->mixedBy);
    }

    // One stream per device in use, none for the others. A stream no tile uses any more
    // plays out what it holds before it closes (the tail of a tile moved away).
    std::vector<std::string> unused;
    const std::int64_t now = libvlc_clock();
    for (const auto &[name, mixer] : m_mixers) {
        if (listed(inUse, name)) {
            mixer->idleSince = 0;
            continue;
        }
        if (mixer->idleSince == 0)
            mixer->idleSince = now;
        if (!ready || !mixer->playing || now - mixer->idleSince >= kPlayOutUs)
            unused.push_back(name);
        else
            scheduleTidy();
    }
    for (const std::string &name : unused)
        closeMixer(name);
    if (ready) {
        for (const std::string &name : inUse) {
            if (!m_mixers.count(name))
                openMixer(name, rateOf(name));
        }
    }
    for (auto &[name, mixer] : m_mixers)
        mixer->tiles.clear();
    for (TileSound *tile : m_tiles) {
        std::string on;
        if (tile->started && !tile->device.empty()) {
            const auto target = m_mixers.find(tile->device);
            const auto before = m_mixers.find(tile->mixedBy);
            if (target != m_mixers.end() && (target->second->playing || before == m_mixers.end()))
                on = tile->device;
            else if (before != m_mixers.end())
                on = tile->mixedBy;
        }
        if (on != tile->mixedBy) {
            tile->mixedBy = on;
            tile->moveToMixer(on.empty() ? 0 : m_mixers[on]->rate); // a new timeline
        }
        if (!on.empty())
            m_mixers[on]->tiles.push_back(tile);
    }
}

void SoundServer::scheduleTidy()
{
    if (m_tidy || m_stopping)
        return;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
    timeval when {};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(kPlayOutUs) + 10'000);
    m_tidy = api->time_new(
        api, &when,
        [](pa_mainloop_api *api, pa_time_event *event, const timeval *, void *data) {
            auto *self = static_cast<SoundServer *>(data);
            api->time_free(event);
            self->m_tidy = nullptr;
            self->assign();
        },
        this);
}

void SoundServer::openMixer(const std::string &device, int rate)
{

    pa_sample_spec sampleFormat {};
    sampleFormat.format = PA_SAMPLE_FLOAT32NE;
    sampleFormat.rate = std::uint32_t(rate);
    sampleFormat.channels = 2;
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_proplist *props = pa_proplist_new();
    setNames(props);
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, kName);
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "video");
    pa_stream *stream = pa_stream_new_with_proplist(m_context, kName, &sampleFormat, &map, props);
    pa_proplist_free(props);
    if (!stream)
        return;
    auto mixer = std::make_unique<Mixer>();
    mixer->server = this;
    mixer->device = device;
    mixer->stream = stream;
    mixer->rate = rate;
    pa_stream_set_write_callback(stream, streamWrite, mixer.get());
    pa_stream_set_state_callback(stream, streamState, mixer.get());
    pa_stream_set_underflow_callback(stream, streamUnderflow, mixer.get());
    const pa_buffer_attr attr = bufferFor(kBufferUs, rate);
    // The stream stays on its device: when the device goes away the stream ends, and its
    // tiles go to the default device's mixer.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                                         | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(stream, device.c_str(), &attr, flags, nullptr, nullptr) < 0) {
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return;
    }
    m_mixers.emplace(device, std::move(mixer));
}

void SoundServer::closeMixer(std::string device)
{
    auto it = m_mixers.find(device);
    if (it == m_mixers.end())
        return;
    pa_stream *stream = it->second->stream;
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    m_mixers.erase(it);
    for (TileSound *tile : m_tiles) {
        if (tile->mixedBy == device) {
            tile->mixedBy.clear();
            tile->moveToMixer(0);
        }
    }
}

void SoundServer::streamState(pa_stream *stream, void *data)
{
    auto *mixer = static_cast<Mixer *>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
        return;
    // Its device went away (or the server ended the stream): its tiles are placed again
    // once the device list has caught up.
    SoundServer *self = mixer->server;
    self->closeMixer(mixer->device);
    self->refreshDevices();
    self->scheduleReconnect();
}

pa_buffer_attr SoundServer::bufferFor(pa_usec_t bufferUs, int rate)
{
    pa_sample_spec sampleFormat {};
    sampleFormat.format = PA_SAMPLE_FLOAT32NE;
    sampleFormat.rate = std::uint32_t(rate);
    sampleFormat.channels = 2;
    pa_buffer_attr attr {};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(pa_usec_to_bytes(bufferUs, &sampleFormat));
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(pa_usec_to_bytes(kRequestUs, &sampleFormat));
    attr.fragsize = std::uint32_t(-1);
    return attr;
}

void SoundServer::resizeBuffer(Mixer *mixer, std::uint64_t bufferUs)
{
    if (bufferUs == mixer->bufferUs)
        return;
    mixer->bufferUs = bufferUs;
    const pa_buffer_attr attr = bufferFor(bufferUs, mixer->rate);
    if (pa_operation *op = pa_stream_set_buffer_attr(mixer->stream, &attr, nullptr, nullptr))
        pa_operation_unref(op);
}

void SoundServer::ranLate(Mixer *mixer)
{
    mixer->lastLate = libvlc_clock();
    resizeBuffer(mixer, std::min(mixer->bufferUs * 2, kMostBufferUs));
}

void SoundServer::streamUnderflow(pa_stream *, void *data)
{
    auto *mixer = static_cast<Mixer *>(data);
    if (mixer->firstWrite > 0 && libvlc_clock() - mixer->firstWrite > kStartingUs)
        mixer->server->ranLate(mixer);
}

void SoundServer::streamWrite(pa_stream *, std::size_t bytes, void *data)
{
    auto *mixer = static_cast<Mixer *>(data);
    mixer->server->write(mixer, bytes);
}

void SoundServer::write(Mixer *mixer, std::size_t bytes)
{
    const std::int64_t now = libvlc_clock();
    pa_usec_t latency = 0;
    int negative = 0;
    const bool timed = pa_stream_get_latency(mixer->stream, &latency, &negative) == 0;
    if (timed && !mixer->playing) {
        // The stream's timing is known: tiles waiting to be handed over join in this very
        // write, which continues what their old stream holds.
        mixer->playing = true;
        const std::string device = mixer->device;
        assign();
        const auto still = m_mixers.find(device);
        if (still == m_mixers.end() || still->second.get() != mixer)
            return;
    }
    // Back later than most of what the stream holds lasts: the machine is loaded. (A device
    // that starts can take a second or two before it asks for more: not judged.)
    if (mixer->firstWrite == 0)
        mixer->firstWrite = now;
    if (now - mixer->firstWrite > kStartingUs
        && now - mixer->lastWrite > std::int64_t(mixer->bufferUs) * 2 / 3) {
        ranLate(mixer);
    } else if (mixer->bufferUs > kBufferUs && now - mixer->lastLate > kSteadyUs) {
        mixer->lastLate = now;
        resizeBuffer(mixer, std::max(mixer->bufferUs / 2, kBufferUs));
    }
    mixer->lastWrite = now;
    // When the first frame written now is heard: the device's latency from now.
    std::int64_t heard = now;
    if (timed && !negative)
        heard = now + std::int64_t(latency);
    auto timeOf = [mixer](std::int64_t frame) {
        return mixer->anchorTime + (frame - mixer->anchorFrame) * 1'000'000 / mixer->rate;
    };
    const std::int64_t error = timeOf(mixer->framesWritten) - heard;
    mixer->offWrites = std::llabs(error) > kReanchorUs ? mixer->offWrites + 1 : 0;
    if (!mixer->anchored || std::llabs(error) > kJumpUs || mixer->offWrites >= kReanchorWrites) {
        mixer->offWrites = 0;
        mixer->anchored = true;
        mixer->anchorFrame = mixer->framesWritten;
        mixer->anchorTime = heard;
    }

    // All that the server asks for is written, in as many pieces as it takes: one piece is
    // at most a memory block (65 KiB, some 170 ms), less than a stream holds once it has
    // grown to 300 ms or more. Left short, a stream that ran dry waited for the rest before it
    // played again, and the server, which had asked for it already, asked for nothing more:
    // the device stayed silent until its stream closed.
    constexpr std::size_t kFrameBytes = 2 * sizeof(float);
    std::size_t left = bytes;
    while (left >= kFrameBytes) {
        void *data = nullptr;
        std::size_t size = left;
        if (pa_stream_begin_write(mixer->stream, &data, &size) < 0 || !data)
            return;
        const int frames = int(std::min(size, left) / kFrameBytes);
        if (frames <= 0) {
            pa_stream_cancel_write(mixer->stream);
            return;
        }
        auto *out = static_cast<float *>(data);
        std::memset(out, 0, std::size_t(frames) * kFrameBytes);
        const std::int64_t firstTime = timeOf(mixer->framesWritten);
        for (TileSound *tile : mixer->tiles)
            tile->mixInto(out, frames, mixer->framesWritten, firstTime, mixer->rate);
        pa_stream_write(mixer->stream, out, std::size_t(frames) * kFrameBytes, nullptr, 0,
                        PA_SEEK_RELATIVE);
        mixer->framesWritten += frames;
        left -= std::size_t(frames) * kFrameBytes;
    }
}

} // namespace pelorin
