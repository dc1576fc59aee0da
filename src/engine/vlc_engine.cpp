// The libVLC engine: players, equalizers, audio devices, reports and the frame path.
//
// Threads: every public function runs on the UI thread and returns at once. What touches a
// libVLC player (making it, opening, seeking, stopping) runs on the command runner's
// workers, in order per player, so a slow sound output or a busy machine never stalls the
// window. libVLC calls eventCallback() on its own threads (and, for set_time(),
// synchronously on the worker), and the four video callbacks on each player's video output
// thread. Those callbacks never call back into a player (stop() or set_time() from there
// hangs libVLC) and never wait for the UI thread: they copy what they need and post a
// report, or convert one frame into the target's buffer under the player's frame lock.
#include "engine/vlc_engine.h"
#include "media/aligned_memory.h"

#include <vlc/vlc.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <QSize>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorin {

namespace {

// Instance options. One decoding thread per stream: with many players the streams already
// keep the cores busy, and frame threading only adds copies and latency (10-30 % CPU saved,
// measured). No hardware decoding on these machines, and no probing for it at every start.
const char *const kInstanceArgs[] = {
    "--quiet",
    "--no-video-title-show",
    "--no-osd",
    "--no-snapshot-preview",
    "--avcodec-threads=1",
    "--avcodec-hw=none",
    "--no-stats",
};

// Bilinear interpolation between the two nearest source pixels in each direction, as a
// low-quality (bilinear) image filter does. SWS_BILINEAR would widen the filter with the
// scale factor (an area filter): twice the cost for tiles a third of the video's size.
constexpr int kScaleFilter = SWS_FAST_BILINEAR;

} // namespace

// One engine player and everything its callbacks touch. Lives until shutdown(), so the
// opaque pointer handed to libVLC stays valid for as long as libVLC can call back.
struct VlcEngine::Player
{
    ReportSink *sink = nullptr;
    std::int64_t id = 0;
    QStringList options;
    bool released = false; // UI thread: releasePlayer() or shutdown() has run
    CommandRunner::Lane lane;
    // Made, used and released by the player's commands on the runner's workers; once the
    // workers have ended, shutdown() hands it to one stopper thread that stops and releases
    // it. Null if libVLC could not make the player.
    libvlc_media_player_t *mp = nullptr;

    std::mutex mediaMutex; // guards `media` against the format callback
    libvlc_media_t *media = nullptr;

    std::atomic<bool> silenced { false }; // set by shutdown(): post nothing any more
    std::atomic<std::int64_t> timeMs { 0 };
    std::atomic<std::int64_t> lengthMs { 0 };

    // Frame path: touched by the video thread, and by setFrameTarget()/shutdown() under
    // frameMutex so that no frame call is in flight once they return.
    std::mutex frameMutex;
    FrameTarget *target = nullptr;
    uchar *planes = nullptr; // one I420 picture at the visible size
    std::size_t planesCapacity = 0;
    unsigned pitches[3] = {};
    unsigned lines[3] = {};
    int width = 0; // I420 picture size (visible area, rotation applied)
    int height = 0;
    QSize displaySize; // with square pixels
    SwsContext *sws = nullptr;
    SwsContext *swsColourSet = nullptr; // the context whose colour matrix was last set
    QSize reportedSize;

    void post(const EngineReport &report)
    {
        if (!silenced.load(std::memory_order_acquire) && sink)
            sink->postReport(report);
    }

    // The player's last command, on whichever thread owns it then. Stop waits for the
    // player's threads: never under the frame lock (a frame in flight must be able to
    // finish). Releasing ends its callbacks.
    void stopAndRelease()
    {
        libvlc_media_player_stop(mp);
        libvlc_media_player_release(mp);
        mp = nullptr;
        std::lock_guard lock(mediaMutex);
        if (media)
            libvlc_media_release(media);
        media = nullptr;
    }

    ~Player()
    {
        sws_freeContext(sws);
        aligned::release(planes);
    }
};

namespace {

using Player = VlcEngine::Player;

// libVLC event thread (or the UI thread for events fired synchronously by a command).
void eventCallback(const libvlc_event_t *event, void *opaque)
{
    auto *p = static_cast<Player *>(opaque);
    EngineReport r;
    r.playerId = p->id;
    switch (event->type) {
    case libvlc_MediaPlayerTimeChanged:
        p->timeMs.store(event->u.media_player_time_changed.new_time);
        r.kind = EngineReport::Kind::Position;
        r.positionMs = p->timeMs.load();
        r.durationMs = p->lengthMs.load();
        break;
    case libvlc_MediaPlayerLengthChanged:
        p->lengthMs.store(event->u.media_player_length_changed.new_length);
        r.kind = EngineReport::Kind::Position;
        r.positionMs = p->timeMs.load();
        r.durationMs = p->lengthMs.load();
        break;
    case libvlc_MediaPlayerPlaying:
        r.kind = EngineReport::Kind::Playing;
        r.playing = true;
        break;
    case libvlc_MediaPlayerPaused:
    case libvlc_MediaPlayerStopped:
    case libvlc_MediaPlayerEndReached:
    case libvlc_MediaPlayerEncounteredError:
        r.kind = EngineReport::Kind::Playing;
        r.playing = false;
        break;
    case libvlc_MediaPlayerAudioVolume:
        r.kind = EngineReport::Kind::Volume;
        r.volume = double(event->u.media_player_audio_volume.volume);
        break;
    case libvlc_MediaPlayerAudioDevice:
        r.kind = EngineReport::Kind::AudioDevice;
        r.audioDevice = QString::fromUtf8(event->u.media_player_audio_device.device);
        break;
    default:
        return;
    }
    p->post(r);
}

const libvlc_event_type_t kEvents[] = {
    libvlc_MediaPlayerTimeChanged,      libvlc_MediaPlayerLengthChanged,
    libvlc_MediaPlayerPlaying,          libvlc_MediaPlayerPaused,
    libvlc_MediaPlayerStopped,          libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerAudioVolume,
    libvlc_MediaPlayerAudioDevice,
};

struct Geometry
{
    int width = 0; // visible size, rotation applied
    int height = 0;
    unsigned sarNum = 1;
    unsigned sarDen = 1;
};

bool transposes(libvlc_video_orient_t orientation)
{
    return orientation == libvlc_video_orient_left_top
        || orientation == libvlc_video_orient_left_bottom
        || orientation == libvlc_video_orient_right_top
        || orientation == libvlc_video_orient_right_bottom;
}

// The format callback is handed the coded size (640x368 for a 640x360 H.264 stream, with
// rotation already applied); the visible size and the pixel aspect come from the medium's
// video track. Falls back to the coded size when the track does not say.
Geometry probeGeometry(Player *p, unsigned codedWidth, unsigned codedHeight)
{
    Geometry g;
    g.width = int(codedWidth);
    g.height = int(codedHeight);
    libvlc_media_t *media = nullptr;
    {
        std::lock_guard lock(p->mediaMutex);
        media = p->media;
        if (media)
            libvlc_media_retain(media);
    }
    if (!media)
        return g;
    libvlc_media_track_t **tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    for (unsigned i = 0; i < count; ++i) {
        const libvlc_media_track_t *t = tracks[i];
        if (t->i_type != libvlc_track_video || !t->video || !t->video->i_width
            || !t->video->i_height)
            continue;
        unsigned w = t->video->i_width;
        unsigned h = t->video->i_height;
        unsigned sarNum = t->video->i_sar_num;
        unsigned sarDen = t->video->i_sar_den;
        if (transposes(t->video->i_orientation)) {
            std::swap(w, h);
            std::swap(sarNum, sarDen);
        }
        if (w <= codedWidth && h <= codedHeight) {
            g.width = int(w);
            g.height = int(h);
        }
        if (sarNum && sarDen) {
            g.sarNum = sarNum;
            g.sarDen = sarDen;
        }
        break;
    }
    if (tracks)
        libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(media);
    return g;
}

// Video output thread, at every (re)start of the picture. Cheap and repeatable: it runs
// several times per start.
unsigned formatCallback(void **opaque, char *chroma, unsigned *width, unsigned *height,
                        unsigned *pitches, unsigned *lines)
{
    auto *p = static_cast<Player *>(*opaque);
    const Geometry g = probeGeometry(p, *width, *height);
    if (g.width <= 0 || g.height <= 0)
        return 0;

    std::memcpy(chroma, "I420", 4);
    *width = unsigned(g.width);
    *height = unsigned(g.height);
    const unsigned chromaWidth = (unsigned(g.width) + 1) / 2;
    const unsigned chromaHeight = (unsigned(g.height) + 1) / 2;
    pitches[0] = unsigned(aligned::roundUp(unsigned(g.width)));
    pitches[1] = pitches[2] = unsigned(aligned::roundUp(chromaWidth));
    lines[0] = unsigned(g.height);
    lines[1] = lines[2] = chromaHeight;
    const std::size_t needed = std::size_t(pitches[0]) * lines[0]
        + 2 * std::size_t(pitches[1]) * lines[1] + aligned::kAlignment;

    QSize display(int(std::lround(double(g.width) * g.sarNum / g.sarDen)), g.height);
    if (display.width() <= 0)
        display.setWidth(g.width);

    bool sizeChanged = false;
    {
        std::lock_guard lock(p->frameMutex);
        if (p->planesCapacity < needed) {
            aligned::release(p->planes);
            p->planes = aligned::allocate(aligned::roundUp(needed));
            p->planesCapacity = p->planes ? aligned::roundUp(needed) : 0;
            if (!p->planes)
                return 0;
        }
        std::memcpy(p->pitches, pitches, sizeof(p->pitches));
        std::memcpy(p->lines, lines, sizeof(p->lines));
        p->width = g.width;
        p->height = g.height;
        p->displaySize = display;
        sizeChanged = p->reportedSize != display;
        p->reportedSize = display;
    }
    if (sizeChanged) {
        EngineReport r;
        r.kind = EngineReport::Kind::VideoSize;
        r.playerId = p->id;
        r.width = display.width();
        r.height = display.height();
        p->post(r);
    }
    return 1;
}

void cleanupCallback(void *) { } // the picture buffer is kept for the next start

// Video output thread: hands libVLC the one I420 picture to decode into.
void *lockCallback(void *opaque, void **planes)
{
    auto *p = static_cast<Player *>(opaque);
    planes[0] = p->planes;
    planes[1] = p->planes + std::size_t(p->pitches[0]) * p->lines[0];
    planes[2] = static_cast<uchar *>(planes[1]) + std::size_t(p->pitches[1]) * p->lines[1];
    return nullptr;
}

void unlockCallback(void *, void *, void *const *) { }

// Video output thread, when the picture is due: convert and scale it straight into the
// target's buffer, at the size the target asks for (bilinear).
void displayCallback(void *opaque, void *)
{
    auto *p = static_cast<Player *>(opaque);
    std::lock_guard lock(p->frameMutex);
    if (!p->target || !p->planes || p->width <= 0 || p->height <= 0)
        return;
    const FrameTarget::Buffer buffer = p->target->beginFrame(p->displaySize);
    if (!buffer.bits || buffer.size.isEmpty())
        return;
    p->sws = sws_getCachedContext(p->sws, p->width, p->height, AV_PIX_FMT_YUV420P,
                                  buffer.size.width(), buffer.size.height(), AV_PIX_FMT_RGB32,
                                  kScaleFilter, nullptr, nullptr, nullptr);
    if (!p->sws)
        return;
    if (p->swsColourSet != p->sws) {
        // Untagged video: HD pictures use BT.709, smaller ones BT.601 (what encoders assume).
        const int space = p->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        sws_setColorspaceDetails(p->sws, sws_getCoefficients(space), 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        p->swsColourSet = p->sws;
    }
    const uint8_t *src[4]
        = { p->planes, p->planes + std::size_t(p->pitches[0]) * p->lines[0], nullptr, nullptr };
    src[2] = src[1] + std::size_t(p->pitches[1]) * p->lines[1];
    const int srcStride[4] = { int(p->pitches[0]), int(p->pitches[1]), int(p->pitches[2]), 0 };
    uint8_t *dst[4] = { buffer.bits, nullptr, nullptr, nullptr };
    const int dstStride[4] = { buffer.stride, 0, 0, 0 };
    sws_scale(p->sws, src, srcStride, 0, p->height, dst, dstStride);
    p->target->endFrame();
}

} // namespace

VlcEngine::VlcEngine(ReportSink *sink)
    : m_sink(sink)
{
    m_instance = libvlc_new(int(std::size(kInstanceArgs)), kInstanceArgs);
}

VlcEngine::~VlcEngine()
{
    shutdown();
    // The instance goes only after every player made from it.
    {
        std::unique_lock lock(m_stoppers.mutex);
        m_stoppers.done.wait(lock, [this] { return m_stoppers.running == 0; });
    }
    if (m_instance)
        libvlc_release(m_instance);
}

VlcEngine::Player *VlcEngine::player(PlayerHandle handle) const
{
    if (m_shutDown || handle == 0 || handle > m_players.size())
        return nullptr;
    Player *p = m_players[handle - 1].get();
    return p && !p->released ? p : nullptr;
}

void VlcEngine::post(Player *p, std::function<void(Player *)> command)
{
    if (!p)
        return;
    m_runner.post(p->lane, [p, command = std::move(command)] {
        if (p->mp) // a player libVLC could not make ignores every command
            command(p);
    });
}

libvlc_equalizer_t *VlcEngine::equalizer(EqualizerHandle handle) const
{
    return m_equalizers.value(handle, nullptr);
}

PlayerHandle VlcEngine::createPlayer(std::int64_t id, const QStringList &options)
{
    auto p = std::make_unique<Player>();
    p->sink = m_sink;
    p->id = id;
    p->options = options;
    if (!m_shutDown && m_instance) {
        // The first command of the lane: libVLC opens the player's sound output here.
        m_runner.post(p->lane, [instance = m_instance, p = p.get()] {
            libvlc_media_player_t *mp = libvlc_media_player_new(instance);
            if (!mp)
                return;
            libvlc_event_manager_t *events = libvlc_media_player_event_manager(mp);
            for (libvlc_event_type_t type : kEvents)
                libvlc_event_attach(events, type, eventCallback, p);
            libvlc_video_set_callbacks(mp, lockCallback, unlockCallback, displayCallback, p);
            libvlc_video_set_format_callbacks(mp, formatCallback, cleanupCallback);
            p->mp = mp;
        });
    }
    // A player that could not be made keeps its handle; every command on it does nothing.
    m_players.push_back(std::move(p));
    return PlayerHandle(m_players.size());
}

EqualizerHandle VlcEngine::createEqualizer(int preset)
{
    libvlc_equalizer_t *eq = nullptr;
    if (preset >= 0 && unsigned(preset) < libvlc_audio_equalizer_get_preset_count())
        eq = libvlc_audio_equalizer_new_from_preset(unsigned(preset));
    if (!eq)
        eq = libvlc_audio_equalizer_new(); // flat; keeps the commands that follow harmless
    const EqualizerHandle handle = m_nextEqualizer++;
    m_equalizers.insert(handle, eq);
    return handle;
}

void VlcEngine::setPreamplification(EqualizerHandle handle, double value)
{
    if (libvlc_equalizer_t *eq = equalizer(handle))
        libvlc_audio_equalizer_set_preamp(eq, float(value)); // libVLC clamps to -20..20 dB
}

void VlcEngine::setBandAmplification(EqualizerHandle handle, double frequencyHz, double value)
{
    libvlc_equalizer_t *eq = equalizer(handle);
    if (!eq || !(frequencyHz > 0))
        return;
    // The band whose centre frequency is nearest on a log scale (31.25 Hz is band 0).
    const unsigned bands = libvlc_audio_equalizer_get_band_count();
    unsigned best = 0;
    double bestDistance = HUGE_VAL;
    for (unsigned i = 0; i < bands; ++i) {
        const double distance
            = std::abs(std::log2(double(libvlc_audio_equalizer_get_band_frequency(i)))
                       - std::log2(frequencyHz));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    libvlc_audio_equalizer_set_amp_at_index(eq, float(value), best);
}

void VlcEngine::setEqualizer(PlayerHandle handle, EqualizerHandle eq)
{
    Player *p = player(handle);
    libvlc_equalizer_t *source = equalizer(eq);
    if (!p)
        return;
    // The command runs later on a worker: it takes a copy of the settings as they are now.
    libvlc_equalizer_t *copy = nullptr;
    if (source) {
        copy = libvlc_audio_equalizer_new();
        if (!copy)
            return;
        libvlc_audio_equalizer_set_preamp(copy, libvlc_audio_equalizer_get_preamp(source));
        for (unsigned i = 0; i < libvlc_audio_equalizer_get_band_count(); ++i)
            libvlc_audio_equalizer_set_amp_at_index(
                copy, libvlc_audio_equalizer_get_amp_at_index(source, i), i);
    }
    auto owned = std::shared_ptr<libvlc_equalizer_t>(copy, [](libvlc_equalizer_t *e) {
        if (e)
            libvlc_audio_equalizer_release(e);
    });
    post(p, [owned](Player *p) { libvlc_media_player_set_equalizer(p->mp, owned.get()); });
}

void VlcEngine::setVolume(PlayerHandle handle, double volume)
{
    const int percent = int(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0));
    post(player(handle), [percent](Player *p) { libvlc_audio_set_volume(p->mp, percent); });
}

void VlcEngine::open(PlayerHandle handle, const QString &path, bool autoStart)
{
    Player *p = player(handle);
    if (!p)
        return;
    // The player's options ("--name=value") apply to its medium (":name=value"). Options
    // of the player's own audio output, such as --aout, are fixed when the player is made
    // from the instance, so libVLC keeps its normal output order there.
    std::vector<QByteArray> mediaOptions;
    for (const QString &option : std::as_const(p->options)) {
        QString mediaOption = option;
        if (mediaOption.startsWith(QLatin1String("--")))
            mediaOption = QLatin1Char(':') + mediaOption.mid(2);
        mediaOptions.push_back(mediaOption.toUtf8());
    }
    post(p, [instance = m_instance, file = path.toUtf8(), mediaOptions, autoStart](Player *p) {
        // The path goes to libVLC as it was given. A missing or unreadable file is no error
        // here: libVLC reports it as an error event and the tile stays black.
        libvlc_media_t *media = libvlc_media_new_path(instance, file.constData());
        if (!media)
            return;
        for (const QByteArray &option : mediaOptions)
            libvlc_media_add_option(media, option.constData());
        libvlc_media_player_set_media(p->mp, media); // stops any earlier medium first
        p->timeMs.store(0);
        p->lengthMs.store(0);
        libvlc_media_t *old = nullptr;
        {
            std::lock_guard lock(p->mediaMutex);
            old = p->media;
            p->media = media;
        }
        if (old)
            libvlc_media_release(old);
        if (autoStart)
            libvlc_media_player_play(p->mp);
    });
}

namespace {
// A player whose medium ended (or failed) keeps a dead input; it must be stopped before it
// can start again. Command runner worker.
void restartIfFinished(libvlc_media_player_t *mp)
{
    const libvlc_state_t state = libvlc_media_player_get_state(mp);
    if (state == libvlc_Ended || state == libvlc_Error) {
        libvlc_media_player_stop(mp);
        libvlc_media_player_play(mp);
    }
}
} // namespace

void VlcEngine::seek(PlayerHandle handle, std::int64_t positionMs)
{
    const std::int64_t target = std::max<std::int64_t>(0, positionMs);
    post(player(handle), [target](Player *p) {
        restartIfFinished(p->mp);
        libvlc_media_player_set_time(p->mp, target);
        // While paused libVLC reports no time change for a seek, so the seek bar and the
        // 10-second jumps would keep working from the old position: report where it stands.
        if (libvlc_media_player_get_state(p->mp) == libvlc_Paused) {
            const std::int64_t length = p->lengthMs.load();
            p->timeMs.store(length > 0 ? std::min(target, length) : target);
            EngineReport r;
            r.kind = EngineReport::Kind::Position;
            r.playerId = p->id;
            r.positionMs = p->timeMs.load();
            r.durationMs = length;
            p->post(r);
        }
    });
}

void VlcEngine::play(PlayerHandle handle)
{
    post(player(handle), [](Player *p) {
        const libvlc_state_t state = libvlc_media_player_get_state(p->mp);
        if (state == libvlc_Ended || state == libvlc_Error)
            restartIfFinished(p->mp);
        else
            libvlc_media_player_play(p->mp); // resumes a paused medium, starts a stopped one
    });
}

void VlcEngine::pause(PlayerHandle handle)
{
    post(player(handle), [](Player *p) { libvlc_media_player_set_pause(p->mp, 1); });
}

QList<AudioOutputDevice> VlcEngine::audioOutputDevices()
{
    QList<AudioOutputDevice> devices;
    if (m_shutDown || !m_instance)
        return devices;
    // The devices are those of the audio output that players use. The tiles' players belong
    // to the command runner's workers, so a silent player of the UI thread's own, made once
    // and never playing, lists them.
    if (!m_deviceProbe)
        m_deviceProbe = libvlc_media_player_new(m_instance);
    libvlc_media_player_t *mp = m_deviceProbe;
    if (!mp)
        return devices;
    libvlc_audio_output_device_t *list = libvlc_audio_output_device_enum(mp);
    for (libvlc_audio_output_device_t *d = list; d; d = d->p_next) {
        if (!d->psz_device)
            continue;
        const QString id = QString::fromUtf8(d->psz_device);
        const QString name = d->psz_description ? QString::fromUtf8(d->psz_description) : id;
        devices.append({ id, name });
    }
    if (list)
        libvlc_audio_output_device_list_release(list);
    return devices;
}

void VlcEngine::setAudioOutputDevice(PlayerHandle handle, const QString &deviceId, const QString &)
{
    post(player(handle), [device = deviceId.toUtf8()](Player *p) {
        libvlc_audio_output_device_set(p->mp, nullptr, device.constData());
    });
}

void VlcEngine::setFrameTarget(PlayerHandle handle, FrameTarget *target)
{
    if (handle == 0 || handle > m_players.size())
        return;
    Player *p = m_players[handle - 1].get();
    // Waits for a frame in flight: once this returns the old target gets no more calls.
    std::lock_guard lock(p->frameMutex);
    p->target = m_shutDown || p->released ? nullptr : target;
}

void VlcEngine::releasePlayer(PlayerHandle handle)
{
    Player *p = player(handle);
    if (!p)
        return;
    // From here on no report is posted and no frame reaches the old target; the player
    // itself stops and goes after the commands queued before this one.
    p->released = true;
    p->silenced.store(true, std::memory_order_release);
    {
        std::lock_guard lock(p->frameMutex);
        p->target = nullptr;
    }
    post(p, [](Player *p) { p->stopAndRelease(); });
}

void VlcEngine::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    for (const auto &p : m_players) {
        p->released = true;
        p->silenced.store(true, std::memory_order_release);
    }
    // Commands not yet started are dropped; the running ones finish. From here on only this
    // thread and the stoppers below touch the players.
    m_runner.stop();
    // No frame reaches a widget from here on (a frame in flight finishes first).
    for (const auto &p : m_players) {
        std::lock_guard lock(p->frameMutex);
        p->target = nullptr;
    }
    // Each stop waits for that player's threads, so players stop in parallel, each on a
    // thread of its own that then releases it. Never under a frame lock: a frame in flight
    // must be able to finish.
    for (const auto &p : m_players) {
        if (!p->mp)
            continue;
        {
            std::lock_guard lock(m_stoppers.mutex);
            ++m_stoppers.running;
        }
        std::thread([this, p = p.get()] {
            p->stopAndRelease();
            std::lock_guard lock(m_stoppers.mutex);
            if (--m_stoppers.running == 0)
                m_stoppers.done.notify_all();
        }).detach();
    }
    // Closing must not hang on a player that libVLC is slow to stop (seen: 2-3 s for a clip
    // in the middle of a seek storm, its input thread waiting for its decoder). After
    // kStopWaitMs the rest go on stopping on their own threads while the program ends; they
    // post nothing and draw nowhere.
    {
        std::unique_lock lock(m_stoppers.mutex);
        if (!m_stoppers.done.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                                      [this] { return m_stoppers.running == 0; })) {
            qWarning("media engine: %d player(s) still stopping; left to finish at exit",
                     m_stoppers.running);
        }
    }
    if (m_deviceProbe)
        libvlc_media_player_release(m_deviceProbe);
    m_deviceProbe = nullptr;
    for (libvlc_equalizer_t *eq : std::as_const(m_equalizers)) {
        if (eq)
            libvlc_audio_equalizer_release(eq);
    }
    m_equalizers.clear();
    // The Player records stay: a late setFrameTarget(nullptr) from a widget still finds them.
}

} // namespace pelorin
