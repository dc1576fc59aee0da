// Runs the engine's libVLC commands off the UI thread. Making a player opens its sound
// output (50-400 ms, far more once the sound server is busy) and starting one creates its
// threads, so the UI thread only queues commands and returns.
//
// Each player has a lane: its commands run one at a time, in the order they were given.
// Lanes run on a few worker threads. A lane whose first command (making the player) has
// run is warm: warm lanes go before cold ones, and one worker never takes a cold lane, so
// a click on a playing tile is not queued behind the hundreds of players of a large drop.
//
// Workers may run a few nice steps below normal priority. Every thread libVLC makes for a
// player (input, decoders, outputs) is made on a worker and inherits that priority, so
// under a full load (a drop of hundreds of files on 2 cores) the UI thread, which paints
// every frame, is not starved by the players it is starting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorin {

class CommandRunner
{
public:
    using Command = std::function<void()>;

    // One player's queue. Owned by the caller; it must outlive the runner's stop().
    class Lane
    {
        friend class CommandRunner;
        std::deque<Command> m_commands; // guarded by the runner's mutex
        bool m_scheduled = false; // waiting in a ready queue or running
        bool m_warm = false; // its first command has run
    };

    // `workers` >= 2: one of them only ever runs warm lanes. `niceIncrement` > 0 lowers the
    // workers' priority by that many nice steps (Linux; elsewhere it is ignored).
    explicit CommandRunner(int workers = 3, int niceIncrement = 0);
    ~CommandRunner();
    CommandRunner(const CommandRunner &) = delete;
    CommandRunner &operator=(const CommandRunner &) = delete;

    // Any thread. Queues `command` behind the lane's earlier ones. Once stopped it drops the
    // command and returns false.
    bool post(Lane &lane, Command command);

    // Drops every command that has not started, waits for the running ones and ends the
    // workers. Later posts are ignored. Idempotent.
    void stop();
    // The same, waiting at most `limit` for the running commands (zero: as long as they take):
    // false when one still runs then (a libVLC call that never returns); its worker is left.
    bool stopWithin(std::chrono::milliseconds limit);

private:
    void work(int niceIncrement);
    Lane *takeReadyLane(); // under m_mutex; nullptr when nothing may run now

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Lane *> m_warm;
    std::deque<Lane *> m_cold;
    int m_coldRunning = 0;
    int m_coldLimit = 1;
    bool m_stopping = false;
    int m_ended = 0; // workers that have returned
    std::condition_variable m_workerEnded;
    std::vector<std::thread> m_workers;
};

} // namespace pelorin
