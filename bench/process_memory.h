// This process's memory as the kernel reports it, for the benchmarks' figures.
#pragma once

#include <QByteArray>
#include <QFile>

namespace pelorin::bench {

// A line of /proc/self/status (or of process `pid`) such as "VmRSS:" or "VmHWM:", in MiB
// (0 where unknown).
inline double statusMiB(const char *key, qint64 pid = 0)
{
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid)
                    : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

} // namespace pelorin::bench
