// The engine's one connection to PulseAudio: a client named "Pelorin Player" with one
// playback stream per output device that a playing tile uses (none for a device no tile
// uses), into which the tiles' sound is mixed (float stereo at the device's own rate).
// It lists the devices as the server reports them, follows devices that come and go and the
// server's default, and when the server goes away it connects again (every 250 ms) and the
// tiles play on. Its work runs on PulseAudio's threaded main loop; the engine calls in from
// the UI thread and from libVLC's threads, each call brief.
#pragma once

#include "engine_api/media_engine.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_sink_info;
struct pa_server_info;
struct pa_buffer_attr;

namespace pelorin {

class TileSound;

class SoundServer
{
public:
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // The output devices as the server lists them now (at the first call, waits up to a
    // second for the first list).
    QList<AudioOutputDevice> devices();

    void add(TileSound *tile);
    // Once it returns, no mixer touches `tile` any more.
    void remove(TileSound *tile);
    // Empty: the server's default device.
    void setDevice(TileSound *tile, const QString &deviceId);

    // libVLC's threads: the tile's output starts (true) or stops; the rate its samples come at.
    void setStarted(TileSound *tile, bool started);
    int rateFor(TileSound *tile);

    // How long it takes to come back after the server went away.
    static constexpr int kReconnectMs = 250;

    struct Mixer; // one playback stream and the tiles mixed into it

private:
    void connect();
    void disconnect();
    void scheduleReconnect();
    void refreshDevices();
    void assign();
    void scheduleTidy(); // once an unused stream has played out
    void openMixer(const std::string &device, int rate);
    void closeMixer(std::string device); // by value: callers pass the mixer's own name
    void write(Mixer *mixer, std::size_t bytes);
    void ranLate(Mixer *mixer); // the stream holds more from now on
    void resizeBuffer(Mixer *mixer, std::uint64_t bufferUs);
    static pa_buffer_attr bufferFor(std::uint64_t bufferUs, int rate);

    static void contextState(pa_context *c, void *self);
    static void sinkListed(pa_context *c, const pa_sink_info *info, int eol, void *self);
    static void serverListed(pa_context *c, const pa_server_info *info, void *self);
    static void streamWrite(pa_stream *s, std::size_t bytes, void *mixer);
    static void streamState(pa_stream *s, void *mixer);
    static void streamUnderflow(pa_stream *s, void *mixer);

    struct Sink
    {
        std::string name;
        std::string description;
        int rate = 0;
    };

    pa_threaded_mainloop *m_loop = nullptr;
    // Everything below: under the main loop's lock.
    pa_context *m_context = nullptr;
    pa_time_event *m_retry = nullptr;
    pa_time_event *m_tidy = nullptr;
    bool m_stopping = false;
    std::vector<Sink> m_sinks;
    std::vector<Sink> m_listing; // a sink list being received
    bool m_listingSinks = false;
    bool m_refreshAgain = false;
    std::string m_defaultSink;
    std::vector<TileSound *> m_tiles;
    std::map<std::string, std::unique_ptr<Mixer>> m_mixers;
    std::vector<float> m_mixBuffer;

    // The device list for the UI thread.
    std::mutex m_listMutex;
    std::condition_variable m_listed;
    bool m_listKnown = false;
    QList<AudioOutputDevice> m_list;
};

} // namespace pelorin
