// The libVLC instance: see vlc_instance.h.
#include "engine/vlc_instance.h"

#include <vlc/vlc.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <iterator>
#include <vector>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace pelorin {

namespace {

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

bool hasHardwareDecoder()
{
#if defined(_WIN32)
    return true; // DXVA2/D3D11VA: libVLC's own decoder probes and falls back itself
#else
    const QByteArray forced = qgetenv("PELORIN_HWDEC");
    if (forced == "none")
        return false;
    if (forced == "any")
        return true;
    const QDir dri(QStringLiteral("/dev/dri"));
    const QStringList nodes = dri.entryList({ QStringLiteral("renderD*") }, QDir::System);
    for (const QString &node : nodes) {
        if (access(QFile::encodeName(dri.filePath(node)).constData(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
#endif
}

libvlc_instance_t *createVlcInstance()
{
    const bool hardware = hasHardwareDecoder();
    // PELORIN_DECODER=libvlc leaves H.264 and HEVC to libVLC's own decoder (for comparisons).
    if (!hardware && qgetenv("PELORIN_DECODER") != "libvlc")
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
    if (hardware) {
        // libVLC's decoder tries VA-API / VDPAU (copied back into memory for the tiles) and
        // decodes in software when they fail; the engine's decoder is not loaded.
        args.push_back("--avcodec-hw=any");
    } else {
        args.push_back("--avcodec-hw=none"); // nothing to probe at every start
        // The engine's decoder decides which late pictures are shown (one at least every
        // quarter second while a stream catches up), so the output shows what it is given.
        args.push_back("--no-drop-late-frames");
    }
    return libvlc_new(int(args.size()), args.data());
}

} // namespace pelorin
