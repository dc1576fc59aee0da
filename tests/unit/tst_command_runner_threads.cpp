// The engine's command runner: each lane's commands run one at a time and in order across
// the workers; a warm lane is not kept waiting behind the cold lanes of a large drop; stop()
// drops what has not started, waits for what has, and refuses later commands; workers run at
// the lower priority asked for, and so do the threads they make.
#include "engine/command_runner.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace pelorin;
using namespace std::chrono_literals;

namespace {

// A one-way door: commands wait at it until the test opens it.
class Gate
{
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Opens a gate when a check fails and leaves the test early, so the runner can end.
struct OpenOnExit
{
    Gate &gate;
    ~OpenOnExit() { gate.open(); }
};

// Polls `done` for up to five seconds.
template<typename Predicate> bool eventually(Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

class TestCommandRunner : public QObject
{
    Q_OBJECT

private slots:
    void eachLaneRunsInOrderAndOneAtATime_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("lanes");
        QTest::newRow("two workers, one lane") << 2 << 1;
        QTest::newRow("three workers, eight lanes") << 3 << 8;
        QTest::newRow("four workers, thirty lanes") << 4 << 30;
    }
    void eachLaneRunsInOrderAndOneAtATime()
    {
        QFETCH(int, workers);
        QFETCH(int, lanes);
        constexpr int kCommands = 200;
        struct Record
        {
            CommandRunner::Lane lane;
            std::vector<int> ran; // written by the lane's commands only
            std::atomic<int> inFlight { 0 };
            std::atomic<bool> overlapped { false };
        };
        std::vector<Record> records(static_cast<std::size_t>(lanes));
        std::atomic<int> done { 0 };
        {
            CommandRunner runner(workers);
            // Posted round-robin, as a drop followed by clicks would post them.
            for (int i = 0; i < kCommands; ++i) {
                for (Record &r : records) {
                    QVERIFY(runner.post(r.lane, [&r, &done, i] {
                        if (r.inFlight.fetch_add(1) != 0)
                            r.overlapped = true;
                        r.ran.push_back(i);
                        std::this_thread::yield();
                        r.inFlight.fetch_sub(1);
                        done.fetch_add(1);
                    }));
                }
            }
            QVERIFY(eventually([&] { return done.load() == lanes * kCommands; }));
        }
        for (Record &r : records) {
            QVERIFY(!r.overlapped);
            QCOMPARE(int(r.ran.size()), kCommands);
            for (int i = 0; i < kCommands; ++i)
                QCOMPARE(r.ran[std::size_t(i)], i);
        }
    }

    // A playing tile's click runs while the cold lanes of a drop are all stuck making
    // their players.
    void warmLaneIsNotQueuedBehindColdOnes()
    {
        // What the commands touch outlives the runner; the gate opens before it stops.
        Gate slowOutput;
        CommandRunner::Lane playing;
        std::vector<CommandRunner::Lane> dropped(20);
        std::atomic<int> playingRan { 0 };
        std::atomic<int> coldStarted { 0 };
        CommandRunner runner(3);
        OpenOnExit openAtEnd { slowOutput };
        QVERIFY(runner.post(playing, [&] { playingRan.fetch_add(1); }));
        QVERIFY(eventually([&] { return playingRan.load() == 1; }));

        for (CommandRunner::Lane &lane : dropped) {
            QVERIFY(runner.post(lane, [&] {
                coldStarted.fetch_add(1);
                slowOutput.wait();
            }));
        }
        // Two of the three workers take cold lanes; the third stays for warm ones.
        QVERIFY(eventually([&] { return coldStarted.load() == 2; }));
        QVERIFY(runner.post(playing, [&] { playingRan.fetch_add(1); }));
        QVERIFY(eventually([&] { return playingRan.load() == 2; }));
        QCOMPARE(coldStarted.load(), 2);

        slowOutput.open();
        QVERIFY(eventually([&] { return coldStarted.load() == 20; }));
    }

    void stopDropsWhatHasNotStartedAndWaitsForWhatHas()
    {
        Gate gate;
        CommandRunner::Lane lane;
        CommandRunner::Lane probe;
        std::atomic<bool> firstStarted { false };
        std::atomic<bool> firstFinished { false };
        std::atomic<int> laterRan { 0 };
        CommandRunner runner(2);
        OpenOnExit openAtEnd { gate };
        QVERIFY(runner.post(lane, [&] {
            firstStarted = true;
            gate.wait();
            firstFinished = true;
        }));
        for (int i = 0; i < 10; ++i)
            QVERIFY(runner.post(lane, [&] { laterRan.fetch_add(1); }));
        QVERIFY(eventually([&] { return firstStarted.load(); }));

        std::thread stopper([&] { runner.stop(); });
        // Once a post is refused, stop() has dropped the queued commands.
        const bool refused = eventually([&] { return !runner.post(probe, [] {}); });
        const bool stillRunning = !firstFinished.load(); // stop() is waiting for it
        gate.open();
        stopper.join();
        QVERIFY(refused);
        QVERIFY(stillRunning);

        QVERIFY(firstFinished.load());
        QCOMPARE(laterRan.load(), 0);
        QVERIFY(!runner.post(lane, [&] { laterRan.fetch_add(1); }));
        runner.stop(); // a second stop does nothing
        QCOMPARE(laterRan.load(), 0);
    }

#ifdef __linux__
    // libVLC makes a player's threads on the worker that runs its commands: they must
    // inherit the workers' lower priority, and the caller (the UI thread) keeps its own.
    void workersAndTheThreadsTheyMakeRunBelowTheCaller()
    {
        const auto niceOf = [] {
            return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
        };
        const int callerNice = niceOf();
        if (callerNice > 19 - 5)
            QSKIP("already at the lowest priority");
        std::atomic<int> workerNice { -100 };
        std::atomic<int> childNice { -100 };
        CommandRunner::Lane lane;
        CommandRunner runner(2, 5);
        QVERIFY(runner.post(lane, [&] {
            workerNice = niceOf();
            std::thread child([&] { childNice = niceOf(); });
            child.join();
        }));
        QVERIFY(eventually([&] { return childNice.load() != -100; }));
        QCOMPARE(workerNice.load(), callerNice + 5);
        QCOMPARE(childNice.load(), callerNice + 5);
        QCOMPARE(niceOf(), callerNice);
    }
#endif
};

QTEST_GUILESS_MAIN(TestCommandRunner)
#include "tst_command_runner_threads.moc"
