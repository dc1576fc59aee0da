// A small read cache in front of local files: see file_read_cache.h.
#include "vlc_plugin/file_read_cache.h"

#include <vlc_stream.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kWindowBytes = 256 * 1024;
constexpr int kWindows = 3;

struct Window
{
    std::unique_ptr<std::uint8_t[]> bytes; // made when first filled
    std::uint64_t start = 0;
    std::size_t length = 0; // 0: holds nothing
    std::uint64_t lastUse = 0;

    bool holds(std::uint64_t at) const { return length && at >= start && at < start + length; }
};

struct CacheSys
{
    std::uint64_t position = 0; // where the next read starts
    std::uint64_t sourcePosition = 0; // where the source's next read starts
    Window windows[kWindows];
    std::uint64_t uses = 0;
};

bool wanted()
{
    static const bool on = [] {
        const char *value = std::getenv("PELORIN_FILE_CACHE");
        return !value || std::strcmp(value, "0") != 0;
    }();
    return on;
}

CacheSys *sysOf(stream_t *s)
{
    return static_cast<CacheSys *>(s->p_sys);
}

// Reads up to `len` bytes at the cache's position from the source, seeking it first when it
// is elsewhere.
ssize_t readSource(stream_t *s, CacheSys *sys, void *buf, std::size_t len)
{
    if (sys->sourcePosition != sys->position) {
        if (vlc_stream_Seek(s->p_source, sys->position) != VLC_SUCCESS)
            return -1;
        sys->sourcePosition = sys->position;
    }
    const ssize_t n = vlc_stream_ReadPartial(s->p_source, buf, len);
    if (n > 0)
        sys->sourcePosition += std::uint64_t(n);
    return n;
}

ssize_t read(stream_t *s, void *buf, std::size_t len)
{
    CacheSys *sys = sysOf(s);
    if (len == 0)
        return 0;
    Window *window = nullptr;
    for (Window &w : sys->windows) {
        if (w.holds(sys->position)) {
            window = &w;
            break;
        }
    }
    if (!window) {
        if (len >= kWindowBytes) { // a large read gains nothing from a copy
            const ssize_t n = readSource(s, sys, buf, len);
            if (n > 0)
                sys->position += std::uint64_t(n);
            return n;
        }
        // The window used least lately takes the bytes from here on.
        window = std::min_element(
            std::begin(sys->windows), std::end(sys->windows),
            [](const Window &a, const Window &b) { return a.lastUse < b.lastUse; });
        if (!window->bytes) {
            window->bytes.reset(new (std::nothrow) std::uint8_t[kWindowBytes]);
            if (!window->bytes)
                return -1;
        }
        window->length = 0;
        const ssize_t n = readSource(s, sys, window->bytes.get(), kWindowBytes);
        if (n <= 0)
            return n;
        window->start = sys->position;
        window->length = std::size_t(n);
    }
    window->lastUse = ++sys->uses;
    const std::size_t offset = std::size_t(sys->position - window->start);
    const std::size_t n = std::min(len, window->length - offset);
    std::memcpy(buf, window->bytes.get() + offset, n);
    sys->position += n;
    return ssize_t(n);
}

int seek(stream_t *s, std::uint64_t offset)
{
    sysOf(s)->position = offset; // the source follows at the next read that needs it
    return VLC_SUCCESS;
}

int control(stream_t *s, int query, va_list args)
{
    CacheSys *sys = sysOf(s);
    switch (query) {
    case STREAM_SET_TITLE:
    case STREAM_SET_SEEKPOINT: {
        // The source moves itself: what the windows hold and where it reads are unknown.
        const int result = vlc_stream_vaControl(s->p_source, query, args);
        for (Window &w : sys->windows)
            w.length = 0;
        sys->position = sys->sourcePosition = vlc_stream_Tell(s->p_source);
        return result;
    }
    default:
        return vlc_stream_vaControl(s->p_source, query, args);
    }
}

} // namespace

namespace pelorin {

int openFileReadCache(vlc_object_t *object)
{
    auto *s = reinterpret_cast<stream_t *>(object);
    stream_t *source = s->p_source;
    // Only straight on a local file's access: not on top of another filter (libVLC offers
    // every filter again above the ones in place), nor on any other kind of stream.
    if (!wanted() || !source || source->p_source || !source->psz_url
        || std::strncmp(source->psz_url, "file://", 7) != 0 || !source->pf_read)
        return VLC_EGENERIC;
    bool canSeek = false;
    if (vlc_stream_Control(source, STREAM_CAN_SEEK, &canSeek) != VLC_SUCCESS || !canSeek)
        return VLC_EGENERIC; // a pipe or a fifo: libVLC's cache handles those
    auto *sys = new (std::nothrow) CacheSys;
    if (!sys)
        return VLC_ENOMEM;
    sys->position = sys->sourcePosition = vlc_stream_Tell(source);
    s->p_sys = sys;
    s->pf_read = read;
    s->pf_seek = seek;
    s->pf_control = control;
    return VLC_SUCCESS;
}

void closeFileReadCache(vlc_object_t *object)
{
    auto *s = reinterpret_cast<stream_t *>(object);
    delete sysOf(s);
}

} // namespace pelorin
