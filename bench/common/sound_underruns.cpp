// Sound dropouts from the PulseAudio server's debug log.
#include "common/sound_underruns.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace pelorin::bench {

namespace {

// Counts dropouts by switching the sound server to debug logging into a file and then searching
// that file. begin() has to succeed before end() can count.
bool pacmd(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pacmd"), args);
    return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

SoundUnderruns::SoundUnderruns(QString logPath)
    : m_logPath(std::move(logPath))
{
}

bool SoundUnderruns::begin()
{
    // Lines left from an earlier run would otherwise be counted.
    QFile::remove(m_logPath);
    m_logging = pacmd({ "set-log-target", "file:" + m_logPath }) && pacmd({ "set-log-level", "4" });
    return m_logging;
}

int SoundUnderruns::end()
{
    if (!m_logging)
        return -1;
    pacmd({ "set-log-level", "2" });
    // A second end() without a new begin() returns -1.
    m_logging = false;
    QFile log(m_logPath);
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    while (!log.atEnd()) {
        if (log.readLine().contains("end of underrun"))
            ++count;
    }
    return count;
}

} // namespace pelorin::bench
