// This process's memory as the kernel reports it, for the benchmarks' figures.
#pragma once

#include <QByteArray>
#include <QFile>

namespace pelorin::bench {

// A line of /proc/self/status such as "VmRSS:" or "VmHWM:", in MiB (0 where unknown).
inline double statusMiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

} // namespace pelorin::bench
