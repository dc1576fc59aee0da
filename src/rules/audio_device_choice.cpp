// AudioDeviceChoice: which report means what. UI thread only.
#include "rules/audio_device_choice.h"

namespace pelorin {

void AudioDeviceChoice::choose(const QString &deviceId)
{
    m_chosen = deviceId;
    // A move to where the sound already is changes nothing, and nothing is reported.
    m_arrived = deviceId == m_current;
    m_lost.clear();
    m_fallback.clear();
}

std::optional<QString> AudioDeviceChoice::reported(const QString &deviceId)
{
    m_current = deviceId;
    if (!m_chosen.isEmpty()) {
        if (deviceId == m_chosen) {
            m_arrived = true;
        } else if (m_arrived) {
            // The sound left the chosen device unasked: the device went away and the sound
            // server moved the sound to its default. The choice no longer holds.
            m_lost = m_chosen;
            m_fallback = deviceId;
            m_chosen.clear();
        }
        // Otherwise a report from before the choice reached the device.
        return std::nullopt;
    }
    if (m_lost.isEmpty())
        return std::nullopt;
    if (deviceId == m_lost) {
        // The lost device is back and the server took the sound with it: send it back to
        // where it was playing. After that move the server keeps it there.
        m_lost.clear();
        return m_fallback;
    }
    m_fallback = deviceId; // moved on again (the default changed): follow it
    return std::nullopt;
}

} // namespace pelorin
