// Recording engine.
#include "support/recording_engine.h"

#include "rules/report_router.h"

namespace pelorin::testing {

namespace {
// Ten significant digits hide floating-point noise, so 0.1 + 0.2 is recorded as "0.3" and a test
// can compare the text exactly.
QString num(double v)
{
    return QString::number(v, 'g', 10);
}
} // namespace

// The text is the player's id alone. An unknown handle becomes "-1" instead of stopping, so the
// command is still recorded.
QString RecordingEngine::player(PlayerHandle handle) const
{
    // Handles start at 1 and list positions at 0: handle 1 reads playerIds[0], while handle 0
    // gives -1 and fails the range check.
    const auto index = qsizetype(handle) - 1;
    const std::int64_t id = index >= 0 && index < playerIds.size() ? playerIds[index] : -1;
    return QStringLiteral("%1").arg(id);
}

// A null answer means either an unknown handle or a player whose target was not set.
FrameTarget *RecordingEngine::frameTarget(PlayerHandle handle) const
{
    const auto index = qsizetype(handle) - 1;
    return index >= 0 && index < m_targets.size() ? m_targets[index] : nullptr;
}

void RecordingEngine::report(const EngineReport &r)
{
    // The sink from the constructor wins. Otherwise the router is looked up at each report, so one
    // installed after this engine was built still receives it; with neither, the report is
    // dropped.
    ReportSink *sink = m_sink ? m_sink : ReportRouter::instance();
    if (sink)
        sink->postReport(r);
}

void RecordingEngine::reportPosition(std::int64_t id, std::int64_t positionMs,
                                     std::int64_t durationMs)
{
    EngineReport r;
    r.kind = EngineReport::Kind::Position;
    r.playerId = id;
    r.positionMs = positionMs;
    r.durationMs = durationMs;
    report(r);
}

void RecordingEngine::reportPlaying(std::int64_t id, bool playing)
{
    EngineReport r;
    r.kind = EngineReport::Kind::Playing;
    r.playerId = id;
    r.playing = playing;
    report(r);
}

void RecordingEngine::reportEnded(std::int64_t id)
{
    EngineReport r;
    r.kind = EngineReport::Kind::Ended;
    r.playerId = id;
    report(r);
}

// The two selected ids are passed on unchecked, so a test can also select a track that is in
// neither list.
void RecordingEngine::reportTracks(std::int64_t id, const QStringList &subtitles, int subtitleTrack,
                                   const QStringList &sound, int soundTrack)
{
    EngineReport r;
    r.kind = EngineReport::Kind::Tracks;
    r.playerId = id;
    for (int i = 0; i < subtitles.size(); ++i)
        r.subtitleTracks.append(MediaTrack { i + 1, subtitles[i], {} });
    // Starting at 101 keeps sound ids apart from subtitle ids as long as there are at most 100
    // subtitles.
    for (int i = 0; i < sound.size(); ++i)
        r.soundTracks.append(MediaTrack { 101 + i, sound[i], {} });
    r.subtitleTrack = subtitleTrack;
    r.soundTrack = soundTrack;
    report(r);
}

void RecordingEngine::reportVolume(std::int64_t id, double volume)
{
    EngineReport r;
    r.kind = EngineReport::Kind::Volume;
    r.playerId = id;
    r.volume = volume;
    report(r);
}

void RecordingEngine::reportVideoSize(std::int64_t id, int width, int height)
{
    EngineReport r;
    r.kind = EngineReport::Kind::VideoSize;
    r.playerId = id;
    r.width = width;
    r.height = height;
    report(r);
}

void RecordingEngine::reportAudioDevice(std::int64_t id, const QString &deviceId)
{
    EngineReport r;
    r.kind = EngineReport::Kind::AudioDevice;
    r.playerId = id;
    r.audioDevice = deviceId;
    report(r);
}

QStringList RecordingEngine::takeCommands()
{
    QStringList taken;
    // The swap hands over the list and leaves `commands` empty, so a second call in a row returns
    // nothing. Players, targets and canned answers are untouched.
    taken.swap(commands);
    return taken;
}

// Both lists grow together, so one index serves the id and the target of a player. The handle is
// the list size after appending: the first player gets 1, the second 2.
PlayerHandle RecordingEngine::createPlayer(std::int64_t id, const QStringList &options)
{
    playerIds.append(id);
    m_targets.append(nullptr);
    commands << QStringLiteral("createPlayer %1 [%2]").arg(id).arg(options.join(QLatin1Char(',')));
    return PlayerHandle(playerIds.size());
}

// Handles count up from 1 and are not written into the commands, so the recorded text can't tell
// two equalizers apart.
EqualizerHandle RecordingEngine::createEqualizer(int preset)
{
    commands << QStringLiteral("createEqualizer %1").arg(preset);
    return m_nextEqualizer++;
}

void RecordingEngine::setPreamplification(EqualizerHandle, double value)
{
    commands << QStringLiteral("setPreamplification %1").arg(num(value));
}

void RecordingEngine::setBandAmplification(EqualizerHandle, double frequencyHz, double value)
{
    commands << QStringLiteral("setBandAmplification %1 %2").arg(num(frequencyHz), num(value));
}

void RecordingEngine::setEqualizer(PlayerHandle p, EqualizerHandle)
{
    commands << QStringLiteral("setEqualizer %1").arg(player(p));
}

void RecordingEngine::setVolume(PlayerHandle p, double volume)
{
    commands << QStringLiteral("setVolume %1 %2").arg(player(p), num(volume));
}

void RecordingEngine::open(PlayerHandle p, const QString &path, bool autoStart)
{
    // The texts are filled in by a single arg() call, so a path that itself contains "%3" is kept
    // as it is; chained calls would replace it.
    commands
        << QStringLiteral("open %1 %2 %3").arg(player(p), path, autoStart ? "autostart" : "paused");
}

void RecordingEngine::seek(PlayerHandle p, std::int64_t positionMs)
{
    commands << QStringLiteral("seek %1 %2").arg(player(p)).arg(positionMs);
}

void RecordingEngine::play(PlayerHandle p)
{
    commands << QStringLiteral("play %1").arg(player(p));
}
void RecordingEngine::pause(PlayerHandle p)
{
    commands << QStringLiteral("pause %1").arg(player(p));
}
void RecordingEngine::stepFrame(PlayerHandle p, int frames)
{
    commands << QStringLiteral("stepFrame %1 %2").arg(player(p)).arg(frames);
}

void RecordingEngine::setSubtitleTrack(PlayerHandle p, int trackId)
{
    commands << QStringLiteral("subtitles %1 %2").arg(player(p)).arg(trackId);
}

void RecordingEngine::setSoundTrack(PlayerHandle p, int trackId)
{
    commands << QStringLiteral("sound %1 %2").arg(player(p)).arg(trackId);
}

void RecordingEngine::addSubtitleFile(PlayerHandle p, const QString &path)
{
    commands << QStringLiteral("addSubtitleFile %1 %2").arg(player(p)).arg(path);
}

void RecordingEngine::refreshFrame(PlayerHandle p)
{
    commands << QStringLiteral("refreshFrame %1").arg(player(p));
}

// Leaves no command behind, so asking for the time doesn't disturb a test's expected list. An
// unknown handle gets a default ShownTime, as does an id without an entry.
ShownTime RecordingEngine::shownTime(PlayerHandle p)
{
    const auto index = qsizetype(p) - 1;
    return index >= 0 && index < playerIds.size() ? shown.value(playerIds[index]) : ShownTime();
}

void RecordingEngine::setSpeed(PlayerHandle p, double speed)
{
    // The speed uses arg()'s own number format instead of num(): 1.5 for player 7 gives "speed 7
    // 1.5".
    commands << QStringLiteral("speed %1 %2").arg(player(p)).arg(speed);
}

// Unlike shownTime(), this query is itself recorded, so it shows up in takeCommands().
QList<AudioOutputDevice> RecordingEngine::audioOutputDevices()
{
    commands << QStringLiteral("audioOutputDevices");
    return devices;
}

void RecordingEngine::setAudioOutputDevice(PlayerHandle p, const QString &deviceId,
                                           const QString &deviceName)
{
    commands
        << QStringLiteral("setAudioOutputDevice %1 %2 %3").arg(player(p), deviceId, deviceName);
}

// Stores the bare pointer for frameTarget() without recording a command or taking ownership. An
// unknown handle is ignored.
void RecordingEngine::setFrameTarget(PlayerHandle p, FrameTarget *target)
{
    const auto index = qsizetype(p) - 1;
    if (index >= 0 && index < m_targets.size())
        m_targets[index] = target;
}

// Only records. The id and target stay in their lists, because removing them would shift the index
// of every later handle.
void RecordingEngine::releasePlayer(PlayerHandle p)
{
    commands << QStringLiteral("releasePlayer %1").arg(player(p));
}

void RecordingEngine::shutdown()
{
    commands << QStringLiteral("shutdown");
}

} // namespace pelorin::testing
