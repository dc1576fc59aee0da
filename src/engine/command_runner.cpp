// Lanes of libVLC commands on a few worker threads; see command_runner.h.
#include "engine/command_runner.h"

#include "engine_api/thread_priority.h"

#include <algorithm>

namespace pelorin {

CommandRunner::CommandRunner(int workers, int niceIncrement)
{
    workers = std::max(2, workers);
    m_coldLimit = workers - 1;
    m_workers.reserve(std::size_t(workers));
    for (int i = 0; i < workers; ++i)
        m_workers.emplace_back([this, niceIncrement] { work(niceIncrement); });
}

CommandRunner::~CommandRunner()
{
    stop();
}

bool CommandRunner::post(Lane &lane, Command command)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        lane.m_commands.push_back(std::move(command));
        if (lane.m_scheduled)
            return true; // it runs after the lane's earlier commands
        lane.m_scheduled = true;
        (lane.m_warm ? m_warm : m_cold).push_back(&lane);
    }
    m_wake.notify_one();
    return true;
}

void CommandRunner::stop()
{
    stopWithin(std::chrono::milliseconds::zero());
}

bool CommandRunner::stopWithin(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    if (!m_stopping) {
        m_stopping = true;
        for (Lane *lane : m_warm)
            lane->m_commands.clear();
        for (Lane *lane : m_cold)
            lane->m_commands.clear();
        m_warm.clear();
        m_cold.clear();
    }
    m_wake.notify_all();
    const auto allEnded = [this] {
        return m_ended == int(m_workers.size());
    };
    if (limit == std::chrono::milliseconds::zero())
        m_workerEnded.wait(lock, allEnded);
    else if (!m_workerEnded.wait_for(lock, limit, allEnded))
        return false;
    std::vector<std::thread> workers = std::move(m_workers);
    m_workers.clear();
    m_ended = 0;
    lock.unlock();
    for (std::thread &worker : workers) {
        if (worker.joinable())
            worker.join();
    }
    return true;
}

CommandRunner::Lane *CommandRunner::takeReadyLane()
{
    if (!m_warm.empty()) {
        Lane *lane = m_warm.front();
        m_warm.pop_front();
        return lane;
    }
    if (!m_cold.empty() && m_coldRunning < m_coldLimit) {
        Lane *lane = m_cold.front();
        m_cold.pop_front();
        ++m_coldRunning;
        return lane;
    }
    return nullptr;
}

// Worker thread: one command of one lane at a time, then the lane goes to the back of its
// queue, so a lane with many commands does not hold a worker.
void CommandRunner::work(int niceIncrement)
{
    lowerThreadPriority(niceIncrement);
    std::unique_lock lock(m_mutex);
    for (;;) {
        Lane *lane = nullptr;
        m_wake.wait(lock, [&] { return m_stopping || (lane = takeReadyLane()) != nullptr; });
        if (m_stopping && !lane) {
            ++m_ended;
            m_workerEnded.notify_all();
            return;
        }
        const bool wasCold = !lane->m_warm;
        Command command = std::move(lane->m_commands.front());
        lane->m_commands.pop_front();
        lock.unlock();
        command();
        command = nullptr; // its captures go before the lock is taken again
        lock.lock();
        lane->m_warm = true;
        if (wasCold)
            --m_coldRunning;
        if (m_stopping || lane->m_commands.empty()) {
            lane->m_commands.clear();
            lane->m_scheduled = false;
        } else {
            m_warm.push_back(lane);
        }
        // A warm lane, or room for a cold one, may now wait for a worker.
        m_wake.notify_one();
    }
}

} // namespace pelorin
