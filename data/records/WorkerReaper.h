#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// Destroys what the window's thread is done with but must not wait for: workers asked to stop
// (their destructors join their threads), the open table they read, the connections. One thread
// destroys them in the order they were handed over, so a worker handed over before what it
// reads goes first; once it has nothing left to destroy it gives the freed memory back to the
// system.
//
// What is handed over must not need the thread that handed it over, and whatever its threads'
// callbacks reach must stay valid until it is destroyed, or be cut off first (CallbackGate).
// The process waits for it before it ends: QCoreApplication's destructor, and the reaper's own
// at exit, wait until everything handed over is destroyed.
class WorkerReaper {
public:
    static WorkerReaper& Instance();

    ~WorkerReaper();
    WorkerReaper(const WorkerReaper&) = delete;
    WorkerReaper& operator=(const WorkerReaper&) = delete;

    // Destroys `item` on the reaper's thread; nothing for null. Any thread.
    template <class T> void Bury(std::unique_ptr<T> item)
    {
        if (item)
            Add(std::make_unique<Held<T>>(std::move(item)));
    }
    // Blocks until everything handed over so far is destroyed: for tests that look at files or
    // server sessions right after a close, and for the program's end.
    void Wait();

private:
    struct Grave {
        virtual ~Grave() = default;
    };
    template <class T> struct Held : Grave {
        explicit Held(std::unique_ptr<T> item)
            : Item(std::move(item))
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
    // Last: it starts once everything it uses exists, and stops first.
    std::jthread thread_;
};
