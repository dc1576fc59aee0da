// The libVLC instance: see vlc_instance.h.
#include "engine/vlc_instance.h"
#include "vlc_plugin/hardware_probe.h"

#include <vlc/vlc.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <vector>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace pelorin {

namespace {

constexpr const char *kApplicationName = "Pelorin Player";

// The folder of the engine library itself (not of the executable that loaded it).
QString engineDirectory()
{
#if defined(_WIN32)
    return {};
#else
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void *>(&createVlcInstance), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
#endif
}

// Whether the instance was made with the engine's module folder.
std::atomic<bool> g_pluginFolderAdded { false };

// libVLC reads VLC_PLUGIN_PATH once, when the instance is made: the engine's own module
// folder goes first, before any folder the user named.
void addPluginFolder()
{
    const QString dir = engineDirectory();
    if (dir.isEmpty())
        return;
    const QString plugins = QDir(dir).filePath(QStringLiteral("vlc-plugins"));
    if (!QFileInfo(plugins).isDir())
        return;
    g_pluginFolderAdded.store(true);
    QByteArray path = QFile::encodeName(plugins);
    const QByteArray existing = qgetenv("VLC_PLUGIN_PATH");
    if (!existing.isEmpty()) {
        if (existing.split(':').contains(path))
            return;
        path += ':' + existing;
    }
    qputenv("VLC_PLUGIN_PATH", path);
}

} // namespace

#if !defined(_WIN32)
namespace {
// A symbol the engine's decoder module exports, once libVLC has loaded the module (it loads it
// when a first stream needs it and keeps it loaded; the handle taken here keeps it so for
// good). Null before that. Any thread.
QByteArray moduleFile()
{
    static const QByteArray file = QFile::encodeName(
        QDir(engineDirectory())
            .filePath(QStringLiteral("vlc-plugins/libpelorin_decoder_plugin.so")));
    return file;
}

template<typename Function> Function moduleSymbol(std::atomic<Function> &cache, const char *name)
{
    Function f = cache.load(std::memory_order_acquire);
    if (f)
        return f;
    void *handle = dlopen(moduleFile().constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    f = reinterpret_cast<Function>(dlsym(handle, name));
    if (f)
        cache.store(f, std::memory_order_release);
    return f;
}
} // namespace
#endif

bool pictureClock(const libvlc_media_player_t *mp, std::int64_t *pts, std::int64_t *displayDate,
                  double *speed, std::int64_t *frameDuration)
{
#if defined(_WIN32)
    (void)mp;
    (void)pts;
    (void)displayDate;
    (void)speed;
    (void)frameDuration;
    return false;
#else
    using Query = int (*)(const void *, std::int64_t *, std::int64_t *, double *, std::int64_t *);
    static std::atomic<Query> query { nullptr };
    const Query q = moduleSymbol(query, "pelorin_decoder_picture_clock");
    return q && q(mp, pts, displayDate, speed, frameDuration) != 0;
#endif
}

bool showFromAfterSeek(const libvlc_media_player_t *mp, std::int64_t pts)
{
#if defined(_WIN32)
    (void)mp;
    (void)pts;
    return false;
#else
    using Set = void (*)(const void *, std::int64_t);
    static std::atomic<Set> set { nullptr };
    const Set f = moduleSymbol(set, "pelorin_decoder_show_from");
    if (f)
        f(mp, pts);
    return f != nullptr;
#endif
}

bool waitDecoderIdle(const libvlc_media_player_t *mp, std::int64_t timeoutUs)
{
#if defined(_WIN32)
    (void)mp;
    (void)timeoutUs;
    return false;
#else
    using Wait = int (*)(const void *, std::int64_t);
    static std::atomic<Wait> wait { nullptr };
    const Wait f = moduleSymbol(wait, "pelorin_decoder_wait_not_decoding");
    return f && f(mp, timeoutUs) != 0;
#endif
}

void pictureShown(const libvlc_media_player_t *mp)
{
#if defined(_WIN32)
    (void)mp;
#else
    using Report = void (*)(const void *);
    static std::atomic<Report> report { nullptr };
    if (const Report r = moduleSymbol(report, "pelorin_decoder_picture_shown"))
        r(mp);
#endif
}

bool offerDisplayHooks(const PelorinDisplayHooks *hooks)
{
#if defined(_WIN32)
    (void)hooks;
    return false;
#else
    if (!g_pluginFolderAdded.load())
        return false;
    // libVLC loads the module when a first stream needs it, after the first player's output
    // may have opened: loaded here, the same module is the one libVLC uses, and it stays
    // loaded (libVLC never unloads a module it has loaded, and this handle is kept).
    static void *const handle = dlopen(moduleFile().constData(), RTLD_NOW);
    if (!handle)
        return false;
    using Set = void (*)(const PelorinDisplayHooks *);
    const auto set = reinterpret_cast<Set>(dlsym(handle, "pelorin_display_set_hooks"));
    if (!set)
        return false;
    set(hooks);
    return true;
#endif
}

int inputLeadMs()
{
    static const int leadMs = qEnvironmentVariableIsSet("PELORIN_INPUT_LEAD_MS")
        ? std::max(0, qEnvironmentVariableIntValue("PELORIN_INPUT_LEAD_MS"))
        : 1500;
    return leadMs;
}

libvlc_instance_t *createVlcInstance(bool ownSoundOutput)
{
    // PELORIN_DECODER=libvlc leaves every codec to libVLC's own decoders (for comparisons).
    if (qgetenv("PELORIN_DECODER") != "libvlc")
        addPluginFolder();
    // One decoding thread per stream: with many players the streams already keep the cores
    // busy, and frame threading only adds copies and latency (10-30 % CPU saved, measured).
    std::vector<const char *> args = {
        "--quiet",
        "--no-video-title-show",
        "--no-osd",
        "--no-snapshot-preview",
        "--avcodec-threads=1",
        "--no-stats",
    };
    // PELORIN_VLC_VERBOSE=N lets libVLC log at level N (0 errors, 1 warnings, 2 debug) on
    // stderr, for chasing a fault in libVLC's own threads.
    const QByteArray verbose
        = "--verbose=" + QByteArray::number(qEnvironmentVariableIntValue("PELORIN_VLC_VERBOSE"));
    if (qEnvironmentVariableIsSet("PELORIN_VLC_VERBOSE"))
        args.front() = verbose.constData(); // in place of --quiet
    // The engine's module tries the hardware decoder itself for the codecs it takes;
    // libVLC's decoder does for any other, and decodes in software when it fails. Without a
    // decoder device nothing is probed at every start.
    args.push_back(hardwareDecodingWanted() ? "--avcodec-hw=any" : "--avcodec-hw=none");
    // The engine's module decides which late pictures are shown (one at least every quarter
    // second while a stream catches up), so the output shows what it is given.
    args.push_back("--no-drop-late-frames");
    // How far libVLC's input reads a file ahead of the picture on screen. When the process gets
    // no CPU for longer than this (an overloaded or suspended machine), the input finds its
    // clock late, raises its delay and flushes every decoder, throwing away the packets queued
    // for them: the decoders restart in the middle of a group of pictures, and an H.264 tile
    // stands still until its next key frame (seconds with long groups; a stream that refreshes
    // gradually, until the next refresh is whole). With 1.5 s ahead (libVLC's default is
    // 0.3 s) a stall up to about that long costs nothing: the streams are late when they wake
    // and catch up as from any lateness. It costs 1.5 s of packets in memory per stream and
    // nothing at the start or after a seek (a local file fills it at once). Not longer: a seek
    // made while paused to within the lead of a file's end did not show its picture with 2 s
    // (libVLC waits for the lead to fill, and a paused input at the end of its file reads no
    // more). PELORIN_INPUT_LEAD_MS sets another lead (300: libVLC's own).
    const QByteArray inputLead = "--file-caching=" + QByteArray::number(inputLeadMs());
    args.push_back(inputLead.constData());
    // A player made from the instance would connect to the sound server at once; with the
    // engine's mixer its output is the memory output its callbacks set up instead. libVLC
    // makes a player's output as it makes the player, before the callbacks are set: the memory
    // output declines then, and without "none" libVLC went on to the next output, its
    // PulseAudio one, which connected to the server for every tile made (and waited for good
    // when the server went away while it connected). "none" leaves the player without an
    // output until its callbacks are set, which remake it as the memory output.
    if (ownSoundOutput)
        args.push_back("--aout=amem,none");
    libvlc_instance_t *instance = libvlc_new(int(args.size()), args.data());
    if (!instance)
        return nullptr;
    // The desktop's mixer names each player's sound stream after the application (its
    // PulseAudio client: application.name, application.id, application.icon_name), not after
    // libVLC. libVLC 3's PulseAudio output names every stream "audio stream" and sets only
    // its role, so a stream cannot carry the title of its tile's video.
    libvlc_set_user_agent(instance, kApplicationName, "PelorinPlayer/" PELORIN_VERSION);
    libvlc_set_app_id(instance, PELORIN_APP_ID, PELORIN_VERSION, PELORIN_APP_ID);
    return instance;
}

} // namespace pelorin
