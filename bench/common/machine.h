// What the benchmarks read about the machine and this process: CPU time, load, cores.
#pragma once

#include <QString>
#include <sys/types.h>

namespace pelorin::bench {

// CPU seconds (user + system) of RUSAGE_SELF or RUSAGE_CHILDREN.
double cpuSeconds(int who);
// CPU seconds of the calling thread.
double threadCpuSeconds();
// CPU seconds of another process, from /proc (0 once it is gone).
double processCpuSeconds(pid_t pid);
// The first three fields of /proc/loadavg.
QString loadAverage();
// The cores this process may run on.
int machineCores();

} // namespace pelorin::bench
