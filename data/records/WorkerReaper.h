#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// Destroys what the window's thread is done with but must not wait for: workers asked to stop
// (their destructors join their threads), the open table they read, the connections. One thread
// destroys them in the order they were handed over, so a worker handed over before what it
// reads goes first; once it has nothing left to destroy after something that held much memory,
// it gives the freed memory back to the system.
//
// What is handed over must not need the thread that handed it over, and whatever its threads'
// callbacks reach must stay valid until it is destroyed, or be cut off first (CallbackGate).
// The process waits for it before it ends: QCoreApplication's destructor, and the reaper's own
// at exit, wait until everything handed over is destroyed.
class WorkerReaper {
public:
    // How much memory what is handed over holds. Giving memory back walks every heap, holding
    // each one's lock, and flushes the memory map of every core the process runs on, which
    // stalls the threads at work meanwhile: worth it for a closed table's records and
    // indexes, not for a search given up while a build reads.
    enum class Holds { Little, Much };

    static WorkerReaper& Instance();

    ~WorkerReaper();
    WorkerReaper(const WorkerReaper&) = delete;
    WorkerReaper& operator=(const WorkerReaper&) = delete;

    // Destroys `item` on the reaper's thread; nothing for null. Any thread.
    template <class T> void Bury(std::unique_ptr<T> item, Holds holds = Holds::Much)
    {
        if (item)
            Add(std::make_unique<Held<T>>(std::move(item), holds));
    }
    // Blocks until everything handed over so far is destroyed: for tests that look at files or
    // server sessions right after a close, and for the program's end.
    void Wait();
    // How many times the memory freed has gone back to the system so far: for tests.
    quint64 GiveBacks() const { return giveBacks_; }

private:
    struct Grave {
        explicit Grave(Holds holds)
            : Memory(holds)
        {
        }
        virtual ~Grave() = default;
        Holds Memory;
    };
    template <class T> struct Held : Grave {
        Held(std::unique_ptr<T> item, Holds holds)
            : Grave(holds)
            , Item(std::move(item))
        {
        }
        std::unique_ptr<T> Item;
    };

    WorkerReaper();
    void Add(std::unique_ptr<Grave> grave);
    void Run(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Grave>> graves_;
    bool destroying_ = false;
    std::atomic<quint64> giveBacks_ = 0;
    // Last: it starts once everything it uses exists, and stops first.
    std::jthread thread_;
};
