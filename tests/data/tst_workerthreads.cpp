#include "data/records/WorkerPriority.h"
#include "data/records/WorkerThreads.h"

#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
int niceness()
{
    return getpriority(PRIO_PROCESS, gettid());
}

// `work` on a thread of its own at the workers' priority, as a build's thread runs.
void asWorker(const std::function<void()>& work)
{
    std::thread([&] {
        WorkerPriority::LowerThisThread();
        work();
    }).join();
}

struct Seen {
    std::mutex Mutex;
    // By the kernel's number, which a new thread does not take over from one that ended, as
    // it may take over its std::thread::id.
    std::set<pid_t> Threads;
    std::set<int> Niceness;

    void Note()
    {
        const std::lock_guard lock(Mutex);
        Threads.insert(gettid());
        Niceness.insert(niceness());
    }
};
} // namespace

class WorkerThreadsTest : public QObject {
    Q_OBJECT

private slots:
    void aRunTakesTheThreadsOfTheRunBefore_data();
    void aRunTakesTheThreadsOfTheRunBefore();
    void runsInsideRunsAndSideBySideAllEnd();
    void theFirstExceptionComesBackOnceAllEnded();
};

void WorkerThreadsTest::aRunTakesTheThreadsOfTheRunBefore_data()
{
    QTest::addColumn<bool>("lowered");
    QTest::newRow("a build's readers and sorts, at the workers' priority") << true;
    QTest::newRow("a search's own scan, at the window's priority") << false;
}

// Runs one after another: the second wakes threads the first one left parked, at the caller's
// priority still, and makes none.
void WorkerThreadsTest::aRunTakesTheThreadsOfTheRunBefore()
{
    QFETCH(bool, lowered);
    if (!lowered && WorkerPriority::IsLowered())
        QSKIP("the whole test runs at the workers' priority or below");
    Seen first;
    Seen second;
    int callers = 0;
    // Each run's bodies wait for one another, so that no thread takes two of them.
    const auto run = [](Seen& seen) {
        std::latch together(4);
        WorkerThreads::Run(4, [&](int t) {
            if (t > 0)
                seen.Note();
            together.arrive_and_wait();
        });
    };
    std::thread([&] {
        if (lowered)
            WorkerPriority::LowerThisThread();
        callers = niceness();
        run(first);
        run(second);
    }).join();
    QCOMPARE(first.Threads.size(), std::size_t(3));
    QCOMPARE(second.Threads, first.Threads);
    QCOMPARE(second.Niceness, std::set<int>{callers});
}

// Threads kept in a fixed number would leave a run inside a run, or two runs at once, waiting
// for threads that the other holds.
void WorkerThreadsTest::runsInsideRunsAndSideBySideAllEnd()
{
    constexpr int outer = 6;
    constexpr std::size_t inner = 40;
    std::vector<std::atomic<int>> done(outer * inner);
    const auto nested = [&] {
        WorkerThreads::Run(outer, [&](int t) {
            WorkerThreads::ForEach(inner, outer, [&](std::size_t i) { ++done[t * inner + i]; });
        });
    };
    asWorker([&] {
        std::thread beside([&] {
            WorkerPriority::LowerThisThread();
            nested();
        });
        nested();
        beside.join();
    });
    for (const std::atomic<int>& count : done)
        QCOMPARE(count.load(), 2);
}

void WorkerThreadsTest::theFirstExceptionComesBackOnceAllEnded()
{
    std::atomic<int> ended = 0;
    QByteArray caught;
    int endedWhenCaught = 0;
    asWorker([&] {
        try {
            WorkerThreads::Run(5, [&](int t) {
                ++ended;
                if (t % 2 == 1)
                    throw std::runtime_error("range failed");
            });
        } catch (const std::runtime_error& error) {
            caught = error.what();
            endedWhenCaught = ended;
        }
    });
    QCOMPARE(caught, QByteArray("range failed"));
    QCOMPARE(endedWhenCaught, 5);
}

QTEST_GUILESS_MAIN(WorkerThreadsTest)
#include "tst_workerthreads.moc"
