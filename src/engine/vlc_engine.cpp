// The libVLC engine: the players' lives and their commands, equalizers, audio devices.
// A player's reports are in vlc_reports.cpp, its frame path in vlc_frame_path.cpp and the
// libVLC instance in vlc_instance.cpp.
//
// Threads: every public function runs on the UI thread and returns at once. What touches a
// libVLC player (making it, opening, seeking, stopping) runs on the command runner's
// workers, in order per player, so a slow sound output or a busy machine never stalls the
// window. libVLC's callbacks never call back into a player (stop() or set_time() from there
// hangs libVLC) and never wait for the UI thread.
#include "engine/vlc_engine.h"
#include "engine/sound_server.h"
#include "engine/vlc_frame_path.h"
#include "engine/vlc_instance.h"
#include "engine/vlc_picture_grab.h"
#include "engine/vlc_player.h"
#include "engine/vlc_reports.h"
#include "engine/vlc_tracks.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pelorin {

int VlcEngine::playerNice()
{
    const char *value = std::getenv("PELORIN_PLAYER_NICE");
    if (!value || !*value)
        return kPlayerNice;
    return std::clamp(std::atoi(value), 0, 19);
}

VlcEngine::VlcEngine(ReportSink *sink)
    : m_sink(sink)
{
    // The engine mixes the tiles' sound itself (one stream per device); PELORIN_SOUND=libvlc
    // gives each player libVLC's own sound output instead (one stream and one sound server
    // connection per tile: the server refuses clients beyond 64).
    if (qgetenv("PELORIN_SOUND") != "libvlc")
        m_sound = std::make_unique<SoundServer>([this] { reportDevicesChanged(); });
    m_instance = createVlcInstance(m_sound != nullptr);
}

VlcEngine::~VlcEngine()
{
    shutdown();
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
    if (m_sound) {
        p->sound = std::make_unique<TileSound>(m_sound.get(), [p = p.get()](const QString &device) {
            EngineReport r;
            r.kind = EngineReport::Kind::AudioDevice;
            r.playerId = p->id;
            r.audioDevice = device;
            p->post(r);
        });
    }
    // libVLC's track events (its event thread) queue a refresh of the tracks on the lane.
    p->queueTracksRefresh = [this, p = p.get()] {
        post(p, refreshTracks);
    };
    if (!m_shutDown && m_instance) {
        // The first command of the lane: without the mixer, libVLC opens the player's sound
        // output here.
        m_runner.post(p->lane, [this, instance = m_instance, p = p.get()] {
            libvlc_media_player_t *mp = libvlc_media_player_new(instance);
            if (!mp)
                return;
            libvlc_media_player_set_role(mp, libvlc_role_Video); // the stream's media.role
            attachReports(mp, p);
            p->videoTrackChanged = [this, p] {
                post(p, readVideoTrack);
            };
            attachTrackEvents(mp, p);
            attachFramePath(mp, p);
            if (p->sound)
                p->sound->attach(mp);
            p->mp = mp;
            p->madePlayer.store(mp);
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
    Player *p = player(handle);
    if (p && p->sound) {
        // The mixer applies it from its next period on, whether or not the tile plays.
        const double clamped = std::clamp(volume, 0.0, 1.0);
        p->sound->setVolume(clamped);
        EngineReport r;
        r.kind = EngineReport::Kind::Volume;
        r.playerId = p->id;
        r.volume = clamped;
        p->post(r);
        return;
    }
    const int percent = int(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0));
    post(p, [percent](Player *p) { libvlc_audio_set_volume(p->mp, percent); });
}

void VlcEngine::open(PlayerHandle handle, const QString &path, bool autoStart)
{
    Player *p = player(handle);
    if (!p)
        return;
    m_seekPacer.flush(p);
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
        p->pauseAsked = false;
        {
            std::lock_guard lock(p->mediaMutex);
            p->track = {}; // read again when the new medium's track appears
        }
        p->wantedSubtitle = p->wantedSound = Player::kOwnChoice; // a new medium's own tracks
        p->adoptNextSubtitle = false;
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
// can start again. True when it did. Command runner worker.
bool restartIfFinished(libvlc_media_player_t *mp)
{
    const libvlc_state_t state = libvlc_media_player_get_state(mp);
    if (state == libvlc_Ended || state == libvlc_Error) {
        libvlc_media_player_stop(mp);
        libvlc_media_player_play(mp);
        return true;
    }
    return false;
}

// The length of one picture of the medium's video track, in milliseconds; 40 (25 fps) when
// the track does not say. Command runner worker.
double frameDurationMs(VlcEngine::Player *p)
{
    double ms = 40.0;
    libvlc_media_t *media = libvlc_media_player_get_media(p->mp);
    if (!media)
        return ms;
    libvlc_media_track_t **tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    for (unsigned i = 0; i < count; ++i) {
        const libvlc_media_track_t *t = tracks[i];
        if (t->i_type == libvlc_track_video && t->video && t->video->i_frame_rate_num
            && t->video->i_frame_rate_den) {
            ms = 1000.0 * t->video->i_frame_rate_den / t->video->i_frame_rate_num;
            break;
        }
    }
    if (tracks)
        libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(media);
    return ms;
}

// A player's picture clock (vlc_instance.h: pictureClock), microseconds.
struct ClockReading
{
    std::int64_t pts = 0;
    std::int64_t due = 0;
    double speed = 1.0;
    std::int64_t frame = 0;
};

bool readClock(const VlcEngine::Player *p, ClockReading *r)
{
    const libvlc_media_player_t *mp = p->madePlayer.load();
    return mp && pictureClock(mp, &r->pts, &r->due, &r->speed, &r->frame);
}

// The picture a paused player shows, told by its picture clock and the moment its output
// last showed a new picture; unknown once it moved while paused. Any thread.
ShownTime pausedPictureOf(const VlcEngine::Player *p)
{
    ShownTime shown;
    if (!p || p->playing.load() || p->movedWhilePaused.load())
        return shown;
    const std::int64_t shownAt = p->newPictureShownAt.load(std::memory_order_relaxed);
    ClockReading clock;
    if (shownAt <= 0 || !readClock(p, &clock) || clock.frame <= 0)
        return shown;
    const auto [pts, due, speed, frame] = clock;
    const std::int64_t playedFrom = p->playRequestedAt.load();
    if (due < playedFrom || shownAt < playedFrom)
        return shown; // no picture dated or shown since it last played
    shown.known = true;
    shown.exact = true;
    shown.speed = speed;
    shown.frameMs = double(frame) / 1000.0;
    // The picture due last when the output showed its newest: by the times the stream's
    // pictures were due, whatever their spacing.
    const std::vector<RecentPicture> recent = recentPictures(p->madePlayer.load());
    const std::int64_t latest = shownAt + frame / 4;
    const RecentPicture *onScreen = nullptr;
    for (const RecentPicture &picture : recent) {
        if (picture.displayDate >= playedFrom && picture.displayDate <= latest
            && (!onScreen || picture.displayDate > onScreen->displayDate))
            onScreen = &picture;
    }
    if (onScreen) {
        shown.pictureMs = double(onScreen->pts) / 1000.0;
        shown.mediaMs = shown.pictureMs;
        return shown;
    }
    // The pictures lie whole intervals from the newest dated one (decoded ahead of the
    // screen, or the one on it), and the output shows each at its moment: a little late
    // at most (a picture over 20 ms late is dropped), never much early.
    const double pictures = std::floor(double(shownAt - due) * speed / double(frame) + 0.25);
    shown.pictureMs = (double(pts) + pictures * double(frame)) / 1000.0;
    shown.mediaMs = shown.pictureMs;
    return shown;
}

// Waits until the output has shown a new picture at or after `since` (libVLC's clock), until
// `until` at the latest; whether it has. Command runner worker.
bool waitNewPicture(VlcEngine::Player *p, std::int64_t since, std::int64_t until)
{
    std::unique_lock lock(p->shownMutex);
    while (p->newPictureShownAt.load(std::memory_order_relaxed) < since) {
        const std::int64_t left = until - libvlc_clock();
        if (left <= 0)
            return false;
        p->newPictureShown.wait_for(lock, std::chrono::microseconds(left));
    }
    return true;
}

// The time (ms) of the picture `k` pictures after (k > 0) or before (k < 0) the one at `fromMs`,
// by the pictures the stream decoded lately; unknown when `fromMs` is not one of them or a
// picture between may be missing. Video whose pictures are not evenly spaced (phones write it)
// steps by these; evenly spaced video steps the same by its interval.
std::optional<double> pictureNextTo(const std::vector<RecentPicture> &pictures, double fromMs,
                                    int k)
{
    const auto at = std::lower_bound(
        pictures.begin(), pictures.end(), fromMs * 1000.0 - 500.0,
        [](const RecentPicture &picture, double us) { return double(picture.pts) < us; });
    if (at == pictures.end() || std::abs(double(at->pts) / 1000.0 - fromMs) > 0.5)
        return std::nullopt;
    const std::ptrdiff_t from = at - pictures.begin();
    const std::ptrdiff_t to = from + k;
    if (to < 0 || to >= std::ptrdiff_t(pictures.size()))
        return std::nullopt;
    for (std::ptrdiff_t i = std::min(from, to) + 1; i <= std::max(from, to); ++i) {
        if (pictures[std::size_t(i)].gapBefore)
            return std::nullopt;
    }
    return double(pictures[std::size_t(to)].pts) / 1000.0;
}

// The time of the picture a paused player shows (ms): known after a step or a paused seek,
// else the picture clock's reading of the paused picture (the stream's own times, which need
// not be whole pictures from 0), else the player's own time taken to the nearest picture.
// Read it before the player is marked as moved while paused. Command runner worker.
double pausedPictureMs(VlcEngine::Player *p, double frameMs)
{
    if (p->shownMs >= 0.0)
        return p->shownMs;
    const ShownTime paused = pausedPictureOf(p);
    if (paused.known)
        return paused.pictureMs;
    return std::round(double(libvlc_media_player_get_time(p->mp)) / frameMs) * frameMs;
}

void postPosition(VlcEngine::Player *p, std::int64_t positionMs)
{
    EngineReport r;
    r.kind = EngineReport::Kind::Position;
    r.playerId = p->id;
    r.positionMs = positionMs;
    r.durationMs = p->lengthMs.load();
    p->post(r);
}
} // namespace

// Shows the picture at `pictureMs` on a paused player: a precise seek a few pictures before it
// (kStepSeekLeadPictures), decoded from the key frame before it; the decoder module shows no
// picture dated before half a picture ahead of it (`exactTime`: just under it, the time being
// one of the pictures' own), whatever the container rounded its times to, so the first it
// shows is that one. Returns once it is shown, or after `shownWaitUs`. Command runner worker.
void VlcEngine::showPictureBySeek(Player *p, double pictureMs, double frameMs, bool exactTime,
                                  std::int64_t shownWaitUs)
{
    // Half a picture before a time taken from the interval; just under a known one.
    const double floorMs = exactTime ? std::max(0.0, pictureMs - 0.001)
                                     : std::max(0.0, std::floor(pictureMs - frameMs / 2));
    const double targetMs = std::max(0.0, floorMs - kStepSeekLeadPictures * frameMs);
    showFromAfterSeek(p->mp, std::int64_t(floorMs * 1000.0));
    // As for any paused seek (sendSeek()): the picture a next-frame command had the decoder
    // hand on must not take the one picture it hands on after the seek.
    waitDecoderIdle(p->mp, kPausedSeekWaitUs);
    libvlc_media_player_set_time(p->mp, std::int64_t(targetMs));
    // A next-frame command sent before the seek's picture shows would be lost to it, and so
    // would a seek: the paused decoder hands on one picture after a seek's flush, and a second
    // seek made before it shows (steps queued while the machine is busy, the key held down)
    // left the first seek's picture on the screen.
    p->frameStepAt = libvlc_clock();
    waitNewPicture(p, p->frameStepAt, p->frameStepAt + shownWaitUs);
}

void VlcEngine::showPausedPictureAgain(Player *p)
{
    // A pause just asked for is not in force yet (the input takes it from its queue later).
    const std::int64_t until = libvlc_clock() + kPausedSeekWaitUs;
    while (p->pauseAsked && libvlc_media_player_get_state(p->mp) != libvlc_Paused
           && libvlc_clock() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (libvlc_media_player_get_state(p->mp) != libvlc_Paused)
        return;
    const double frameMs = frameDurationMs(p);
    const double shownMs = pausedPictureMs(p, frameMs);
    p->movedWhilePaused.store(true);
    const std::optional<double> known = pictureNextTo(recentPictures(p->mp), shownMs, 0);
    p->shownMs = known.value_or(shownMs);
    showPictureBySeek(p, p->shownMs, frameMs, known.has_value(), kShownAgainWaitUs);
}

void VlcEngine::setSubtitleTrack(PlayerHandle handle, int trackId)
{
    Player *p = player(handle);
    if (!p)
        return;
    // A subtitle track's decoder starts with the packets read after the choice: a line read
    // before it (a long one on screen now) would not show until the next, and a paused input
    // reads none. A playing tile reads again from the picture it shows; a paused one decodes
    // its picture again.
    const ShownTime shown = shownTime(handle);
    const std::int64_t shownMs = shown.known ? std::int64_t(shown.mediaMs) : -1;
    post(p, [trackId, shownMs](Player *p) {
        const int before = libvlc_video_get_spu(p->mp);
        p->wantedSubtitle = std::max(trackId, -1);
        p->adoptNextSubtitle = false;
        refreshTracks(p); // applies it where the medium has the track, and reports
        const int now = libvlc_video_get_spu(p->mp);
        if (now == before || (trackId >= 0 && now != trackId))
            return;
        // A paused tile shows its picture again with the new choice drawn into it.
        if (p->pauseAsked || libvlc_media_player_get_state(p->mp) == libvlc_Paused)
            showPausedPictureAgain(p);
        else if (trackId >= 0 && libvlc_media_player_get_state(p->mp) == libvlc_Playing)
            libvlc_media_player_set_time(
                p->mp, shownMs >= 0 ? shownMs : libvlc_media_player_get_time(p->mp));
    });
}

void VlcEngine::setSoundTrack(PlayerHandle handle, int trackId)
{
    if (trackId < 0)
        return; // a tile always has a sound track while its medium has one
    post(player(handle), [trackId](Player *p) {
        p->wantedSound = trackId;
        refreshTracks(p);
    });
}

void VlcEngine::addSubtitleFile(PlayerHandle handle, const QString &path)
{
    post(player(handle), [path](Player *p) { pelorin::addSubtitleFile(p, path); });
}

void VlcEngine::seek(PlayerHandle handle, std::int64_t positionMs)
{
    if (Player *p = player(handle))
        m_seekPacer.seek(p, std::max<std::int64_t>(0, positionMs));
}

void VlcEngine::sendSeek(Player *p, std::int64_t target)
{
    post(p, [target](Player *p) {
        if (restartIfFinished(p->mp))
            p->pauseAsked = false; // it plays
        // libVLC 3's paused decoder hands on one picture after the seek's flush; a picture of
        // the old place still being handed on when the pause came would take it (the tile
        // kept its old picture: a paused lockstep group's move missed a tile 4 times in 8).
        // Once paused, the decoder starts no other: the seek waits for that one.
        // A pause sent just before is not yet in force (the input takes it from its queue
        // later): the seek waits for it first, else it would reach the input right behind the
        // pause, with the decoder still handing on a picture of the old place.
        if (p->pauseAsked || libvlc_media_player_get_state(p->mp) == libvlc_Paused) {
            const std::int64_t until = libvlc_clock() + kPausedSeekWaitUs;
            while (libvlc_media_player_get_state(p->mp) != libvlc_Paused && libvlc_clock() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            waitDecoderIdle(p->mp, std::max<std::int64_t>(0, until - libvlc_clock()));
        }
        libvlc_media_player_set_time(p->mp, target);
        p->shownMs = -1.0;
        p->movedWhilePaused.store(true);
        // While paused libVLC reports no time change for a seek, so the seek bar and the
        // 10-second jumps would keep working from the old position: report where it stands.
        if (libvlc_media_player_get_state(p->mp) == libvlc_Paused) {
            const std::int64_t length = p->lengthMs.load();
            p->timeMs.store(length > 0 ? std::min(target, length) : target);
            p->shownMs = double(p->timeMs.load());
            postPosition(p, p->timeMs.load());
        }
    });
}

void VlcEngine::play(PlayerHandle handle)
{
    m_seekPacer.flush(player(handle));
    post(player(handle), [](Player *p) {
        p->pauseAsked = false;
        p->playRequestedAt.store(libvlc_clock());
        const libvlc_state_t state = libvlc_media_player_get_state(p->mp);
        if (state == libvlc_Ended || state == libvlc_Error)
            restartIfFinished(p->mp);
        else
            libvlc_media_player_play(p->mp); // resumes a paused medium, starts a stopped one
        p->movedWhilePaused.store(false);
    });
}

void VlcEngine::pause(PlayerHandle handle)
{
    m_seekPacer.flush(player(handle));
    post(player(handle), [](Player *p) {
        libvlc_media_player_set_pause(p->mp, 1);
        // An ended, stopped or opening player takes no pause; a seek after it does not wait.
        const libvlc_state_t state = libvlc_media_player_get_state(p->mp);
        p->pauseAsked
            = state == libvlc_Playing || state == libvlc_Paused || state == libvlc_Buffering;
        p->movedWhilePaused.store(false);
        p->shownMs = -1.0;
    });
}

void VlcEngine::stepFrame(PlayerHandle handle, int frames)
{
    if (frames == 0)
        return;
    m_seekPacer.flush(player(handle));
    post(player(handle), [frames](Player *p) {
        if (libvlc_media_player_get_state(p->mp) != libvlc_Paused)
            return;
        const double frameMs = frameDurationMs(p);
        double shownMs = pausedPictureMs(p, frameMs);
        p->movedWhilePaused.store(true);
        const std::int64_t length = p->lengthMs.load();
        // The wanted picture's time: from the pictures' own times where the stream decoded them
        // lately, else whole intervals on.
        const std::vector<RecentPicture> recent = recentPictures(p->mp);
        bool exactTime = false;
        const auto picturesOn = [&](int k) {
            const std::optional<double> at = pictureNextTo(recent, shownMs, k);
            exactTime = at.has_value();
            return at ? *at : shownMs + k * frameMs;
        };
        const auto seekToPicture = [p, frameMs, &exactTime](double pictureMs) {
            showPictureBySeek(p, pictureMs, frameMs, exactTime, kStepSeekShownWaitUs);
        };
        if (frames > 0) {
            shownMs = picturesOn(frames);
            if (length > 0 && shownMs > double(length))
                shownMs -= std::ceil((shownMs - double(length)) / frameMs) * frameMs;
            // Pictures on one at a time, each once the one before is on screen: libVLC's
            // next-frame command, decoded in order, exact for every codec. libVLC 3 counts
            // every next-frame command as a picture its paused decoder may decode ahead, while
            // its paused output moves on only if the next picture is already there: a burst of
            // them (a late tile lined up with its lockstep group, the step key held down) had
            // the decoder fill the output's whole pool, wait for a free picture that the
            // paused output never gave back, and the input behind it wait for the decoder.
            // The player then never played, nor stopped, again (and the program's exit waited
            // for it). The wait holds this worker, so it is short: what is not stepped then,
            // and a step of many pictures, goes by a seek.
            // The frame path signals each new picture it shows (newPictureShown).
            const std::int64_t deadline = libvlc_clock() + kStepBudgetUs;
            const auto lastStepShown = [p, deadline] {
                const std::int64_t until = std::min(deadline, libvlc_clock() + kStepShownWaitUs);
                return waitNewPicture(p, p->frameStepAt, until);
            };
            int stepped = 0;
            while (frames <= kMaxPictureSteps && stepped < frames) {
                if (!lastStepShown())
                    break;
                p->frameStepAt = libvlc_clock();
                libvlc_media_player_next_frame(p->mp);
                ++stepped;
            }
            // The last command's picture too: a paused output whose next picture is not
            // decoded yet when the command comes can show none, and the step would be lost.
            if (stepped == frames && !lastStepShown())
                stepped = 0;
            if (stepped < frames)
                seekToPicture(shownMs);
        } else {
            const double wantedMs = std::max(0.0, picturesOn(frames));
            if (wantedMs < shownMs) // at the first picture already: nothing to show
                seekToPicture(wantedMs);
            shownMs = wantedMs;
        }
        p->shownMs = shownMs;
        postPosition(p, std::llround(p->shownMs));
    });
}

ShownTime VlcEngine::shownTime(PlayerHandle handle)
{
    ShownTime shown;
    Player *p = player(handle);
    if (!p || !p->playing.load())
        return shown;
    if (ClockReading clock; readClock(p, &clock)) {
        const auto [pts, due, speed, frame] = clock;
        // The newest dated picture is decoded a little ahead of the screen; one due long ago
        // belongs to a clock that has stopped since (a pause).
        const std::int64_t now = libvlc_clock();
        if (now - due < kStaleClockUs && due >= p->playRequestedAt.load()) {
            shown.known = true;
            shown.exact = true;
            shown.speed = speed;
            shown.mediaMs = (double(pts) + double(now - due) * speed) / 1000.0;
            shown.pictureMs = double(pts) / 1000.0;
            shown.frameMs = double(frame) / 1000.0;
            // libVLC 3 turns its clock about the last clock reference its input read when the
            // speed changes: while the input reads, that is about now, and the pictures go on
            // from where they are at the new speed. Once it has read the file's end no
            // reference comes any more, and a change moves every picture at once by the
            // change times that reference's age: the clock is as if the new speed had held
            // since then (a tile sped up 8 % with a reference 1.5 s old is 120 ms late at once).
            const std::int64_t length = p->lengthMs.load();
            shown.speedMovesClock = length > 0
                && double(length) - shown.mediaMs <= inputLeadMs() + kReadAheadMarginMs;
            return shown;
        }
        return shown;
    }
    // Another decoder: the player's own time.
    shown.known = p->timeMs.load() > 0;
    shown.mediaMs = double(p->timeMs.load());
    return shown;
}

ShownTime VlcEngine::pausedPicture(PlayerHandle handle)
{
    return pausedPictureOf(player(handle));
}

void VlcEngine::setSpeed(PlayerHandle handle, double speed)
{
    if (!(speed > 0.0))
        return;
    post(player(handle), [speed](Player *p) {
        const float before = libvlc_media_player_get_rate(p->mp);
        if (libvlc_media_player_set_rate(p->mp, float(speed)) == 0 && p->sound)
            p->sound->speedChanged(before, speed, libvlc_clock());
    });
}

QList<AudioOutputDevice> VlcEngine::audioOutputDevices()
{
    if (m_shutDown || !m_instance)
        return {};
    if (m_sound)
        return m_sound->devices(); // follows the server's device events on its own thread
    // The devices are those of the audio output that players use. A silent player of the
    // engine's own, made once and never playing, lists them on a command worker (making it
    // opens its sound output: 50-400 ms); each call lists them again for the next.
    m_runner.post(m_deviceLane, [this] { listDevices(); });
    std::lock_guard lock(m_devicesMutex);
    return m_devices;
}

void VlcEngine::listDevices()
{
    if (!m_deviceProbe)
        m_deviceProbe = libvlc_media_player_new(m_instance);
    if (!m_deviceProbe)
        return;
    QList<AudioOutputDevice> devices;
    libvlc_audio_output_device_t *list = libvlc_audio_output_device_enum(m_deviceProbe);
    for (libvlc_audio_output_device_t *d = list; d; d = d->p_next) {
        if (!d->psz_device)
            continue;
        const QString id = QString::fromUtf8(d->psz_device);
        const QString name = d->psz_description ? QString::fromUtf8(d->psz_description) : id;
        devices.append({ id, name });
    }
    if (list)
        libvlc_audio_output_device_list_release(list);
    {
        std::lock_guard lock(m_devicesMutex);
        if (m_devices == devices)
            return;
        m_devices = devices;
    }
    reportDevicesChanged();
}

void VlcEngine::reportDevicesChanged()
{
    EngineReport r;
    r.kind = EngineReport::Kind::AudioDevices;
    r.playerId = EngineReport::kEveryPlayer;
    if (m_sink && !m_devicesSilenced.load())
        m_sink->postReport(r);
}

void VlcEngine::setAudioOutputDevice(PlayerHandle handle, const QString &deviceId, const QString &)
{
    Player *p = player(handle);
    if (p && p->sound) {
        m_sound->setDevice(p->sound.get(), deviceId);
        return;
    }
    post(p, [device = deviceId.toUtf8()](Player *p) {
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

void VlcEngine::refreshFrame(PlayerHandle handle)
{
    Player *target = player(handle);
    if (!target || target->redrawQueued.exchange(true))
        return;
    post(target, [](Player *p) {
        p->redrawQueued.store(false);
        // While playing (or opening, or buffering) libVLC writes the next picture into the
        // buffer without the frame lock; a paused or ended player leaves it alone.
        const libvlc_state_t state = libvlc_media_player_get_state(p->mp);
        if (state != libvlc_Paused && state != libvlc_Ended)
            return;
        redrawShownPicture(p);
    });
}

void VlcEngine::grabPicture(PlayerHandle handle, std::function<void(GrabbedPicture)> done)
{
    Player *p = player(handle);
    if (!p) {
        done({});
        return;
    }
    // On the player's lane, after the commands before it (a step lands first). The copy is
    // taken under the frame lock; the conversion runs outside it.
    m_runner.post(p->lane, [p, done = std::move(done)] {
        done(p->mp ? grabShownPicture(p) : GrabbedPicture {});
    });
}

void VlcEngine::releasePlayer(PlayerHandle handle)
{
    Player *p = player(handle);
    if (!p)
        return;
    // From here on no report is posted and no frame reaches the old target; the player
    // itself stops and goes after the commands queued before this one.
    m_seekPacer.forget(p);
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
    m_devicesSilenced.store(true);
    m_seekPacer.stop();
    for (const auto &p : m_players) {
        p->released = true;
        p->silenced.store(true, std::memory_order_release);
    }
    // Commands not yet started are dropped; the running ones finish. From here on only this
    // thread and the stoppers below touch the players. A command that never returns (libVLC
    // making a player connects to the sound server, and that connect was seen waiting for
    // good when the server went away in the middle of it) ends the process as a hung stop
    // does below: the workers' libVLC calls must not run on while the process tears down.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopHangMs);
    if (!m_runner.stopWithin(std::chrono::milliseconds(kStopHangMs))) {
        std::fprintf(stderr, "media engine: a player command did not end within %d s; ending\n",
                     kStopHangMs / 1000);
        std::fflush(stderr);
        std::_Exit(kStopHangExitCode);
    }
    // No frame reaches a widget from here on (a frame in flight finishes first).
    for (const auto &p : m_players) {
        std::lock_guard lock(p->frameMutex);
        p->target = nullptr;
    }
    // Each stop waits for that player's threads, so players stop in parallel, each on a
    // thread of its own that then releases it. Never under a frame lock: a frame in flight
    // must be able to finish.
    std::vector<std::thread> stoppers;
    for (const auto &p : m_players) {
        if (!p->mp)
            continue;
        {
            std::lock_guard lock(m_stoppers.mutex);
            ++m_stoppers.running;
        }
        stoppers.emplace_back([this, p = p.get()] {
            p->stopAndRelease();
            std::lock_guard lock(m_stoppers.mutex);
            if (--m_stoppers.running == 0)
                m_stoppers.done.notify_all();
        });
    }
    // Every player is stopped and released before this returns, so that no libVLC thread
    // outlives the engine (a slow stop takes 2-3 s: a clip in the middle of a seek storm, its
    // input thread waiting for its decoder). Only a stop that truly hangs ends the process
    // here, with its own exit code: going on would tear down what that player still runs in.
    {
        std::unique_lock lock(m_stoppers.mutex);
        if (!m_stoppers.done.wait_until(lock, deadline,
                                        [this] { return m_stoppers.running == 0; })) {
            std::fprintf(stderr, "media engine: %d player(s) did not stop within %d s; ending\n",
                         m_stoppers.running, kStopHangMs / 1000);
            std::fflush(stderr);
            std::_Exit(kStopHangExitCode);
        }
    }
    for (std::thread &stopper : stoppers)
        stopper.join();
    if (m_deviceProbe)
        libvlc_media_player_release(m_deviceProbe);
    m_deviceProbe = nullptr;
    for (libvlc_equalizer_t *eq : std::as_const(m_equalizers)) {
        if (eq)
            libvlc_audio_equalizer_release(eq);
    }
    m_equalizers.clear();
    // The instance goes only after every player made from it.
    if (m_instance)
        libvlc_release(m_instance);
    m_instance = nullptr;
    // Every player is released: no libVLC thread calls into the tiles' sound any more, and
    // the mixer's thread ends with its connection to the sound server.
    m_sound.reset();
    // The Player records stay: a late setFrameTarget(nullptr) from a widget still finds them.
}

} // namespace pelorin
