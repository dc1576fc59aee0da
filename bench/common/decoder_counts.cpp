// The decoder module's picture counts, read through its exported query.
#include "common/decoder_counts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <dlfcn.h>

namespace pelorin::bench {

// Takes snapshots of the counters kept inside the decoder plugin, through a function looked up by
// name at run time, and subtracts an earlier snapshot from a later one. A difference is known only
// when both snapshots are.
DecoderCounts DecoderCounts::now()
{
    DecoderCounts c;
    const QString module
        = QDir(QCoreApplication::applicationDirPath())
              .filePath(QStringLiteral("vlc-plugins/libpelorin_decoder_plugin.so"));
    // RTLD_NOLOAD gives a handle only if the module is already in the process, so asking never
    // loads it. The handle still adds a reference, which dlclose() drops.
    void *handle = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return c;
    using Query = int (*)(unsigned long long *, int);
    if (const auto query
        = reinterpret_cast<Query>(dlsym(handle, "pelorin_decoder_picture_counts"))) {
        unsigned long long values[FigureCount] = {};
        const int n = query(values, FigureCount);
        for (int i = 0; i < n; ++i)
            c.figures[std::size_t(i)] = values[i];
        c.known = n == FigureCount;
    }
    dlclose(handle);
    return c;
}

DecoderCounts DecoderCounts::since(const DecoderCounts &earlier) const
{
    DecoderCounts d;
    d.known = known && earlier.known;
    for (std::size_t i = 0; i < figures.size(); ++i)
        d.figures[i] = figures[i] - earlier.figures[i];
    return d;
}

} // namespace pelorin::bench
