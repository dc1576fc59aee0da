// A player's choice of sound output device through devices that go away and come back.
// When the chosen device goes away, the sound server moves the sound to its default device
// and the tile plays on there. When the device comes back, the server would take the sound
// back to it unasked; this sends it back to where it was playing. Pure logic, UI thread.
#pragma once

#include <QString>

#include <optional>

namespace pelorin {

class AudioDeviceChoice
{
public:
    // The user chose `deviceId` from the device menu.
    void choose(const QString &deviceId);
    // The engine reports that the sound now goes to `deviceId`. Returns the device to send
    // it to instead, or nothing.
    std::optional<QString> reported(const QString &deviceId);

    QString chosen() const { return m_chosen; }
    // A chosen device that went away, while the sound plays elsewhere; empty otherwise.
    QString lost() const { return m_lost; }

private:
    QString m_current; // where the engine last reported the sound
    QString m_chosen; // the user's choice, while it holds
    bool m_arrived = false; // the sound has been reported on the chosen device
    QString m_lost;
    QString m_fallback; // where the sound went when the chosen device went away
};

} // namespace pelorin
