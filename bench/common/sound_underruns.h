// Sound dropouts as the PulseAudio server sees them. Neither libVLC nor `pactl` reports a
// stream's underruns, but the server logs, at debug level, every write that ends one
// ("Requesting rewind due to end of underrun."). `begin()` points the server's log at a
// file of ours at debug level (with `pacmd`, so only meant for the private daemon of
// scripts/test-env.sh); `end()` counts those lines and sets the level back to notice.
// A dropout of one stream can be ended by a few writes: the count is an upper bound of the
// dropouts, and 0 means the sound never ran dry.
#pragma once

#include <QString>

namespace pelorin::bench {

class SoundUnderruns
{
public:
    explicit SoundUnderruns(QString logPath);
    bool begin(); // false when the server cannot be told (no pacmd, no daemon)
    int end(); // the count since begin(), or -1 when begin() failed

private:
    QString m_logPath;
    bool m_logging = false;
};

} // namespace pelorin::bench
